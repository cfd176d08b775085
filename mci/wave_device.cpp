#include "mci/wave_device_impl.h"

#include "mci/output_observer.h"
#include "mci/output_releaser.h"
#include "mci/output_table.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

namespace mci {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a stopped output is kept for the next play before it is released.
// The slider sends pause, seek and play for every step of a drag: within this
// time the play takes the output back and starts at once, instead of waiting
// for a new one to open. Short enough that another program can have the output
// soon after playing stops.
constexpr std::chrono::milliseconds kOutputGrace {300};

// How long a play may wait for a new output. A sound server answers a new
// connection within milliseconds, but one that many programs ask at once (a
// session starting, a server restarted) may take a second or more; one that
// has not answered after this is busy or hangs, and the play fails. The caller
// waits off its user-interface thread. The connection goes on meanwhile and is
// kept for kConnectionKept, so that a play soon after takes it back, ready or not.
constexpr std::chrono::milliseconds kPlayDecides {2000};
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

} // namespace

// Silences the output and hands it to the releaser, which keeps it for a
// play soon after or closes it, on its own thread either way: closing an
// output may wait for it to drain, and no command should wait for that.
// Once paused, the feed is not called again, so the output needs nothing
// of this device any more. Needs `lock` (or the reader halted).
void WaveDevice::Impl::retireOutputLocked()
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
Error WaveDevice::Impl::takeOutput(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result)
{
    std::unique_ptr<AudioOutput> kept = OutputReleaser::takeBack(this);
    // A kept output that went away is not what a fresh open would give.
    OutputObserver* observer = outputObserver();
    if (kept && (kept->lost() || (observer && !observer->mayTakeBack(*kept))))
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
    Error error = openOutputFor(deadline, result);
    if (error != Error::None && !result && OutputReleaser::releaseAllKept()) {
        OutputReleaser::settle(deadline);
        error = openOutputFor(deadline, result);
    }
    return error;
}

Error WaveDevice::Impl::openOutputFor(SteadyClock::time_point deadline, std::unique_ptr<AudioOutput>& result)
{
    const OutputRequest request {format, bufferFrames, &Impl::feedThunk, &Impl::lostThunk, this, mediaName,
                                 volume.load(), &Impl::volumeThunk};
    const Error error = openOutput(request, deadline, result);
    // A server that has not answered yet: the connection goes on without us.
    if (error != Error::None && result)
        OutputReleaser::keep(this, std::move(result), kConnectionKept);
    return error;
}

// Ends a play or a pause: the output goes to the releaser and the position
// stays where the sound was. Needs `lock`, with the reader halted.
void WaveDevice::Impl::endPlayLocked(Outbox& out)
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

// What close, stop, seek and a play that starts afresh share: the reader is
// halted and any play or pause ends, an interrupted play reporting it; then,
// still under the lock, the device takes the state the command leaves behind.
void WaveDevice::Impl::endPlay(Outbox& out, PlayEnd then)
{
    haltReader();
    LockGuard guard(lock);
    endPlayLocked(out);
    mode = then.mode;
    if (then.frame) {
        baseFrame = *then.frame;
        lastReported = baseFrame;
    }
}

// A waiting command's own report comes after that of the play it ended.
void WaveDevice::Impl::complete(Outbox& out, bool notify)
{
    if (notify)
        out.add(Outcome::Successful);
    send(out);
}

void WaveDevice::Impl::resumeLocked(bool notify)
{
    mode = Mode::Playing;
    paused.store(false);
    playNotify = notify;
    // Before its first buffers are read the reader starts the output itself.
    if (primed)
        output->setPaused(false);
    wake.release();
}

// Starts a play at baseFrame. The reader thread reads the first buffers and then
// starts the output, so that the command never waits for the disk. Not under
// `lock`, with the reader halted and the mode stopped; a kept output is paused,
// so its callback does not run meanwhile.
Error WaveDevice::Impl::startPlay(bool notify, SteadyClock::time_point called, Outbox& out)
{
    // Only this thread changes the position while the reader is halted; the
    // lock is for the analysis, which cannot know that.
    std::int64_t from = 0;
    {
        LockGuard guard(lock);
        from = baseFrame;
    }
    if (from >= format.frames) {
        // Nothing left to play: the play is over as soon as it began.
        if (notify)
            out.add(Outcome::Successful);
        return Error::None;
    }
    readFrame = from;
    ring->clear();
    endOfData.store(false);
    readFailed.store(false);
    endedEarly.store(false);
    drained.store(false);
    wakePending.store(false);
    paused.store(false);
    firstFed.store(false);

    std::unique_ptr<AudioOutput> newOutput;
    if (Error error = takeOutput(called + kPlayDecides, newOutput); error != Error::None)
        return error;

    LockGuard guard(lock);
    output = std::move(newOutput);
    primed = false;
    // A kept output may have been made before the volume last changed.
    output->setVolume(volume.load());
    if (!askReader()) {
        OutputReleaser::release(std::move(output));
        return Error::StartFailed;
    }
    mode = Mode::Playing;
    playNotify = notify;
    lastReported = baseFrame;
    return Error::None;
}

