#pragma once

#include "mci/audio_output.h"
#include "mci/server_connection.h"

#include <cstdint>
#include <string>
#include <vector>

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
//
// No command waits for the server's answer, except open() and awaitReady(),
// and those only until their deadline: the stream is made on the loop's own
// thread, step by step as the server answers.
//
// The process has one connection to the server, with one loop thread, started
// by prepare() as the program starts (or else by the first play that needs it)
// and kept while the server answers; each output is one stream on it. A new
// output then costs one answer of the server, not the handshake of a new
// connection and a new thread.
//
// The connection and the stream carry the names that mixers and the desktop
// show: the program's name, icon and id, the file's name, and the role music.
class PulseOutput final : public AudioOutput, private ServerConnection::Client {
public:
    // Waits for the server until `deadline` at most. Error::None: `result` is
    // ready. OutputUnavailable with `result` set: a server is there and has not
    // answered yet; the connection goes on. OutputUnavailable with `result`
    // empty: no server answered at all, or it cannot take the format.
    static Error open(const OutputRequest& request, Clock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    // Whether a stream can carry the format at all; if not, another output converts.
    static bool takes(const WaveFormat& format);
    // Starts the connection on a thread of its own and returns at once.
    static void prepare();
    ~PulseOutput() override;

    Readiness awaitReady(Clock::time_point deadline) override;
    void setPaused(bool paused) override;
    void discard() override;
    void topUp() override;
    std::int64_t heardFrames() const override;
    bool lost() const override;
    bool tellsWhenLost() const override { return true; }
    void setVolume(double volume) override;

private:
    PulseOutput(const OutputRequest& request, std::shared_ptr<ServerConnection> connection);
    // The connection's clients are told with the loop's lock held.
    void connectionReady() override;
    void connectionLost() override
    {
        loopLock().heldByLibrary();
        markLost();
    }
    void sinkInputChanged(std::uint32_t index) override;
    LoopMutex& loopLock() const MCI_RETURN_CAPABILITY(m_connection->lock()) { return m_connection->lock(); }
    void connectStreamLocked() MCI_REQUIRES(loopLock());
    Readiness readinessLocked() const MCI_REQUIRES(loopLock());
    void markLost() MCI_REQUIRES(loopLock());
    void trackLocked(pa_operation* operation) MCI_REQUIRES(loopLock());
    void writeLocked() MCI_REQUIRES(loopLock());
    void publishLocked() MCI_REQUIRES(loopLock());
    void requestTimingLocked() MCI_REQUIRES(loopLock());
    static std::int64_t held(std::int64_t frames) { return -1 - frames; }

    static void onStreamState(pa_stream* stream, void* self);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onTimingAfterDiscard(pa_stream* stream, int success, void* self);
    static void onTiming(pa_stream* stream, void* self);
    void applyVolumeLocked() MCI_REQUIRES(loopLock());
    void readVolumeLocked() MCI_REQUIRES(loopLock());
    void fitRequestToBufferLocked() MCI_REQUIRES(loopLock());

    const std::shared_ptr<ServerConnection> m_connection;
    pa_threaded_mainloop* const m_loop; // the connection's
    pa_context* const m_context;        // the connection's
    const std::string m_mediaName;
    const VolumeNotice m_volumeNotice;
    std::atomic<bool> m_lost {false}; // also: the connection or the stream failed

    // Under the loop's lock.
    pa_stream* m_stream MCI_GUARDED_BY(loopLock()) = nullptr; // made once the server has answered
    bool m_paused MCI_GUARDED_BY(loopLock()) = true;
    std::int64_t m_heldHeard MCI_GUARDED_BY(loopLock()) = 0; // what was heard when the pause began
    std::int64_t m_lastHeard MCI_GUARDED_BY(loopLock()) = 0;
    std::uint64_t m_originUsec MCI_GUARDED_BY(loopLock()) = 0; // the stream time of the first frame fed since a discard
    int m_originPending MCI_GUARDED_BY(loopLock()) = 0;        // timing requests after discards not yet answered
    std::uint64_t m_timingAskedUsec MCI_GUARDED_BY(loopLock()) = 0;
    std::uint64_t m_retryUsec MCI_GUARDED_BY(loopLock()) = 0; // until the next request while the sound has not started
    pa_time_event* m_retry MCI_GUARDED_BY(loopLock()) = nullptr;

    // The play time as publishLocked() last worked it out, for heardFrames()
    // to carry on without the lock: while it runs, the steady clock's time in
    // nanoseconds at which the first frame was heard; while it stands, held(frames).
    std::atomic<std::int64_t> m_heard {held(0)};
    mutable std::atomic<bool> m_timingWanted {false}; // heardFrames() was asked since the last request
    // The volume: the server's own scale, where PA_VOLUME_NORM is the sound as
    // the file has it and what a mixer shows as 100 %.
    std::uint32_t m_volume MCI_GUARDED_BY(loopLock());
    std::uint32_t m_volumeSent MCI_GUARDED_BY(loopLock()) = 0; // what the stream was made with or last set to
    int m_volumeSetsPending MCI_GUARDED_BY(loopLock()) = 0;    // sets the server has not answered yet
    // Whether a mixer's change is told: from the first play until the output is
    // discarded, when it may be kept for a device that is gone.
    bool m_attached MCI_GUARDED_BY(loopLock()) = false;
    // Requests whose answers call back into this output: cancelled when it
    // goes, since the connection, and so the answers, outlive it.
    std::vector<pa_operation*> m_callbacks MCI_GUARDED_BY(loopLock());
};

} // namespace mci
