#pragma once

#include <cstdint>

namespace mci {

class AudioOutput;

// How many sound outputs this process has opened, how many of them are open
// still (playing, paused, kept after a stop, or closing), and how many the
// calling thread has closed itself (and so waited for them to drain). For tests
// that check that an output is taken back or released, without timing anything.
struct OutputCounts {
    std::int64_t opened = 0;
    std::int64_t held = 0;
    std::int64_t closedOnThisThread = 0;
};

OutputCounts outputCounts();

// Kept by the output table, which enters every output it hands out, and by the
// output's destructor.
void countOpenedOutput(AudioOutput& output);
void countClosedOutput();

} // namespace mci
