#pragma once

// The device's state, shared by its two halves: the commands (wave_device.cpp),
// run by the commanding thread, and the reader (device_reader.cpp), the thread
// that keeps the ring ahead of the output and ends a play that runs out.

#include "mci/audio_output.h"
#include "mci/locking.h"
#include "mci/ring_buffer.h"
#include "mci/sound_file.h"
#include "mci/time_units.h"
#include "mci/wave_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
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
// reader at a time holds `turn` while it uses them (and the device while it
// opens the file, before any reader has the source).
struct ReadSource {
    Mutex turn;
    SoundFile file MCI_GUARDED_BY(turn);
    std::shared_ptr<RingBuffer> ring MCI_GUARDED_BY(turn);
    std::vector<std::byte> frame MCI_GUARDED_BY(turn);
};

// One reader thread's own state, shared with the device. The thread is kept
// between the plays of one file, parked while none runs: a play asks it to
// read, and a stop, seek or close halts the play it reads for, which parks it
// again. None of them waits for the disk: when the reader is inside a file call
// at that moment, the device lets it go for good (the thread detached, as
// outputs go to the releaser); the reader finishes the call and ends without
// touching the device again, and the next play starts a reader of its own.
// Otherwise the reader is doing quick work, and is waited for until it parks.
struct ReaderRun {
    Mutex gate;
    std::condition_variable_any changed;          // with gate: a play asked for, a play over, the reader let go
    std::uint64_t asked MCI_GUARDED_BY(gate) = 0; // plays asked for
    std::uint64_t done MCI_GUARDED_BY(gate) = 0;  // plays the reader has finished with
    bool halted MCI_GUARDED_BY(gate) = false;     // the play asked for last is halted
    bool letGo MCI_GUARDED_BY(gate) = false;      // the reader ends at its next look
    bool inFile MCI_GUARDED_BY(gate) = false;
};

// Notifications are sent after the device's lock is released, in command order.
struct Outbox {
    struct Item {
        Outcome outcome = Outcome::Successful;
        Error reason = Error::None;
    };
    Item items[3] {};
    int count = 0;
    void add(Outcome outcome, Error reason = Error::None)
    {
        // A command sends three at most; a fourth would be a fault in the
        // commands, and is stopped here rather than written past the end.
        if (count >= static_cast<int>(std::size(items))) {
            std::fputs("sonetta: more notifications than one command sends\n", stderr);
            std::abort();
        }
        items[count++] = Item {outcome, reason};
    }
};

// The state a command leaves once the play has ended: stopped where the sound
// was, unless it moves the position (`frame`) or closes the file.
struct PlayEnd {
    Mode mode = Mode::Stopped;
    std::optional<std::int64_t> frame;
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
    std::thread reader;             // parked between plays; none before the first play of a file
    std::shared_ptr<ReaderRun> run; // the reader's, while there is one

    // --- Guarded by `lock`, which the audio callback never takes ---
    mutable Mutex lock;
    Mode mode MCI_GUARDED_BY(lock) = Mode::NotReady;
    std::int64_t baseFrame MCI_GUARDED_BY(lock) = 0;   // stopped: the position; playing: where the play began
    std::int64_t pausedFrame MCI_GUARDED_BY(lock) = 0; // paused: everything handed to the output, which it plays out
    mutable std::int64_t lastReported MCI_GUARDED_BY(lock) = 0;
    bool playNotify MCI_GUARDED_BY(lock) = false; // the running play reports its end
    // The reader has read the play's first buffers and started the output.
    bool primed MCI_GUARDED_BY(lock) = false;
    // Changed only under `lock`, and only while no reader runs or by the reader
    // itself as it ends the play and returns: so the reader reads it without
    // the lock, and every other thread with it. That rule is more than the
    // analysis can follow, so `output` carries no annotation.
    std::unique_ptr<AudioOutput> output;

    // --- Shared with the reader and the callback ---
    std::atomic<bool> haltRequested {false};
    std::atomic<bool> paused {false};
    std::counting_semaphore<> wake {0};
    std::atomic<bool> wakePending {false};
    std::atomic<bool> endOfData {false};
    std::atomic<bool> readFailed {false};
    std::atomic<bool> endedEarly {false}; // the file was cut short while it played
    std::atomic<bool> drained {false};
    std::atomic<bool> firstFed {false}; // the play's first samples went to the output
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
    std::int64_t heardFrameLocked() const MCI_REQUIRES(lock)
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
    // Around a file call of the reader's (which may block on a slow disk):
    // false when the device let the reader go before it or meanwhile, and the
    // reader must end without touching the device.
    static bool enterFile(ReaderRun& run) MCI_EXCLUDES(run.gate);
    static bool leaveFile(ReaderRun& run) MCI_EXCLUDES(run.gate);
    // Reads from the file straight into the ring, a whole chunk at a time (two
    // reads where the ring wraps), up to `limit` bytes; false as for leaveFile.
    bool fill(ReadSource& source, ReaderRun& run, std::size_t limit) MCI_REQUIRES(source.turn);
    // The reader thread: parks until a play asks for it, then reads for the play.
    void readerThread(ReadSource& source, ReaderRun& run);
    void readerMain(ReadSource& source, ReaderRun& run);
    // The first buffers are read, so the output may start (unless paused meanwhile).
    void startOutput() MCI_EXCLUDES(lock);
    bool finish(Outcome outcome, Error reason) MCI_EXCLUDES(lock);
    // Halts the play the reader reads for, and waits for it to park, unless it
    // is in a file call: then it is let go. Never waits for the disk. Not under `lock`.
    void haltReader() MCI_EXCLUDES(lock);
    // Sends the reader thread to read for the play that startPlay set up: the
    // parked one, or a new one. False when no thread could be started.
    bool askReader();
    // Ends the reader thread for good, once halted: the file is going.
    void endReader();

    // --- The commands' half (wave_device.cpp) ---
    void retireOutputLocked() MCI_REQUIRES(lock);
    Error takeOutput(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    Error openOutputFor(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    void endPlayLocked(Outbox& out) MCI_REQUIRES(lock);
    void endPlay(Outbox& out, PlayEnd then = {}) MCI_EXCLUDES(lock);
    void complete(Outbox& out, bool notify);
    void resumeLocked(bool notify) MCI_REQUIRES(lock);
    Error startPlay(bool notify, SteadyClock::time_point called, Outbox& out);
};

} // namespace mci
