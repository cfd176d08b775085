#pragma once

#include "mci/errors.h"
#include "mci/sound_file.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mci {

// The sound output for one play, held only while playing or paused (and for a
// moment after, see OutputReleaser) so that other programs can have the output
// the rest of the time. Opened paused; setPaused(false) starts the sound.
//
// Two kinds: one that speaks to a PulseAudio server (PipeWire desktops run one
// too) with a long buffer, which the output can cork, flush and time itself,
// and one on SDL2 for every other output and for SDL's test drivers. Both pull
// the sound through the same feed and count what they were fed and what has
// been heard, so the device above does not care which one it has.
class AudioOutput {
public:
    using Clock = std::chrono::steady_clock;

    // Copies up to `bytes` of sound in the file's layout into `out` and returns
    // how many it copied: a whole number of frames, 0 when it has none ready.
    // Called from the output's own thread or from topUp(); it must not wait.
    using Feed = std::size_t (*)(void* user, std::uint8_t* out, std::size_t bytes);
    // Called from the output's own thread when it goes away while playing, by
    // outputs that can tell (see tellsWhenLost); it must not wait either.
    using LostNotice = void (*)(void* user);

    // The output the environment asks for: SDL_AUDIODRIVER unset or naming
    // PulseAudio tries the sound server first, then SDL; any other name is left
    // to SDL.
    //
    // A sound server is waited for until `deadline` at most, so that a server
    // that hangs makes a play fail soon instead of holding the commanding thread.
    // One that has not answered by then is not a reason to try SDL, whose own
    // PulseAudio driver would wait for it without limit: SDL is tried only where
    // no server answers at all (or where the server cannot take the format).
    //
    // Returns Error::None with the output in `result`; or OutputUnavailable
    // with a connection still under way in `result`, which may come ready later
    // (see awaitReady) and is the caller's to keep or release; or an error with
    // `result` empty.
    static Error open(const WaveFormat& format, int bufferFrames, Feed feed, LostNotice lost, void* user,
                      Clock::time_point deadline, std::unique_ptr<AudioOutput>& result);

    enum class Readiness { Ready, Pending, Failed };
    // For an output from open(): waits until it is ready to play, or it failed,
    // or `deadline` has passed. Outputs that open() hands over ready stay so.
    virtual Readiness awaitReady(Clock::time_point) { return lost() ? Readiness::Failed : Readiness::Ready; }

    // Closing may wait for the output to drain: only the releaser's thread should pay for that.
    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Once a pause has returned the feed is not called again until unpaused.
    // A pause keeps what the output holds; unpausing plays on from there.
    virtual void setPaused(bool paused) = 0;
    // Silences the output as a pause does, drops what it holds that has not
    // been heard, and starts the counts afresh, as for a new play.
    virtual void discard() = 0;
    // Hands the output what it can take now. The reader calls it after filling
    // up, for outputs that take sound as it comes rather than at fixed times.
    virtual void topUp() {}
    // Of the frames fed since the output was opened or last discarded, those
    // that have been heard (or will have been, once a pause lets them out).
    virtual std::int64_t heardFrames() const = 0;
    std::int64_t fedFrames() const { return m_fed.load(std::memory_order_acquire) / m_frameBytes; }
    // The output went away under us (a sound server that stopped, a device unplugged).
    virtual bool lost() const = 0;
    // Whether the lost notice comes when the output goes away; if not, only
    // asking lost() now and then tells.
    virtual bool tellsWhenLost() const { return false; }
    // Still what a fresh open would get: the driver named in the environment is
    // the one this output was opened under.
    bool matchesEnvironment() const;

protected:
    AudioOutput(const WaveFormat& format, Feed feed, LostNotice lost, void* user);

    // Asks the feed for up to `bytes`; returns what it gave.
    std::size_t pull(std::uint8_t* out, std::size_t bytes);
    void noticeLost() { m_lost(m_user); }
    void resetCounts() { m_fed.store(0, std::memory_order_release); }

    const WaveFormat m_format;
    const int m_frameBytes;

private:
    void count(); // enters the output in the process's output counts

    Feed m_feed;
    LostNotice m_lost;
    void* m_user;
    std::atomic<std::int64_t> m_fed {0}; // bytes
    bool m_counted = false;               // in the process's output counts
    std::string m_driverWanted;           // SDL_AUDIODRIVER at the time of opening
};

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
