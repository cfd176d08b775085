#pragma once

#include <cstdint>

namespace testing_support {

// How many sound outputs this process has opened, how many of them are open
// still (playing, paused, kept after a stop, or closing), and how many the
// calling thread has closed itself (and so waited for them to drain). For tests
// that check that an output is taken back or released, without timing anything.
//
// A test program that links the output watch has it installed before main():
// it also keeps a kept output from serving a play once the test has changed
// the environment's choice of output (SONETTA_AUDIO_OUTPUT, SDL_AUDIODRIVER).
struct OutputCounts {
    std::int64_t opened = 0;
    std::int64_t held = 0;
    std::int64_t closedOnThisThread = 0;
};

OutputCounts outputCounts();

} // namespace testing_support
