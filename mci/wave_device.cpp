#include "mci/wave_device.h"

#include "mci/audio_output.h"
#include "mci/ring_buffer.h"
#include "mci/sound_file.h"
#include "mci/time_units.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mci {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// How often the reader looks for a lost output while nothing else wakes it; the
// feed wakes it whenever the ring wants filling, and outputs that can tell
// wake it when they are lost, so for them it looks only as a last resort.
constexpr std::chrono::milliseconds kReaderPoll {250};
constexpr std::chrono::milliseconds kReaderPollWhenTold {5000};

// How long a stopped output is kept for the next play before it is released.
// The slider sends pause, seek and play for every step of a drag: within this
// time the play takes the output back and starts at once, instead of waiting
// for a new one to open. Short enough that another program can have the output
// soon after playing stops.
constexpr std::chrono::milliseconds kOutputGrace {300};

// How long a play may wait for a new output. A sound server answers a new
// connection within milliseconds; one that has not answered after this is
// slow or hangs, and the play fails rather than freezing its caller, which is
// the user-interface thread. The connection goes on meanwhile and is kept for
// kConnectionKept, so that a play soon after takes it back, ready or not.
constexpr std::chrono::milliseconds kPlayDecides {200};
constexpr std::chrono::milliseconds kConnectionKept {3000};

// About 25 ms per output buffer. Larger buffers would wake the output less often
// and save a little processor time, but a play that takes back a kept output
// waits up to one buffer for SDL to ask for samples, and SDL waits some two
// buffers' time when an output is closed.
int outputBufferFrames(int sampleRate)
{
    int frames = 128;
    while (frames * 2 <= sampleRate / 40 && frames < 8192)
        frames *= 2;
    return frames;
}

// Two seconds of read-ahead, whatever the file's length: as much as a sound
// server's buffer takes at once, so that one refill of the ring serves it.
std::size_t ringBytes(const WaveFormat& format)
{
    const std::size_t perSecond = static_cast<std::size_t>(format.sampleRate) * format.bytesPerFrame();
    return std::clamp<std::size_t>(perSecond * 2, 64 * 1024, 16 * 1024 * 1024);
}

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

} // namespace

struct WaveDevice::Impl {
    explicit Impl(NotifyCallback callback) : notify(std::move(callback)) {}

    // --- Owned by the commanding thread (and by the reader while it runs) ---
    NotifyCallback notify;
    // Set by the destructor once the reader has stopped, so that only the
    // commanding thread ever reads it.
    bool silent = false;
    SoundFile file;
    WaveFormat format;
    std::unique_ptr<RingBuffer> ring;
    std::vector<std::byte> chunk;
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

    // The output's feed: copies from the ring, never waits, never allocates.
    static std::size_t feedThunk(void* user, std::uint8_t* out, std::size_t bytes)
    {
        return static_cast<Impl*>(user)->feed(out, bytes);
    }
    static void lostThunk(void* user) { static_cast<Impl*>(user)->wake.release(); }
    std::size_t feed(std::uint8_t* out, std::size_t bytes)
    {
        const bool atEnd = endOfData.load(std::memory_order_acquire);
        const std::size_t got = ring->read(reinterpret_cast<std::byte*>(out), bytes);
        if (got > 0) {
            std::int64_t none = 0;
            firstSampleNs.compare_exchange_strong(none, nowNs(), std::memory_order_relaxed);
        }
        if (atEnd && ring->readable() == 0) {
            if (!drained.exchange(true, std::memory_order_acq_rel))
                wake.release();
        } else if (ring->readable() <= ring->capacity() / 2 && !wakePending.exchange(true, std::memory_order_acq_rel)) {
            wake.release();
        }
        return got;
    }

    // Reads from the file into the ring, a whole chunk at a time, up to `limit` bytes.
    void fill(std::size_t limit)
    {
        std::size_t filled = 0;
        while (filled < limit && !haltRequested.load(std::memory_order_relaxed)) {
            const std::int64_t left = format.frames - readFrame;
            if (left <= 0) {
                endOfData.store(true, std::memory_order_release);
                return;
            }
            const std::int64_t want = std::min(chunkFrames, left);
            if (static_cast<std::int64_t>(ring->writable() / frameBytes) < want)
                return;
            const std::int64_t got = file.read(chunk.data(), want);
            if (got <= 0) {
                // A read error, or data that ends before the header said it
                // would. libsndfile counts the frames that are there when the
                // file is opened, so the data can only end early when the file
                // has been cut short since; that is a failure, an end that
                // came too soon. Otherwise what is there plays to its end.
                if (got < 0)
                    readFailed.store(true, std::memory_order_relaxed);
                else if (file.shrank())
                    endedEarly.store(true, std::memory_order_relaxed);
                endOfData.store(true, std::memory_order_release);
                return;
            }
            const std::size_t bytes = static_cast<std::size_t>(got) * frameBytes;
            ring->write(chunk.data(), bytes);
            readFrame += got;
            filled += bytes;
        }
    }

