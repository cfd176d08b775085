#pragma once

// What the device tests share: names for the device's codes in failure
// messages, a recorder of notifications, bounded waits and fixture files.

#include "mci/wave_device.h"

#include "support/output_watch.h"
#include "support/wav_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace mci {
// Names in failure messages instead of bytes.
inline void PrintTo(Error error, std::ostream* os) { *os << static_cast<int>(error) << " (" << errorText(error) << ")"; }
inline void PrintTo(Outcome outcome, std::ostream* os)
{
    const char* names[] = {"Successful", "Superseded", "Aborted", "Failure"};
    *os << names[static_cast<int>(outcome)];
}
} // namespace mci

namespace device_tests {

using mci::Error;
using mci::Mode;
using mci::Outcome;

// Generous bounds: they only keep a broken build from hanging, they never decide
// a result.
inline constexpr auto kTimeout = 10s;

// Collects the notifications, which arrive from any thread.
class Recorder {
public:
    mci::NotifyCallback callback()
    {
        return [this](Outcome outcome, Error reason) {
            std::lock_guard guard(m_mutex);
            m_outcomes.push_back(outcome);
            m_reasons.push_back(reason);
            m_changed.notify_all();
        };
    }

    bool waitFor(std::size_t count)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, kTimeout, [&] { return m_outcomes.size() >= count; });
    }

    std::vector<Outcome> outcomes() const
    {
        std::lock_guard guard(m_mutex);
        return m_outcomes;
    }
    // The reason each notification carried, in the same order.
    std::vector<Error> reasons() const
    {
        std::lock_guard guard(m_mutex);
        return m_reasons;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Outcome> m_outcomes;
    std::vector<Error> m_reasons;
};

inline bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Outputs are closed by the device's own thread, a moment after a stop; this
// waits until every output the process opened is closed.
inline bool waitForOutputsReleased()
{
    return waitUntil([] { return testing_support::outputCounts().held == 0; });
}

inline std::string wav(const std::string& name, int ms, int channels = 1, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                int sampleRate = 44100)
{
    testing_support::WavSpec spec;
    spec.sampleRate = sampleRate;
    spec.channels = channels;
    spec.format = format;
    spec.frames = static_cast<std::int64_t>(sampleRate) * ms / 1000;
    return testing_support::writeWav(name, spec).string();
}

// The first `bytes` bytes of a file (all of it, if shorter).
inline std::vector<unsigned char> headOf(const std::string& path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> all {std::istreambuf_iterator<char>(in), {}};
    all.resize(std::min(bytes, all.size()));
    return all;
}

// A device on SDL's dummy output, which plays in real time without a sound card.
class WaveDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SONETTA_AUDIO_OUTPUT", "sdl", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    Recorder recorder;
    mci::WaveDevice device {recorder.callback()};
};

} // namespace device_tests
