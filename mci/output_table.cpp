#include "mci/output_table.h"

#include "mci/output_observer.h"
#include "mci/pulse_output.h"
#include "mci/sdl_output.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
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

bool known(std::string_view name)
{
    for (const OutputEntry& entry : kOutputs) {
        if (name == entry.name)
            return true;
    }
    return false;
}

// A name that is no output's (a typo) would otherwise leave every play without
// an output and nothing to say why: it is said once on standard error, and the
// outputs are tried as when the variable is unset.
void warnUnknown(std::string_view name)
{
    static std::mutex lock;
    static std::string warned;
    const std::lock_guard<std::mutex> hold(lock);
    if (name == warned)
        return;
    warned = name;
    std::string values;
    for (const OutputEntry& entry : kOutputs)
        values += std::string(values.empty() ? "" : " or ") + '"' + entry.name + '"';
    std::fprintf(stderr, "sonetta: SONETTA_AUDIO_OUTPUT=\"%s\" names no output (it takes %s); trying each in turn\n",
                 warned.c_str(), values.c_str());
}

// The output the environment names, or "" for every one.
std::string_view wantedOutput()
{
    const std::string_view wanted = environment("SONETTA_AUDIO_OUTPUT");
    if (wanted.empty() || known(wanted))
        return wanted;
    warnUnknown(wanted);
    return "";
}

bool allowed(const OutputEntry& entry, std::string_view wanted) { return wanted.empty() || wanted == entry.name; }

} // namespace

Error openOutput(const OutputRequest& request, AudioOutput::Clock::time_point deadline,
                 std::unique_ptr<AudioOutput>& result)
{
    result.reset();
    Error error = Error::OutputUnavailable;
    const std::string_view wanted = wantedOutput();
    for (const OutputEntry& entry : kOutputs) {
        if (!allowed(entry, wanted) || !entry.takes(request.format))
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
    const std::string_view wanted = wantedOutput();
    for (const OutputEntry& entry : kOutputs) {
        if (allowed(entry, wanted) && entry.prepare)
            entry.prepare();
    }
}

} // namespace mci
