#include "mci/pulse_output.h"

#include "mci/server_connection.h"
#include "mci/time_units.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mci {
namespace {

// How much sound the server holds for us. Long, because every refill wakes
// this program and the server; a pause, a stop or a seek does not wait for it
// (the stream is corked or flushed), so the length costs nothing but memory.
constexpr std::uint64_t kServerBufferUsec = 2'000'000;
// But no more than a PulseAudio server holds for any stream. It cuts a longer
// buffer down to its maximum yet keeps the request size asked for, which can
// then exceed the buffer; the sink answers that with its shortest latency and
// the server wakes thousands of times a second. Two seconds pass this above
// 2 MiB a second (192 kHz in four 32-bit channels, 96 kHz in six); such files
// get a shorter buffer instead.
constexpr std::uint32_t kServerBufferMaxBytes = 4 * 1024 * 1024;

// What mixers and the desktop show the program's streams as.
constexpr const char* kMediaRole = "music";

// Between its answers to timing requests, the stream's play time is carried on
// by the system clock. A fresh answer is asked for when the play time has been
// wanted and the last answer is older than this; nobody asking costs nothing.
// Each answer wakes this program and the server three or four times, and the
// slider asks ten times a second, so the age is long: a sound card's clock and
// the system's part by well under a millisecond in ten seconds.
constexpr std::uint64_t kTimingAgeUsec = 10'000'000;
// A server whose socket refuses a new caller while it is there is asked again
// after this, twice as long each time, up to the longest.
constexpr std::chrono::milliseconds kRefusedRetry {20};
constexpr std::chrono::milliseconds kRefusedRetryMost {160};
// An answer that finds the sound not yet started is asked again after this,
// twice as long each time it still has not.
constexpr std::uint64_t kTimingRetryUsec = 50'000;

pa_sample_format_t pulseFormat(SampleLayout layout)
{
    switch (layout) {
    case SampleLayout::U8: return PA_SAMPLE_U8;
    case SampleLayout::S16: return PA_SAMPLE_S16NE;
    case SampleLayout::S32: return PA_SAMPLE_S32NE;
    case SampleLayout::F32: return PA_SAMPLE_FLOAT32NE;
    }
    return PA_SAMPLE_S16NE;
}

pa_sample_spec sampleSpec(const WaveFormat& format)
{
    pa_sample_spec spec {};
    spec.format = pulseFormat(format.layout);
    spec.rate = static_cast<std::uint32_t>(std::max(0, format.sampleRate));
    spec.channels = static_cast<std::uint8_t>(std::clamp(format.channels, 0, 255));
    return spec;
}

// The mixers' scale is linear in the server's volume: 0.5 is what they show as 50 %.
pa_volume_t toPulseVolume(double volume)
{
    const double most = static_cast<double>(PA_VOLUME_MAX) / PA_VOLUME_NORM;
    return static_cast<pa_volume_t>(std::lround(std::clamp(volume, 0.0, most) * PA_VOLUME_NORM));
}

// A stream that the server has not answered for yet cannot be disconnected:
// the server would make it once it answers and keep it, corked and ownerless,
// for as long as the program stays connected. So it is ended as soon as it
// leaves the creating state (also when the connection ends first), by the
// loop's thread, and needs nothing of the output that asked for it.
void endOnceCreated(pa_stream* stream)
{
    const auto created = [](pa_stream* s, void*) {
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_CREATING)
            return;
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (state == PA_STREAM_READY)
            pa_stream_disconnect(s);
        pa_stream_unref(s);
    };
    pa_stream_set_state_callback(stream, created, nullptr);
}

} // namespace

PulseOutput::PulseOutput(const OutputRequest& request, std::shared_ptr<ServerConnection> connection)
    : AudioOutput(request.format, request.feed, request.lost, request.user), m_connection(std::move(connection)),
      m_loop(m_connection->loop()), m_context(m_connection->context()), m_mediaName(request.mediaName),
      m_volumeNotice(request.volumeChanged), m_volume(toPulseVolume(request.volume))
{
}

