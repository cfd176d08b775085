#pragma once

#include "mci/audio_output.h"

#include <cstdint>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace mci {

// An output straight to the desktop's PulseAudio server (or PipeWire's).
// The server keeps a long buffer of the sound, so the output and the server
// wake a few times a second instead of once per small buffer; a pause corks
// the stream (the sound stops at once and keeps its place), a discard flushes
// it, and what is heard is the server's own play time.
//
// Playback is started and stopped by hand (no pre-buffering): the sound starts
// with the first samples, and at the end of the file the stream's time runs on
// past the last sample, which is how the end is known to have been heard.
class PulseOutput final : public AudioOutput {
public:
    // Fails without waiting for long when no server answers (nor starts one).
    static Error open(const WaveFormat& format, Feed feed, LostNotice lost, void* user,
                      std::unique_ptr<AudioOutput>& result);
    ~PulseOutput() override;

    void setPaused(bool paused) override;
    void discard() override;
    void topUp() override;
    std::int64_t heardFrames() const override;
    bool lost() const override;
    bool tellsWhenLost() const override { return true; }

private:
    PulseOutput(const WaveFormat& format, Feed feed, LostNotice lost, void* user)
        : AudioOutput(format, feed, lost, user)
    {
    }
    bool connect();
    void markLost();
    template <typename Ready>
    bool waitLocked(Ready ready, std::uint64_t timeoutUsec);
    void writeLocked();
    std::int64_t heardLocked() const;
    void requestTimingLocked() const;
    void refreshTimingLocked();

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onTimingAfterDiscard(pa_stream* stream, int success, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::atomic<bool> m_lost {false};

    // Under the loop's lock.
    bool m_paused = true;
    std::int64_t m_heldHeard = 0;      // what was heard when the pause began
    mutable std::int64_t m_lastHeard = 0;
    std::uint64_t m_originUsec = 0;    // the stream time of the first frame fed since a discard
    int m_originPending = 0;           // timing requests after discards not yet answered
    mutable std::uint64_t m_timingAskedUsec = 0;
};

} // namespace mci
