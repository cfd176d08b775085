#include "support/output_watch.h"

#include "mci/output_observer.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace testing_support {
namespace {

// What the environment names for the outputs when one opens.
std::string choiceNow()
{
    std::string choice;
    for (const char* name : {"SONETTA_AUDIO_OUTPUT", "SDL_AUDIODRIVER"}) {
        const char* value = std::getenv(name);
        choice += value ? value : "";
        choice += '\n';
    }
    return choice;
}

class OutputWatch final : public mci::OutputObserver {
public:
    void opened(const mci::AudioOutput& output) override
    {
        std::lock_guard guard(m_lock);
        if (m_open.emplace(&output, choiceNow()).second)
            ++m_opened;
    }

    void closing(const mci::AudioOutput& output) override
    {
        std::lock_guard guard(m_lock);
        if (m_open.erase(&output) != 0)
            ++t_closed;
    }

    bool mayTakeBack(const mci::AudioOutput& output) override
    {
        std::lock_guard guard(m_lock);
        const auto found = m_open.find(&output);
        return found == m_open.end() || found->second == choiceNow();
    }

    void firstSamples(std::chrono::steady_clock::time_point) override {}

    OutputCounts counts()
    {
        std::lock_guard guard(m_lock);
        return OutputCounts {m_opened, static_cast<std::int64_t>(m_open.size()), t_closed};
    }

private:
    std::mutex m_lock;
    std::map<const mci::AudioOutput*, std::string> m_open; // guarded by m_lock, with the choice each opened for
    std::int64_t m_opened = 0;                              // guarded by m_lock
    static thread_local std::int64_t t_closed;
};

thread_local std::int64_t OutputWatch::t_closed = 0;

// Lives until the process ends, as the outputs it watches may.
OutputWatch& watch()
{
    static OutputWatch* const installed = [] {
        auto* created = new OutputWatch;
        mci::observeOutputs(created);
        return created;
    }();
    return *installed;
}

// Before main(), so that the first output of the first test is watched.
[[maybe_unused]] const bool g_installed = (watch(), true);

} // namespace

OutputCounts outputCounts() { return watch().counts(); }

} // namespace testing_support