bool PulseOutput::takes(const WaveFormat& format)
{
    const pa_sample_spec spec = sampleSpec(format);
    return format.channels <= static_cast<int>(PA_CHANNELS_MAX) && pa_sample_spec_valid(&spec);
}

void PulseOutput::prepare()
{
    // Making the connection reads the client's configuration and may look at
    // the display for a server named there: not for the commanding thread to
    // wait on. A play that comes meanwhile waits for this one rather than
    // starting another.
    try {
        std::thread([] { ServerConnection::current(); }).detach();
    } catch (const std::system_error&) {
        // The first play connects, as it would have without this.
    }
}

Error PulseOutput::open(const OutputRequest& request, Clock::time_point deadline, std::unique_ptr<AudioOutput>& result)
{
    std::shared_ptr<ServerConnection> connection = ServerConnection::current();
    // Refused at once by a server that is there: one whose queue of callers
    // is full, as when many programs ask together right after it started.
    // It is asked again, a little later each time, until the play's deadline;
    // a server that is not there at all is given up on at once, as before.
    for (auto pause = kRefusedRetry; !connection && Clock::now() + pause < deadline && ServerConnection::listening();
         pause = std::min(pause * 2, kRefusedRetryMost)) {
        std::this_thread::sleep_for(pause);
        connection = ServerConnection::current();
    }
    if (!connection)
        return Error::OutputUnavailable;
    std::unique_ptr<PulseOutput> output(new PulseOutput(request, std::move(connection)));
    {
        LoopLock guard(output->loopLock());
        output->m_connection->addLocked(output.get());
    }
    switch (output->awaitReady(deadline)) {
    case Readiness::Ready:
        result = std::move(output);
        return Error::None;
    case Readiness::Pending:
        result = std::move(output);
        return Error::OutputUnavailable;
    case Readiness::Failed:
        break;
    }
    return Error::OutputUnavailable;
}

void PulseOutput::connectionReady()
{
    loopLock().heldByLibrary();
    if (!m_stream)
        connectStreamLocked();
}

// The stream's volume is read back when a mixer changed it.
void PulseOutput::sinkInputChanged(std::uint32_t index)
{
    loopLock().heldByLibrary();
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && pa_stream_get_index(m_stream) == index)
        readVolumeLocked();
}

// With the lock held, once the server has answered.
void PulseOutput::connectStreamLocked()
{
    const pa_sample_spec spec = sampleSpec(m_format);
    // The channel order of waveform files.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    PropertyList properties;
    describeApplication(properties);
    properties.set(PA_PROP_MEDIA_ROLE, kMediaRole);
    const std::string name = m_mediaName.empty() ? std::string(kApplicationName) : m_mediaName;
    m_stream = pa_stream_new_with_proplist(m_context, name.c_str(), &spec, &map, properties.get());
    if (!m_stream) {
        markLost();
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWritable, this);
    pa_stream_set_latency_update_callback(m_stream, &PulseOutput::onTiming, this);

    pa_buffer_attr attr {};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    const std::size_t frameBytes = pa_frame_size(&spec);
    const std::size_t wanted = std::min<std::size_t>(pa_usec_to_bytes(kServerBufferUsec, &spec), kServerBufferMaxBytes);
    attr.tlength = static_cast<std::uint32_t>(wanted - wanted % frameBytes);
    // The server sizes the sink's own latency from what a stream leaves it
    // (about tlength - 2 * minreq): a quarter keeps the sound card's buffer
    // long too, so neither the server nor the card wakes often for us.
    attr.minreq = static_cast<std::uint32_t>(attr.tlength / 4 - attr.tlength / 4 % frameBytes);
    attr.prebuf = 0; // started and stopped by corking only
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags
        = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
    // The stream starts at the program's volume, never louder for a moment.
    pa_cvolume volume;
    pa_cvolume_set(&volume, spec.channels, m_volume);
    m_volumeSent = m_volume;
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) < 0)
        markLost();
}

