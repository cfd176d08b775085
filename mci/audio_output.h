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
// been heard, so the device above does not care which one it has. Which one a
// play gets is the output table's choice (see output_table.h).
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
    // Called from the output's own thread when something else (a mixer) set the
    // output's volume, by outputs whose volume others can set; it must not wait.
    using VolumeNotice = void (*)(void* user, double volume);

    enum class Readiness { Ready, Pending, Failed };
    // For an output that was handed over while its connection was still under
    // way: waits until it is ready to play, or it failed, or `deadline` has
    // passed. Outputs that are handed over ready stay so.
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
    // The volume of what the output plays: 0 is silent, 1 the sound as the file
    // has it. Never waits for the output; takes effect on what is heard next.
    virtual void setVolume(double volume) = 0;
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

protected:
    AudioOutput(const WaveFormat& format, Feed feed, LostNotice lost, void* user);

    // Asks the feed for up to `bytes`; returns what it gave.
    std::size_t pull(std::uint8_t* out, std::size_t bytes);
    void noticeLost() { m_lost(m_user); }
    void* userData() const { return m_user; }
    void resetCounts() { m_fed.store(0, std::memory_order_release); }

    const WaveFormat m_format;
    const int m_frameBytes;

private:
    Feed m_feed;
    LostNotice m_lost;
    void* m_user;
    std::atomic<std::int64_t> m_fed {0}; // bytes
};

// What a play asks of its output.
struct OutputRequest {
    WaveFormat format;
    int bufferFrames = 0; // for outputs that take the sound in small buffers
    AudioOutput::Feed feed = nullptr;
    AudioOutput::LostNotice lost = nullptr;
    void* user = nullptr;
    std::string mediaName; // what mixers show for the stream: the file's name
    double volume = 1.0;   // what the output starts at, before its first sound
    AudioOutput::VolumeNotice volumeChanged = nullptr;
};

} // namespace mci
