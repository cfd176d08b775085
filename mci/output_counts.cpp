/*
 * Keeps two process-wide totals and a per-thread count; outputCounts() loads them one by one, not
 * as a single snapshot.
 */
#include "mci/output_counts.h"

#include "mci/audio_output.h"

#include <atomic>

namespace mci {
namespace {

std::atomic<std::int64_t> g_opened {0};
std::atomic<std::int64_t> g_held {0};
// Per thread, so closes on the releaser's thread don't show in the caller's count.
thread_local std::int64_t t_closed = 0;

} // namespace

OutputCounts outputCounts() { return OutputCounts {g_opened.load(), g_held.load(), t_closed}; }

void countOpenedOutput(AudioOutput& output)
{
    if (output.m_counted)
        return;
    output.m_counted = true;
    g_opened.fetch_add(1);
    g_held.fetch_add(1);
}

void countClosedOutput()
{
    g_held.fetch_sub(1);
    ++t_closed;
}

} // namespace mci
