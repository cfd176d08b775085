#pragma once

#include <cstdint>

namespace mci {

// Frames and milliseconds at a sample rate, as the device's length and position
// count them. Computed without overflow for any frame count a header may claim
// (2^60 frames times 1000 does not fit in 64 bits), and saturating at the
// largest value where the result itself does not fit. Negative counts are 0.
std::int64_t framesToMs(std::int64_t frames, int sampleRate);
// Rounded up, so that the frame converts back to the same milliseconds.
std::int64_t msToFrames(std::int64_t ms, int sampleRate);

// The steady clock in nanoseconds, for times kept in atomics.
std::int64_t steadyNowNs();

} // namespace mci
