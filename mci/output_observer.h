#pragma once

#include <chrono>

namespace mci {

class AudioOutput;

// What tests and measurements watch of the outputs and plays: every output the
// output table hands out and when each goes, whether a kept output may serve
// the next play, and when a play's first samples reach its output. The program
// installs none, and then nothing here costs more than a look at a pointer.
//
// The calls come from whichever thread does the thing (the commanding thread,
// the releaser's, the output's own), so an observer guards its own state; none
// may wait or call back into this layer, and firstSamples() comes from the
// output's thread, which must not even allocate.
class OutputObserver {
public:
    virtual ~OutputObserver() = default;
    // The table handed out `output`, ready or with its connection under way.
    virtual void opened(const AudioOutput& output) = 0;
    // An output goes (handed out or not), on the thread that closes it.
    virtual void closing(const AudioOutput& output) = 0;
    // Whether an output kept since the last stop may play again, for observers
    // that change what a fresh open would choose while the process runs.
    virtual bool mayTakeBack(const AudioOutput&) { return true; }
    // The first samples of a play were handed to its output at `when`.
    virtual void firstSamples(std::chrono::steady_clock::time_point when) = 0;
};

// Installs `observer` for the rest of the process (nullptr removes it); it must
// be installed before the outputs it is to watch open, and outlive them.
void observeOutputs(OutputObserver* observer);
// The one installed, or nullptr.
OutputObserver* outputObserver();

} // namespace mci