    // The reader thread: keeps the ring full, and ends the play when the last
    // sample has been heard or the output went away.
    void readerMain()
    {
        if (std::exchange(seekInReader, false) && !file.seek(readFrame)) {
            readFailed.store(true);
            endOfData.store(true, std::memory_order_release);
        }
        while (!haltRequested.load(std::memory_order_acquire)) {
            wakePending.store(false, std::memory_order_release);
            if (!endOfData.load(std::memory_order_acquire))
                fill(SIZE_MAX);
            output->topUp();

            std::chrono::nanoseconds wait = output->tellsWhenLost() ? kReaderPollWhenTold : kReaderPoll;
            if (!paused.load(std::memory_order_acquire)) {
                if (output->lost()) {
                    if (finish(Outcome::Failure, Error::OutputLost))
                        return;
                } else if (drained.load(std::memory_order_acquire)) {
                    const std::int64_t unheard = output->fedFrames() - output->heardFrames();
                    if (unheard <= 0) {
                        const Error reason = readFailed.load()   ? Error::ReadFailed
                                             : endedEarly.load() ? Error::FileEndedEarly
                                                                 : Error::None;
                        if (finish(reason == Error::None ? Outcome::Successful : Outcome::Failure, reason))
                            return;
                    } else {
                        const std::int64_t unheardNs = unheard * 1'000'000'000LL / format.sampleRate + 1;
                        wait = std::min<std::chrono::nanoseconds>(wait, std::chrono::nanoseconds(unheardNs));
                    }
                }
            }
            wake.try_acquire_for(wait);
        }
    }

    // Ends the play from the reader thread, unless a command is ending it or
    // paused it in the meantime.
    bool finish(Outcome outcome, Error reason)
    {
        std::unique_lock guard(lock);
        if (haltRequested.load() || mode != Mode::Playing)
            return false;
        baseFrame = outcome == Outcome::Successful ? format.frames : heardFrameLocked();
        lastReported = baseFrame;
        mode = Mode::Stopped;
        retireOutputLocked();
        const bool report = std::exchange(playNotify, false);
        guard.unlock();
        Outbox out;
        if (report)
            out.add(outcome, reason);
        send(out);
        return true;
    }

    // Stops the reader thread, whatever it was doing. Not under `lock`.
    void haltReader()
    {
        if (!reader.joinable())
            return;
        {
            std::lock_guard guard(lock);
            haltRequested.store(true);
        }
        wake.release();
        reader.join();
        haltRequested.store(false);
    }

    // Silences the output and hands it to the releaser, which keeps it for a
    // play soon after or closes it, on its own thread either way: closing an
    // output may wait for it to drain, and no command should wait for that.
    // Once paused, the feed is not called again, so the output needs nothing
    // of this device any more. Needs `lock` (or the reader halted).
    void retireOutputLocked()
    {
        if (!output)
            return;
        output->discard();
        if (output->lost())
            OutputReleaser::release(std::move(output));
        else
            OutputReleaser::keep(this, std::move(output), kOutputGrace);
    }

    // The output for a play: the one kept since the last stop when it is still
    // good, else a new one; waits for it until `deadline` at most. Not under
    // `lock`, with the reader halted.
    Error takeOutput(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result)
    {
        std::unique_ptr<AudioOutput> kept = OutputReleaser::takeBack(this);
        // A kept output that went away, or one opened with another driver than
        // the environment now names, is not what a fresh open would give.
        if (kept && (kept->lost() || !kept->matchesEnvironment()))
            OutputReleaser::release(std::move(kept));
        if (kept) {
            // Ready, unless it is a connection that an earlier play gave up on.
            switch (kept->awaitReady(deadline)) {
            case AudioOutput::Readiness::Ready:
                result = std::move(kept);
                return Error::None;
            case AudioOutput::Readiness::Pending:
                OutputReleaser::keep(this, std::move(kept), kConnectionKept);
                return Error::OutputUnavailable;
            case AudioOutput::Readiness::Failed:
                OutputReleaser::release(std::move(kept));
                break;
            }
        }
        // Only here may a play wait for the releaser: for an output that is
        // closing still, or one that another device keeps idle and holds an
        // output that this one cannot have while it is open.
        OutputReleaser::settle(deadline);
        Error error = openOutput(deadline, result);
        if (error != Error::None && !result && OutputReleaser::releaseAllKept()) {
            OutputReleaser::settle(deadline);
            error = openOutput(deadline, result);
        }
        return error;
    }