AudioOutput::Readiness PulseOutput::readinessLocked() const
{
    if (m_lost.load())
        return Readiness::Failed;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        return Readiness::Ready;
    return Readiness::Pending;
}

AudioOutput::Readiness PulseOutput::awaitReady(Clock::time_point deadline)
{
    LoopLock guard(loopLock());
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (readinessLocked() != Readiness::Pending || left <= 0)
        return readinessLocked();
    // The loop's thread signals every change of state; an alarm of its own
    // signals the deadline.
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rang = false;
    } alarm {m_loop};
    const auto ring = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* a = static_cast<Alarm*>(data);
        a->rang = true;
        pa_threaded_mainloop_signal(a->loop, 0);
    };
    pa_time_event* timer
        = pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(left), ring, &alarm);
    if (!timer)
        return readinessLocked();
    while (readinessLocked() == Readiness::Pending && !alarm.rang)
        loopLock().wait();
    pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return readinessLocked();
}

PulseOutput::~PulseOutput()
{
    LoopLock guard(loopLock());
    m_connection->removeLocked(this);
    if (m_retry)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
    for (pa_operation* operation : m_callbacks) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (m_stream) {
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
            endOnceCreated(m_stream);
        } else {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }
    // The connection, if this was its last output and it is no longer the
    // current one, ends after the lock is let go.
}

// Keeps a request whose answer calls back into this output; drops the
// answered ones. Needs the lock.
void PulseOutput::trackLocked(pa_operation* operation)
{
    std::erase_if(m_callbacks, [](pa_operation* o) {
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            return false;
        pa_operation_unref(o);
        return true;
    });
    if (operation)
        m_callbacks.push_back(operation);
}

// From the loop's thread, with the lock held.
void PulseOutput::markLost()
{
    // A paused output belongs to nobody who should hear of it (it may be kept
    // for a device that is gone); its next play sees lost() instead.
    if (!m_lost.exchange(true) && !m_paused)
        noticeLost();
}

// On the loop's thread, or on the one that connects the stream: libpulse tells
// the first change of state as the stream is made.
void PulseOutput::onStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->loopLock().heldByLibrary();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        output->fitRequestToBufferLocked();
        // A set that came while the stream was being made.
        if (output->m_volume != output->m_volumeSent)
            output->applyVolumeLocked();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        output->markLost();
    }
    pa_threaded_mainloop_signal(output->m_loop, 0);
}

// A server with a smaller maximum than PulseAudio's may still cut the buffer
// short: the request then follows what it granted, a quarter of it as asked.
void PulseOutput::fitRequestToBufferLocked()
{
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
    if (!granted || granted->tlength == static_cast<std::uint32_t>(-1))
        return;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(m_frameBytes);
    const std::uint32_t quarter = granted->tlength / 4 - granted->tlength / 4 % frameBytes;
    if (granted->minreq <= quarter || quarter == 0)
        return;
    pa_buffer_attr attr = *granted;
    attr.minreq = quarter;
    forget(pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr));
}

void PulseOutput::onWritable(pa_stream*, std::size_t, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->m_connection->assertLoopThread();
    output->loopLock().heldByLibrary();
    output->writeLocked();
    // The loop's thread is awake anyway: the play time from the stream's
    // latest estimate.
    output->publishLocked();
}

