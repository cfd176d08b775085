#pragma once

// The device's state, shared by its two halves: the commands (wave_device.cpp),
// run by the commanding thread, and the reader (device_reader.cpp), the thread
// that keeps the ring ahead of the output and ends a play that runs out.

#include "mci/audio_output.h"
#include "mci/ring_buffer.h"
#include "mci/sound_file.h"
#include "mci/time_units.h"
#include "mci/wave_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace mci {

// What a reader reads with: the open file and the ring its reads land in (and
// one frame for the frame that straddles the ring's end). Shared by the device
// and its readers, so that a reader that the device let go while it was blocked
// in a read (see ReaderRun) can finish that read after the device has closed the
// file, opened another or gone; file and ring go with the last of them. One
// reader at a time holds `turn` while it uses them.
struct ReadSource {
    SoundFile file;
    std::shared_ptr<RingBuffer> ring;
    std::vector<std::byte> frame;
    std::mutex turn;
};

// One reader thread's own flags, shared with the device. A stop, seek or close
// never waits for the disk: when the reader is inside a file call at that
// moment, the device marks it halted and lets it go (the thread detached, as
// outputs go to the releaser); the reader finishes the call and ends without
// touching the device again. Otherwise the reader is doing quick work and is
// joined.
struct ReaderRun {
    std::mutex gate;
    bool halted = false; // guarded by gate
    bool inFile = false; // guarded by gate
};

// Notifications are sent after the device's lock is released, in command order.
struct Outbox {
    struct Item {
        Outcome outcome = Outcome::Successful;
        Error reason = Error::None;
    };
    Item items[3] {};
    int count = 0;
    void add(Outcome outcome, Error reason = Error::None) { items[count++] = Item {outcome, reason}; }
};

struct WaveDevice::Impl {
    using SteadyClock = std::chrono::steady_clock;

    Impl(NotifyCallback callback, VolumeCallback volumeCallback)
        : notify(std::move(callback)), volumeChanged(std::move(volumeCallback))
    {
    }

    // --- Owned by the commanding thread (and by the reader while it runs) ---
    NotifyCallback notify;
    const VolumeCallback volumeChanged;
    // Set by the destructor once the reader has stopped, so that only the
    // commanding thread ever reads it.
    bool silent = false;
    std::shared_ptr<ReadSource> source; // while a file is open
    std::string mediaName; // the file's name, for the sound server's list of streams
    WaveFormat format;
    std::shared_ptr<RingBuffer> ring; // the open file's, shared with its ReadSource
    std::int64_t chunkFrames = 0;
    int bufferFrames = 0;
    int frameBytes = 1;
    bool opened = false;
    std::int64_t readFrame = 0; // the next frame the reader takes from the file
    std::thread reader;
    std::shared_ptr<ReaderRun> run; // the reader's, while it runs

    // --- Guarded by `lock`, which the audio callback never takes ---
    mutable std::mutex lock;
    Mode mode = Mode::NotReady;
    std::int64_t baseFrame = 0;   // stopped: the position; playing: where the play began
    std::int64_t pausedFrame = 0; // paused: everything handed to the output, which it plays out
    mutable std::int64_t lastReported = 0;
    bool playNotify = false; // the running play reports its end
    bool primed = false;     // the reader has read the play's first buffers and started the output
    // Changed only under `lock`, and only while no reader runs or by the reader
    // itself as it ends the play and returns: so the reader reads it without
    // the lock, and every other thread with it.
    std::unique_ptr<AudioOutput> output;
    std::int64_t playCalledNs = 0;

    // --- Shared with the reader and the callback ---
    std::atomic<bool> haltRequested {false};
    std::atomic<bool> paused {false};
    std::counting_semaphore<> wake {0};
    std::atomic<bool> wakePending {false};
    std::atomic<bool> endOfData {false};
    std::atomic<bool> readFailed {false};
    std::atomic<bool> endedEarly {false}; // the file was cut short while it played
    std::atomic<bool> drained {false};
    std::atomic<std::int64_t> firstSampleNs {0};
    // Set by the commands and by a mixer's change on the sound server's thread.
    std::atomic<double> volume {1.0};

    void send(const Outbox& out)
    {
        if (silent || !notify)
            return;
        for (int i = 0; i < out.count; ++i)
            notify(out.items[i].outcome, out.items[i].reason);
    }

    std::int64_t msToFrame(std::int64_t ms) const { return std::min(msToFrames(ms, format.sampleRate), format.frames); }
    std::int64_t frameToMs(std::int64_t frame) const { return framesToMs(frame, format.sampleRate); }

    // Never runs backwards while a play goes on. Needs `lock`.
    std::int64_t heardFrameLocked() const
    {
        const std::int64_t frame = std::clamp(baseFrame + output->heardFrames(), lastReported, format.frames);
        lastReported = frame;
        return frame;
    }

    // --- The reader's half (device_reader.cpp) ---
    // The output's feed: copies from the ring, never waits, never allocates.
    static std::size_t feedThunk(void* user, std::uint8_t* out, std::size_t bytes);
    static void lostThunk(void* user);
    static void volumeThunk(void* user, double volume);
    std::size_t feed(std::uint8_t* out, std::size_t bytes);
    // Runs a file call for the reader: false when the device let the reader go
    // meanwhile, and the reader must end without touching the device.
    template <typename Call>
    static bool fileCall(ReaderRun& run, Call&& call);
    // Reads from the file straight into the ring, a whole chunk at a time (two
    // reads where the ring wraps), up to `limit` bytes; false as for fileCall.
    bool fill(ReadSource& source, ReaderRun& run, std::size_t limit);
    void readerMain(ReadSource& source, ReaderRun& run);
    // The first buffers are read, so the output may start (unless paused meanwhile).
    void startOutput();
    bool finish(Outcome outcome, Error reason);
    // Stops the reader thread without waiting for the disk. Not under `lock`.
    void haltReader();

    // --- The commands' half (wave_device.cpp) ---
    void retireOutputLocked();
    Error takeOutput(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    Error openOutputFor(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    void endPlayLocked(Outbox& out);
    template <typename Then>
    void endPlay(Outbox& out, Then&& thenLocked);
    void complete(Outbox& out, bool notify);
    void resumeLocked(bool notify);
    Error startPlay(bool notify, SteadyClock::time_point called, Outbox& out);
};

} // namespace mci
