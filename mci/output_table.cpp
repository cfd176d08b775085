#include "mci/output_table.h"

#include "mci/output_observer.h"
#include "mci/pulse_output.h"
#include "mci/sdl_output.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace mci {
namespace {

struct OutputEntry {
    const char* name; // as SONETTA_AUDIO_OUTPUT names it
    Error (*open)(const OutputRequest& request, AudioOutput::Clock::time_point deadline,
                  std::unique_ptr<AudioOutput>& result);
    bool (*takes)(const WaveFormat& format); // where it can be used at all
    void (*prepare)();                       // null where there is nothing to start early
};

constexpr OutputEntry kOutputs[] = {
    {"pulse", &PulseOutput::open, &PulseOutput::takes, &PulseOutput::prepare},
    {"sdl", &SdlOutput::open, &SdlOutput::takes, nullptr},
};

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Every entry when the environment names none.
bool allowed(const OutputEntry& entry)
{
    const std::string_view wanted = environment("SONETTA_AUDIO_OUTPUT");
    return wanted.empty() || wanted == entry.name;
}

} // namespace

Error openOutput(const OutputRequest& request, AudioOutput::Clock::time_point deadline,
                 std::unique_ptr<AudioOutput>& result)
{
    result.reset();
    Error error = Error::OutputUnavailable;
    for (const OutputEntry& entry : kOutputs) {
        if (!allowed(entry) || !entry.takes(request.format))
            continue;
        error = entry.open(request, deadline, result);
        if (result) {
            // Ready, or a server that is there but has not answered yet.
            if (OutputObserver* observer = outputObserver())
                observer->opened(*result);
            return error;
        }
    }
    return error;
}

void prepareOutputs()
{
    for (const OutputEntry& entry : kOutputs) {
        if (allowed(entry) && entry.prepare)
            entry.prepare();
    }
}

} // namespace mci