WaveDevice::WaveDevice(NotifyCallback notify, VolumeCallback volumeChanged)
    : m(std::make_unique<Impl>(std::move(notify), std::move(volumeChanged)))
{
}

// From the output's own thread: a mixer set the volume of what plays.
void WaveDevice::Impl::volumeThunk(void* user, double volume)
{
    auto* self = static_cast<Impl*>(user);
    self->volume.store(volume);
    if (self->volumeChanged)
        self->volumeChanged(volume);
}

WaveDevice::~WaveDevice()
{
    // Nobody is left to tell: an interrupted play ends without a notification.
    // The reader stops first, so that it cannot be telling while this silences.
    m->haltReader();
    m->silent = true;
    close(false);
    m->endReader();
}

bool WaveDevice::isOpen() const { return m->opened; }

void WaveDevice::prepareOutput() { prepareOutputs(); }

PreparedFile::PreparedFile() = default;
PreparedFile::~PreparedFile() = default;
PreparedFile::PreparedFile(PreparedFile&&) noexcept = default;
PreparedFile& PreparedFile::operator=(PreparedFile&&) noexcept = default;

Error WaveDevice::prepare(const std::string& path, PreparedFile& result)
{
    auto source = std::make_shared<ReadSource>();
    {
        // Nobody else has this source yet, so the turn is free at once.
        LockGuard turn(source->turn);
        if (Error error = source->file.open(path); error != Error::None)
            return error;
    }
    result.m_source = std::move(source);
    result.m_path = path;
    return Error::None;
}

Error WaveDevice::open(const std::string& path, bool notify)
{
    if (isOpen())
        close(false);
    PreparedFile file;
    if (Error error = prepare(path, file); error != Error::None)
        return error;
    return open(std::move(file), notify);
}

Error WaveDevice::open(PreparedFile file, bool notify)
{
    if (isOpen())
        close(false);
    if (!file.ready())
        return Error::NoFileName;
    {
        // No reader has this source yet, so the turn is free at once.
        LockGuard turn(file.m_source->turn);
        m->format = file.m_source->file.format();
        m->frameBytes = m->format.bytesPerFrame();
        m->ring = std::make_shared<RingBuffer>(ringBytes(m->format));
        file.m_source->ring = m->ring;
        file.m_source->frame.assign(static_cast<std::size_t>(m->frameBytes), std::byte {});
    }
    m->source = std::move(file.m_source);
    m->mediaName = std::filesystem::path(file.m_path).filename().string();
    m->bufferFrames = outputBufferFrames(m->format.sampleRate);
    m->chunkFrames = std::max<std::int64_t>(1, static_cast<std::int64_t>(m->ring->capacity() / 4) / m->frameBytes);
    m->opened = true;
    {
        LockGuard guard(m->lock);
        m->mode = Mode::Stopped;
        m->baseFrame = 0;
        m->lastReported = 0;
    }
    Outbox out;
    m->complete(out, notify);
    return Error::None;
}

Error WaveDevice::close(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    Outbox out;
    m->endPlay(out, {Mode::NotReady, 0});
    m->endReader();
    // The next file may want another format: nothing is kept past a close.
    OutputReleaser::releaseKept(m.get());
    // A reader that was let go during a read closes the file when it ends.
    m->source.reset();
    m->opened = false;
    m->ring.reset();
    m->format = {};
    m->mediaName.clear();
    m->complete(out, notify);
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
        LockGuard guard(m->lock);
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
    // A pause whose output went away: play on from where it stopped.
    m->endPlay(out);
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
        LockGuard guard(m->lock);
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
    m->complete(out, notify);
    return Error::None;
}

Error WaveDevice::resume(bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    LockGuard guard(m->lock);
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
    Outbox out;
    m->endPlay(out);
    m->complete(out, notify);
    return Error::None;
}

Error WaveDevice::seek(std::int64_t ms, bool notify)
{
    if (!isOpen())
        return Error::NotOpen;
    if (ms < 0 || ms > length())
        return Error::OutOfRange;
    Outbox out;
    m->endPlay(out, {Mode::Stopped, m->msToFrame(ms)});
    m->complete(out, notify);
    return Error::None;
}

std::int64_t WaveDevice::position() const
{
    LockGuard guard(m->lock);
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
    LockGuard guard(m->lock);
    return m->mode;
}

void WaveDevice::setVolume(double volume)
{
    // Not a number: nothing to go by, so nothing changes.
    if (std::isnan(volume))
        return;
    m->volume.store(std::clamp(volume, 0.0, 1.0));
    LockGuard guard(m->lock);
    if (m->output)
        m->output->setVolume(m->volume.load());
}

// Set when the file is opened and never changed while it is open, so a reader
// using the same file meanwhile does not matter (nor does its turn, which a
// reader blocked on a slow disk may hold).
const SoundTags& WaveDevice::tags() const MCI_NO_THREAD_SAFETY_ANALYSIS
{
    static const SoundTags none;
    return m->source ? m->source->file.tags() : none;
}

double WaveDevice::volume() const { return m->volume.load(); }

} // namespace mci
