#include "mci/wave_device_impl.h"

#include "mci/output_observer.h"

#include <cstdint>
#include <pthread.h>
#include <utility>

namespace mci {
namespace {

// How often the reader looks for a lost output while nothing else wakes it; the
// feed wakes it whenever the ring wants filling, and outputs that can tell
// wake it when they are lost, so for them it looks only as a last resort.
constexpr std::chrono::milliseconds kReaderPoll {250};
constexpr std::chrono::milliseconds kReaderPollWhenTold {5000};

} // namespace

std::size_t WaveDevice::Impl::feedThunk(void* user, std::uint8_t* out, std::size_t bytes)
{
    return static_cast<Impl*>(user)->feed(out, bytes);
}

void WaveDevice::Impl::lostThunk(void* user) { static_cast<Impl*>(user)->wake.release(); }

std::size_t WaveDevice::Impl::feed(std::uint8_t* out, std::size_t bytes)
{
    const bool atEnd = endOfData.load(std::memory_order_acquire);
    const std::size_t got = ring->read(reinterpret_cast<std::byte*>(out), bytes);
    if (got > 0 && !firstFed.load(std::memory_order_relaxed) && !firstFed.exchange(true, std::memory_order_relaxed)) {
        if (OutputObserver* observer = outputObserver())
            observer->firstSamples(SteadyClock::now());
    }
    if (atEnd && ring->readable() == 0) {
        if (!drained.exchange(true, std::memory_order_acq_rel))
            wake.release();
    } else if (ring->readable() <= ring->capacity() / 2 && !wakePending.exchange(true, std::memory_order_acq_rel)) {
        wake.release();
    }
    return got;
}

bool WaveDevice::Impl::enterFile(ReaderRun& run)
{
    LockGuard guard(run.gate);
    if (run.halted)
        return false;
    run.inFile = true;
    return true;
}

bool WaveDevice::Impl::leaveFile(ReaderRun& run)
{
    LockGuard guard(run.gate);
    run.inFile = false;
    return !run.halted;
}

bool WaveDevice::Impl::fill(ReadSource& source, ReaderRun& run, std::size_t limit)
{
    std::size_t filled = 0;
    while (filled < limit && !haltRequested.load(std::memory_order_relaxed)) {
        const std::int64_t left = format.frames - readFrame;
        if (left <= 0) {
            endOfData.store(true, std::memory_order_release);
            return true;
        }
        const std::int64_t want = std::min(chunkFrames, left);
        if (static_cast<std::int64_t>(source.ring->writable() / frameBytes) < want)
            return true;
        // Read straight into the ring: at high rates the copies are most of
        // what playing costs. A frame that would straddle the ring's end goes
        // in through one frame of its own. The bytes become readable only by
        // the commit below, so a reader let go during the read leaves nothing
        // behind: the ring (held by the file's share, like the file itself)
        // is cleared for the next play, whose reader waits for this one's turn.
        std::size_t contiguous = 0;
        std::byte* place = source.ring->writePlace(contiguous);
        const std::int64_t fits = std::min<std::int64_t>(want, static_cast<std::int64_t>(contiguous / frameBytes));
        std::int64_t got = 0;
        bool shrank = false;
        if (!enterFile(run))
            return false;
        got = fits > 0 ? source.file.read(place, fits) : source.file.read(source.frame.data(), 1);
        shrank = got == 0 && source.file.shrank();
        if (!leaveFile(run))
            return false;
        if (got <= 0) {
            // A read error, or data that ends before the header said it
            // would. libsndfile counts the frames that are there when the
            // file is opened, so the data can only end early when the file
            // has been cut short since; that is a failure, an end that
            // came too soon. Otherwise what is there plays to its end.
            if (got < 0)
                readFailed.store(true, std::memory_order_relaxed);
            else if (shrank)
                endedEarly.store(true, std::memory_order_relaxed);
            endOfData.store(true, std::memory_order_release);
            return true;
        }
        const std::size_t bytes = static_cast<std::size_t>(got) * frameBytes;
        if (fits > 0)
            source.ring->commit(bytes);
        else
            source.ring->write(source.frame.data(), bytes);
        readFrame += got;
        filled += bytes;
    }
    return true;
}

void WaveDevice::Impl::startOutput()
{
    LockGuard guard(lock);
    if (haltRequested.load())
        return;
    primed = true;
    // Paused while the first buffers were read: the resume starts it.
    if (mode == Mode::Playing)
        output->setPaused(false);
}

void WaveDevice::Impl::readerThread(ReadSource& source, ReaderRun& run)
{
    // A name of its own, so that `ps -L`, a debugger and the tests tell it from
    // the outputs' and the libraries' threads.
    pthread_setname_np(pthread_self(), kReaderThreadName);
    for (;;) {
        {
            LockGuard gate(run.gate);
            while (!run.letGo && run.done >= run.asked)
                run.changed.wait(run.gate);
            if (run.letGo)
                return;
        }
        readerMain(source, run);
        {
            LockGuard gate(run.gate);
            if (run.letGo)
                return;
            run.done = run.asked;
        }
        run.changed.notify_all();
    }
}

// One play's reading: reads the play's first buffers and starts the output, then
// keeps the ring full, and ends the play when the last sample has been heard or
// the output went away. Every file call may block on a slow disk; a command
// that comes meanwhile lets the reader go rather than wait (see ReaderRun).
void WaveDevice::Impl::readerMain(ReadSource& source, ReaderRun& run)
{
    // A reader let go by the last command may still be reading the file.
    // Waiting for it counts as a file call.
    DeferredLock turn(source.turn, std::defer_lock);
    if (!enterFile(run))
        return;
    turn.lock();
    if (!leaveFile(run))
        return;
    // Inside a file call the reader touches only the file and its own locals:
    // the device may have let it go by the time the call returns.
    const std::int64_t from = readFrame;
    if (!enterFile(run))
        return;
    const bool sought = source.file.seek(from);
    if (!leaveFile(run))
        return;
    if (!sought) {
        readFailed.store(true);
        endOfData.store(true, std::memory_order_release);
    } else if (!fill(source, run, static_cast<std::size_t>(4 * bufferFrames * frameBytes))) {
        return;
    }
    startOutput();

    while (!haltRequested.load(std::memory_order_acquire)) {
        wakePending.store(false, std::memory_order_release);
        if (!endOfData.load(std::memory_order_acquire) && !fill(source, run, SIZE_MAX))
            return;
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
bool WaveDevice::Impl::finish(Outcome outcome, Error reason)
{
    bool report = false;
    {
        LockGuard guard(lock);
        if (haltRequested.load() || mode != Mode::Playing)
            return false;
        baseFrame = outcome == Outcome::Successful ? format.frames : heardFrameLocked();
        lastReported = baseFrame;
        mode = Mode::Stopped;
        retireOutputLocked();
        report = std::exchange(playNotify, false);
    }
    Outbox out;
    if (report)
        out.add(outcome, reason);
    send(out);
    return true;
}

void WaveDevice::Impl::haltReader()
{
    if (!reader.joinable())
        return;
    {
        LockGuard guard(lock);
        haltRequested.store(true);
    }
    bool blocked = false;
    {
        LockGuard guard(run->gate);
        run->halted = true;
        blocked = run->inFile;
        run->letGo = blocked;
    }
    wake.release();
    // A reader inside a file call may be waiting for a slow disk: it is let go
    // and ends by itself once the call returns, holding only its own share of
    // the file. Otherwise it parks at its next look at haltRequested, at once.
    if (blocked) {
        reader.detach();
        run.reset();
    } else {
        LockGuard guard(run->gate);
        while (run->done != run->asked)
            run->changed.wait(run->gate);
    }
    haltRequested.store(false);
}

bool WaveDevice::Impl::askReader()
{
    if (!reader.joinable()) {
        try {
            auto fresh = std::make_shared<ReaderRun>();
            reader = std::thread([this, source = source, fresh] { readerThread(*source, *fresh); });
            run = std::move(fresh);
        } catch (const std::exception&) {
            return false;
        }
    }
    {
        LockGuard guard(run->gate);
        run->halted = false;
        ++run->asked;
    }
    run->changed.notify_all();
    return true;
}

void WaveDevice::Impl::endReader()
{
    if (!reader.joinable())
        return;
    {
        LockGuard guard(run->gate);
        run->letGo = true;
    }
    run->changed.notify_all();
    reader.join();
    run.reset();
}

} // namespace mci
