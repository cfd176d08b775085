/*
 * Shares one observer pointer between threads; release and acquire let whoever loads it see the
 * observer's earlier setup.
 */
#include "mci/output_observer.h"

#include <atomic>

namespace mci {
namespace {

std::atomic<OutputObserver*> g_observer {nullptr};

} // namespace

void observeOutputs(OutputObserver* observer) { g_observer.store(observer, std::memory_order_release); }

OutputObserver* outputObserver() { return g_observer.load(std::memory_order_acquire); }

} // namespace mci
