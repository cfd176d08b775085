#pragma once

#include "mci/errors.h"
#include "mci/sound_file.h"

#include <SDL.h>

#include <chrono>
#include <memory>
#include <string>

namespace mci {

// The sound output for one play: SDL's audio subsystem and one opened device,
// held only while playing or paused (and for a moment after, see
// OutputReleaser) so that other programs can have the output the rest of the
// time. Opened paused; setPaused(false) lets the callback run.
class AudioOutput {
public:
    using Callback = void (*)(void* user, Uint8* stream, int bytes);

    AudioOutput() = default;
    ~AudioOutput() { close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Asks for the file's own format; SDL converts behind the callback when the
    // output wants another, so the callback always sees the file's layout.
    Error open(const WaveFormat& format, int bufferFrames, Callback callback, void* user);
    // Waits for SDL to drain the output: some two buffers' time, and far longer
    // on some sound servers. Only the releaser's thread should pay for that.
    void close();

    // Once a pause has returned the callback does not run again until unpaused.
    void setPaused(bool paused);
    // The output went away under us (a sound server that stopped, a device unplugged).
    bool lost() const;
    // Still what a fresh open would get: the driver named in the environment is
    // the one this output was opened with.
    bool matchesEnvironment() const;
    int bufferFrames() const { return m_spec.samples; }
    Uint8 silence() const { return m_spec.silence; }

private:
    bool m_subsystem = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_spec {};
    std::string m_driverWanted; // SDL_AUDIODRIVER at the time of opening
};

// Releases outputs on a thread of its own, so that no command waits for SDL to
// drain an output, and keeps a stopped output for a short grace period so that
// a play soon after a stop or a seek (the slider sends pause, seek, play for
// every step of a drag) takes it back instead of closing and reopening it.
//
// Outputs are handed over paused, so their callbacks never run again: the
// releaser needs nothing of the device that owned them, and a device can be
// destroyed while its last output is still closing. That is also why there is
// one releaser for the process rather than one per device.
//
// Every call that opens or closes an output, or starts or quits SDL's audio
// subsystem, holds one process-wide mutex (SDL's subsystem counts and device
// table are not safe to change from two threads at once). The releaser holds
// it while a close drains; an open that comes meanwhile waits for that close to
// finish. That happens only when a play needs a fresh output, after the grace
// period, while the old one is going: it keeps SDL's calls strictly one at a
// time and never lets one program hold two outputs at once.
class OutputReleaser {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps a paused output for `owner` until `grace` has passed, then closes it.
    // An output of the same owner that was still kept is closed at once.
    static void keep(const void* owner, std::unique_ptr<AudioOutput> output, Clock::duration grace);
    // The output kept for `owner`, or none when there is none any more.
    static std::unique_ptr<AudioOutput> takeBack(const void* owner);
    // Closes whatever is kept for `owner` without waiting for it.
    static void releaseKept(const void* owner);
    // Closes a paused output without waiting for it.
    static void release(std::unique_ptr<AudioOutput> output);
    // Closes every kept output, of any owner; true when there was one.
    static bool releaseAllKept();
    // Waits until the outputs handed over for closing are closed. Some drivers
    // (SDL's dummy and disk drivers) take one output per process only, and a
    // program should not hold its old output and a new one at the same time.
    static void settle();
};

} // namespace mci
