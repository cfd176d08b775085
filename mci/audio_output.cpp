/*
 * Carries a play's sound from its feed to the output, counting the bytes for fedFrames().
 */
#include "mci/audio_output.h"

#include "mci/output_observer.h"

#include <algorithm>

namespace mci {

AudioOutput::AudioOutput(const WaveFormat& format, Feed feed, LostNotice lost, void* user)
    : m_format(format), m_frameBytes(std::max(1, format.bytesPerFrame())), m_feed(feed), m_lost(lost), m_user(user)
{
}

AudioOutput::~AudioOutput()
{
    // The derived output is already destroyed here, so its overrides are out of reach.
    if (OutputObserver* observer = outputObserver())
        observer->closing(*this);
}

std::size_t AudioOutput::pull(std::uint8_t* out, std::size_t bytes)
{
    // Whole frames only: with 4-byte frames, 1023 bytes become 1020.
    const std::size_t got = m_feed(m_user, out, bytes - bytes % static_cast<std::size_t>(m_frameBytes));
    m_fed.fetch_add(static_cast<std::int64_t>(got), std::memory_order_acq_rel);
    return got;
}

} // namespace mci