// Writes as much as the server will take and the feed has. Needs the lock.
void PulseOutput::writeLocked()
{
    if (m_paused || m_lost.load() || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    // Asked for here, by a thread that takes the lock anyway (the reader tops
    // up at least every few seconds), so that whoever reads the play time never
    // takes it.
    if (pa_rtclock_now() - m_timingAskedUsec > kTimingAgeUsec && m_timingWanted.exchange(false))
        requestTimingLocked();
    std::size_t wanted = pa_stream_writable_size(m_stream);
    if (wanted == static_cast<std::size_t>(-1))
        return;
    while (wanted >= static_cast<std::size_t>(m_frameBytes)) {
        void* data = nullptr;
        std::size_t room = wanted;
        if (pa_stream_begin_write(m_stream, &data, &room) < 0 || !data)
            return;
        const std::size_t got = pull(static_cast<std::uint8_t*>(data), std::min(room, wanted));
        if (got == 0) {
            pa_stream_cancel_write(m_stream);
            return;
        }
        if (pa_stream_write(m_stream, data, got, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        if (got < room)
            return;
        wanted -= got;
    }
}

void PulseOutput::topUp()
{
    LoopLock guard(loopLock());
    writeLocked();
}

void PulseOutput::setPaused(bool paused)
{
    LoopLock guard(loopLock());
    if (paused == m_paused)
        return;
    if (paused) {
        // Taken before the cork, while the stream's clock still runs as heard.
        // The clock is the server's last answer carried on by the system's
        // clock: close enough to where the sound stops, and no round trip, so
        // that a pause never waits for a server that is slow or has stopped.
        publishLocked();
        m_heldHeard = heardFrames();
        m_paused = true;
        publishLocked();
        forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    } else {
        m_paused = false;
        m_retryUsec = kTimingRetryUsec;
        publishLocked();
        m_attached = true;
        writeLocked();
        // The play time runs on from the server's first answer after the uncork.
        const auto uncorked = [](pa_stream*, int, void* self) {
            auto* output = static_cast<PulseOutput*>(self);
            output->loopLock().heldByLibrary();
            output->requestTimingLocked();
        };
        trackLocked(pa_stream_cork(m_stream, 0, uncorked, this));
    }
}

void PulseOutput::discard()
{
    LoopLock guard(loopLock());
    // The device that played it may be gone before a kept output goes.
    m_attached = false;
    // Silenced without asking the server where the sound stopped: the place is
    // dropped with the rest.
    if (!m_paused) {
        m_paused = true;
        forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    }
    resetCounts();
    m_heldHeard = 0;
    m_lastHeard = 0;
    publishLocked();
    // The next sample fed goes where the stream's play point is now; the server
    // tells where that is, in its answer to a timing request after the flush.
    forget(pa_stream_flush(m_stream, nullptr, nullptr));
    if (pa_operation* request = pa_stream_update_timing_info(m_stream, &PulseOutput::onTimingAfterDiscard, this)) {
        ++m_originPending;
        m_timingAskedUsec = pa_rtclock_now();
        trackLocked(request);
    }
}

void PulseOutput::onTimingAfterDiscard(pa_stream* stream, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->m_connection->assertLoopThread();
    output->loopLock().heldByLibrary();
    // Answers come in the order asked: only the latest discard's sets the origin.
    if (--output->m_originPending > 0 || !success)
        return;
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info && !info->read_index_corrupt)
        output->m_originUsec = pa_bytes_to_usec(static_cast<std::uint64_t>(std::max<std::int64_t>(0, info->read_index)),
                                                pa_stream_get_sample_spec(stream));
    output->publishLocked();
}

void PulseOutput::requestTimingLocked()
{
    m_timingAskedUsec = pa_rtclock_now();
    forget(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
}

// Every answer to a timing request, on the loop's thread.
void PulseOutput::onTiming(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->m_connection->assertLoopThread();
    output->loopLock().heldByLibrary();
    output->publishLocked();
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (output->m_paused || output->m_lost.load() || !info || info->playing)
        return;
    // Uncorked, and the sound has not started: ask again shortly, so that the
    // play time starts running soon after it does.
    const auto again = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* o = static_cast<PulseOutput*>(data);
        o->m_connection->assertLoopThread();
        o->loopLock().heldByLibrary();
        if (!o->m_paused && !o->m_lost.load())
            o->requestTimingLocked();
    };
    const pa_usec_t when = pa_rtclock_now() + std::max(output->m_retryUsec, kTimingRetryUsec);
    if (output->m_retry)
        pa_context_rttime_restart(output->m_context, output->m_retry, when);
    else
        output->m_retry = pa_context_rttime_new(output->m_context, when, again, output);
    output->m_retryUsec = std::min(2 * output->m_retryUsec, kTimingAgeUsec);
}

// Works out the play time from the stream's clock (libpulse's, which needs the
// lock and looks at the process's id each time) and leaves it where
// heardFrames() carries it on by the system clock alone. Needs the lock.
void PulseOutput::publishLocked()
{
    pa_usec_t now = 0;
    const pa_timing_info* info = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (m_paused) {
        m_heard.store(held(m_heldHeard), std::memory_order_release);
        return;
    }
    if (m_originPending > 0 || !info || pa_stream_get_time(m_stream, &now) < 0) {
        m_heard.store(held(m_lastHeard), std::memory_order_release);
        return;
    }
    const std::int64_t frames
        = now <= m_originUsec
              ? 0
              : static_cast<std::int64_t>((now - m_originUsec) * static_cast<std::uint64_t>(m_format.sampleRate)
                                          / PA_USEC_PER_SEC);
    m_lastHeard = std::min(frames, fedFrames());
    // An answer from before the sound started does not carry the time on.
    if (!info->playing) {
        m_heard.store(held(m_lastHeard), std::memory_order_release);
        return;
    }
    const std::int64_t sinceStart = frames / m_format.sampleRate * 1'000'000'000
                                    + frames % m_format.sampleRate * 1'000'000'000 / m_format.sampleRate;
    m_heard.store(std::max<std::int64_t>(0, steadyNowNs() - sinceStart), std::memory_order_release);
}

// No lock and no call into libpulse: the slider asks ten times a second, and
// the loop's thread holds the lock while it fills the server's buffer.
std::int64_t PulseOutput::heardFrames() const
{
    const std::int64_t heard = m_heard.load(std::memory_order_acquire);
    std::int64_t frames = -1 - heard;
    if (heard >= 0) {
        m_timingWanted.store(true, std::memory_order_relaxed);
        const std::int64_t ns = std::max<std::int64_t>(0, steadyNowNs() - heard);
        const std::int64_t rate = m_format.sampleRate;
        frames = ns / 1'000'000'000 * rate + ns % 1'000'000'000 * rate / 1'000'000'000;
    }
    return std::min(frames, fedFrames());
}

bool PulseOutput::lost() const { return m_lost.load(); }

void PulseOutput::setVolume(double volume)
{
    LoopLock guard(loopLock());
    m_volume = toPulseVolume(volume);
    // Until the stream is there, it is made with the volume (see onStreamState).
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && m_volume != m_volumeSent)
        applyVolumeLocked();
}

// Sends the volume to the server; its answer comes on the loop's thread. Needs the lock.
void PulseOutput::applyVolumeLocked()
{
    pa_cvolume volume;
    pa_cvolume_set(&volume, pa_stream_get_sample_spec(m_stream)->channels, m_volume);
    const auto answered = [](pa_context*, int, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->loopLock().heldByLibrary();
        --output->m_volumeSetsPending;
    };
    if (pa_operation* set = pa_context_set_sink_input_volume(m_context, pa_stream_get_index(m_stream), &volume,
                                                             answered, this)) {
        ++m_volumeSetsPending;
        m_volumeSent = m_volume;
        trackLocked(set);
    }
}

// The server says the stream changed: asks for its volume, and tells a change
// that another program made. Needs the lock.
void PulseOutput::readVolumeLocked()
{
    const auto answered = [](pa_context*, const pa_sink_input_info* info, int, void* data) {
        auto* self = static_cast<PulseOutput*>(data);
        self->m_connection->assertLoopThread();
        self->loopLock().heldByLibrary();
        // Our own set still on its way: what the server says now is older.
        if (!info || self->m_volumeSetsPending > 0)
            return;
        const pa_volume_t now = pa_cvolume_max(&info->volume);
        if (now == self->m_volume)
            return;
        self->m_volume = now;
        self->m_volumeSent = now;
        if (self->m_attached && self->m_volumeNotice)
            self->m_volumeNotice(self->userData(), static_cast<double>(now) / PA_VOLUME_NORM);
    };
    trackLocked(pa_context_get_sink_input_info(m_context, pa_stream_get_index(m_stream), answered, this));
}

} // namespace mci
