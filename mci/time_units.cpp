#include "mci/time_units.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace mci {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// a * b / c for non-negative a and positive b and c: the quotient and the
// remainder of a / c are scaled apart, so only b * (c - 1) must fit.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c, bool roundUp)
{
    const std::int64_t whole = a / c;
    const std::int64_t part = (a % c) * b;
    const std::int64_t result = whole > kMax / b ? kMax : whole * b;
    const std::int64_t rest = part / c + (roundUp && part % c != 0 ? 1 : 0);
    return result > kMax - rest ? kMax : result + rest;
}

} // namespace

std::int64_t framesToMs(std::int64_t frames, int sampleRate)
{
    return sampleRate > 0 ? scaled(std::max<std::int64_t>(0, frames), 1000, sampleRate, false) : 0;
}

std::int64_t msToFrames(std::int64_t ms, int sampleRate)
{
    return sampleRate > 0 ? scaled(std::max<std::int64_t>(0, ms), sampleRate, 1000, true) : 0;
}

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace mci
