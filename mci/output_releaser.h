#pragma once

#include "mci/audio_output.h"

#include <chrono>
#include <memory>

namespace mci {

// Releases outputs on a thread of its own, so that no command waits for an
// output to drain, and keeps a stopped output for a short grace period so that
// a play soon after a stop or a seek (the slider sends pause, seek, play for
// every step of a drag) takes it back instead of closing and reopening it.
//
// Outputs are handed over paused, so their feeds are never called again: the
// releaser needs nothing of the device that owned them, and a device can be
// destroyed while its last output is still closing. That is also why there is
// one releaser for the process rather than one per device.
//
// SDL's outputs are opened and closed one at a time under one process-wide
// mutex (SDL's subsystem counts and device table are not safe to change from
// two threads at once). The releaser holds it while an SDL output drains; an
// open that comes meanwhile waits for that close to finish. That happens only
// when a play needs a fresh output, after the grace period, while the old one
// is going: it never lets one program hold two outputs at once.
class OutputReleaser {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps a paused output for `owner` until `grace` has passed, then closes it.
    // An output of the same owner that was still kept is closed at once. Also
    // used for a connection to a sound server that a play gave up waiting for:
    // the next play takes it back and goes on waiting for it, instead of
    // starting over with a server that is slow to answer.
    static void keep(const void* owner, std::unique_ptr<AudioOutput> output, Clock::duration grace);
    // The output kept for `owner`, or none when there is none any more.
    static std::unique_ptr<AudioOutput> takeBack(const void* owner);
    // Closes whatever is kept for `owner` without waiting for it.
    static void releaseKept(const void* owner);
    // Closes a paused output without waiting for it.
    static void release(std::unique_ptr<AudioOutput> output);
    // Closes every kept output, of any owner; true when there was one.
    static bool releaseAllKept();
    // Waits until the outputs handed over for closing are closed, or until
    // `deadline`; true when they are. Some drivers (SDL's dummy and disk
    // drivers) take one output per process only, and a program should not hold
    // its old output and a new one at the same time.
    static bool settle(Clock::time_point deadline);
};

} // namespace mci
