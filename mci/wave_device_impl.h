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
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace mci {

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
    SoundFile file;
    std::string mediaName; // the file's name, for the sound server's list of streams
    WaveFormat format;
    std::unique_ptr<RingBuffer> ring;
    std::vector<std::byte> chunk; // one frame: the one that straddles the ring's end
    std::int64_t chunkFrames = 0;
    int bufferFrames = 0;
    int frameBytes = 1;
    bool opened = false;
    std::int64_t readFrame = 0; // the next frame the reader takes from the file
    bool seekInReader = false;  // a slow seek is left to the reader thread
    std::thread reader;

    // --- Guarded by `lock`, which the audio callback never takes ---
    mutable std::mutex lock;
    Mode mode = Mode::NotReady;
    std::int64_t baseFrame = 0;   // stopped: the position; playing: where the play began
    std::int64_t pausedFrame = 0; // paused: everything handed to the output, which it plays out
    mutable std::int64_t lastReported = 0;
    bool playNotify = false; // the running play reports its end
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
    // Reads from the file straight into the ring, a whole chunk at a time (two
    // reads where the ring wraps), up to `limit` bytes.
    void fill(std::size_t limit);
    void readerMain();
    bool finish(Outcome outcome, Error reason);
    // Stops the reader thread, whatever it was doing. Not under `lock`.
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