    Error openOutput(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result)
    {
        const Error error
            = AudioOutput::open(format, bufferFrames, &Impl::feedThunk, &Impl::lostThunk, this, deadline, result);
        // A server that has not answered yet: the connection goes on without us.
        if (error != Error::None && result)
            OutputReleaser::keep(this, std::move(result), kConnectionKept);
        return error;
    }

    // Ends a play or a pause: the output goes to the releaser and the position
    // stays where the sound was. Needs `lock`, with the reader halted.
    void endPlayLocked(Outbox& out)
    {
        if (mode == Mode::Playing)
            baseFrame = heardFrameLocked();
        else if (mode == Mode::Paused)
            baseFrame = pausedFrame;
        else
            return;
        lastReported = baseFrame;
        retireOutputLocked();
        mode = Mode::Stopped;
        paused.store(false);
        if (std::exchange(playNotify, false))
            out.add(Outcome::Aborted);
    }

    void resumeLocked(bool notify)
    {
        mode = Mode::Playing;
        paused.store(false);
        playNotify = notify;
        output->setPaused(false);
        wake.release();
    }

    // Starts a play at baseFrame: the first buffers are read before the output
    // asks for them. Not under `lock`, with the reader halted and the mode
    // stopped; a kept output is paused, so its callback does not run meanwhile.
    Error startPlay(bool notify, SteadyClock::time_point called, Outbox& out)
    {
        if (baseFrame >= format.frames) {
            // Nothing left to play: the play is over as soon as it began.
            if (notify)
                out.add(Outcome::Successful);
            return Error::None;
        }
        readFrame = baseFrame;
        ring->clear();
        endOfData.store(false);
        readFailed.store(false);
        endedEarly.store(false);
        drained.store(false);
        wakePending.store(false);
        paused.store(false);
        firstSampleNs.store(0);
        seekInReader = !file.seeksQuickly();
        if (!seekInReader) {
            if (!file.seek(baseFrame))
                return Error::ReadFailed;
            fill(static_cast<std::size_t>(4 * bufferFrames * frameBytes));
            if (readFailed.load() && ring->readable() == 0)
                return Error::ReadFailed;
        }

        std::unique_ptr<AudioOutput> newOutput;
        if (Error error = takeOutput(called + kPlayDecides, newOutput); error != Error::None)
            return error;

        std::lock_guard guard(lock);
        output = std::move(newOutput);
        try {
            reader = std::thread([this] { readerMain(); });
        } catch (const std::system_error&) {
            OutputReleaser::release(std::move(output));
            return Error::StartFailed;
        }
        mode = Mode::Playing;
        playNotify = notify;
        lastReported = baseFrame;
        playCalledNs = std::chrono::duration_cast<std::chrono::nanoseconds>(called.time_since_epoch()).count();
        output->setPaused(false);
        return Error::None;
    }
};

WaveDevice::WaveDevice(NotifyCallback notify) : m(std::make_unique<Impl>(std::move(notify))) {}

WaveDevice::~WaveDevice()
{
    // Nobody is left to tell: an interrupted play ends without a notification.
    // The reader stops first, so that it cannot be telling while this silences.
    m->haltReader();
    m->silent = true;
    close(false);
}

bool WaveDevice::isOpen() const { return m->opened; }

Error WaveDevice::open(const std::string& path, bool notify)
{
    if (isOpen())
        close(false);
    if (Error error = m->file.open(path); error != Error::None)
        return error;
    m->format = m->file.format();
    m->frameBytes = m->format.bytesPerFrame();
    m->bufferFrames = outputBufferFrames(m->format.sampleRate);
    m->ring = std::make_unique<RingBuffer>(ringBytes(m->format));
    m->chunkFrames = std::max<std::int64_t>(1, static_cast<std::int64_t>(m->ring->capacity() / 4) / m->frameBytes);
    m->chunk.assign(static_cast<std::size_t>(m->chunkFrames * m->frameBytes), std::byte {});
    m->opened = true;
    {
        std::lock_guard guard(m->lock);
        m->mode = Mode::Stopped;
        m->baseFrame = 0;
        m->lastReported = 0;
    }
    Outbox out;
    if (notify)
        out.add(Outcome::Successful);
    m->send(out);
    return Error::None;
}

