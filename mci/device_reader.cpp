#include "mci/wave_device_impl.h"

#include <cstdint>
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
    if (got > 0) {
        std::int64_t none = 0;
        firstSampleNs.compare_exchange_strong(none, steadyNowNs(), std::memory_order_relaxed);
    }
    if (atEnd && ring->readable() == 0) {
        if (!drained.exchange(true, std::memory_order_acq_rel))
            wake.release();
    } else if (ring->readable() <= ring->capacity() / 2 && !wakePending.exchange(true, std::memory_order_acq_rel)) {
        wake.release();
    }
    return got;
}

void WaveDevice::Impl::fill(std::size_t limit)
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
        // Read straight into the ring: at high rates the copies are most of
        // what playing costs. A frame that would straddle the ring's end goes
        // in through one frame of its own.
        std::size_t contiguous = 0;
        std::byte* place = ring->writePlace(contiguous);
        const std::int64_t fits = std::min<std::int64_t>(want, static_cast<std::int64_t>(contiguous / frameBytes));
        const std::int64_t got = fits > 0 ? file.read(place, fits) : file.read(chunk.data(), 1);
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
        if (fits > 0)
            ring->commit(bytes);
        else
            ring->write(chunk.data(), bytes);
        readFrame += got;
        filled += bytes;
    }
}

// The reader thread: keeps the ring full, and ends the play when the last
// sample has been heard or the output went away.
void WaveDevice::Impl::readerMain()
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
bool WaveDevice::Impl::finish(Outcome outcome, Error reason)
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

void WaveDevice::Impl::haltReader()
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

} // namespace mci
