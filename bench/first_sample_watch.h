#pragma once

// When a play's first samples reach its output, for the benches that time a
// play's start: installed as the device layer's observer for the whole run.

#include "mci/output_observer.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace bench {

class FirstSampleWatch final : public mci::OutputObserver {
public:
    using Clock = std::chrono::steady_clock;

    // The one watch, installed at the first call and kept until the process
    // ends, since outputs may close on the device layer's threads until then.
    static FirstSampleWatch& installed()
    {
        static FirstSampleWatch* const watch = [] {
            auto* created = new FirstSampleWatch;
            mci::observeOutputs(created);
            return created;
        }();
        return *watch;
    }

    // Forgets the last play's first samples: call before the play to time.
    void reset() { m_first.store(0); }
    // The time from `called` to the first samples of the play since reset(),
    // once they have been handed to the output.
    std::optional<std::chrono::nanoseconds> since(Clock::time_point called) const
    {
        const std::int64_t first = m_first.load();
        if (first == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(first)) - called;
    }

    void opened(const mci::AudioOutput&) override {}
    void closing(const mci::AudioOutput&) override {}
    void firstSamples(Clock::time_point when) override
    {
        std::int64_t none = 0;
        m_first.compare_exchange_strong(none, when.time_since_epoch().count());
    }

private:
    std::atomic<std::int64_t> m_first {0}; // steady clock ticks; 0 until the first samples
};

} // namespace bench