Error WaveDevice::close(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    m->haltReader();
    Outbox out;
    {
        std::lock_guard guard(m->lock);
        m->endPlayLocked(out);
        m->mode = Mode::NotReady;
        m->baseFrame = 0;
        m->lastReported = 0;
    }
    // The next file may want another format: nothing is kept past a close.
    OutputReleaser::releaseKept(m.get());
    m->file.close();
    m->opened = false;
    m->ring.reset();
    m->chunk = {};
    m->format = {};
    if (notify)
        out.add(Outcome::Successful);
    m->send(out);
    return Error::None;
}

Error WaveDevice::play(bool notify)
{
    const SteadyClock::time_point called = SteadyClock::now();
    if (!isOpen())
        return Error::NotOpen;
    Outbox out;
    bool restart = false;
    {
        std::lock_guard guard(m->lock);
        if (m->mode == Mode::Playing) {
            if (notify) {
                if (m->playNotify)
                    out.add(Outcome::Superseded);
                m->playNotify = true;
            }
        } else if (m->mode == Mode::Paused && !m->output->lost()) {
            m->resumeLocked(notify);
        } else {
            restart = true;
        }
    }
    if (!restart) {
        m->send(out);
        return Error::None;
    }
    m->haltReader();
    {
        // A pause whose output went away: play on from where it stopped.
        std::lock_guard guard(m->lock);
        m->endPlayLocked(out);
    }
    const Error error = m->startPlay(notify, called, out);
    m->send(out);
    return error;
}

Error WaveDevice::pause(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    Outbox out;
    {
        std::lock_guard guard(m->lock);
        if (m->mode == Mode::Playing) {
            // Once this returns the feed is not called again until resumed.
            m->output->setPaused(true);
            m->pausedFrame = std::clamp(m->baseFrame + m->output->heardFrames(), m->lastReported, m->format.frames);
            m->lastReported = m->pausedFrame;
            m->mode = Mode::Paused;
            m->paused.store(true);
            if (std::exchange(m->playNotify, false))
                out.add(Outcome::Aborted);
        }
    }
    if (notify)
        out.add(Outcome::Successful);
    m->send(out);
    return Error::None;
}

Error WaveDevice::resume(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    std::lock_guard guard(m->lock);
    if (m->mode != Mode::Paused)
        return Error::NotPaused;
    if (m->output->lost())
        return Error::OutputLost;
    m->resumeLocked(notify);
    return Error::None;
}

Error WaveDevice::stop(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    m->haltReader();
    Outbox out;
    {
        std::lock_guard guard(m->lock);
        m->endPlayLocked(out);
    }
    if (notify)
        out.add(Outcome::Successful);
    m->send(out);
    return Error::None;
}

Error WaveDevice::seek(std::int64_t ms, bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    if (ms < 0 || ms > length())
        return Error::OutOfRange;
    m->haltReader();
    Outbox out;
    {
        std::lock_guard guard(m->lock);
        m->endPlayLocked(out);
        m->baseFrame = m->msToFrame(ms);
        m->lastReported = m->baseFrame;
    }
    if (notify)
        out.add(Outcome::Successful);
    m->send(out);
    return Error::None;
}

std::int64_t WaveDevice::position() const
{
    std::lock_guard guard(m->lock);
    switch (m->mode) {
    case Mode::Playing: return m->frameToMs(m->heardFrameLocked());
    case Mode::Paused: return m->frameToMs(m->pausedFrame);
    case Mode::NotReady: return 0;
    default: return m->frameToMs(m->baseFrame);
    }
}

std::int64_t WaveDevice::length() const { return m->frameToMs(m->format.frames); }

Mode WaveDevice::mode() const
{
    std::lock_guard guard(m->lock);
    return m->mode;
}

std::optional<std::chrono::nanoseconds> WaveDevice::startLatency() const
{
    std::lock_guard guard(m->lock);
    const std::int64_t first = m->firstSampleNs.load();
    if (first == 0)
        return std::nullopt;
    return std::chrono::nanoseconds(first - m->playCalledNs);
}

} // namespace mci
