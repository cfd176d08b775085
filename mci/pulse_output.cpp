#include "mci/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace mci {
namespace {

// How much sound the server holds for us. Long, because every refill wakes
// this program and the server; a pause, a stop or a seek does not wait for it
// (the stream is corked or flushed), so the length costs nothing but memory.
constexpr std::uint64_t kServerBufferUsec = 2'000'000;
// How long to wait for the server to answer while opening.
constexpr std::uint64_t kConnectTimeoutUsec = 3'000'000;
// Between its answers to timing requests, the stream's play time is carried on
// by the system clock. A fresh answer is asked for when the play time is wanted
// and the last answer is older than this; nobody asking costs nothing.
constexpr std::uint64_t kTimingAgeUsec = 1'000'000;
constexpr std::uint64_t kTimingRetryUsec = 50'000;
// How long a command waits for the server's answer before it goes on without.
constexpr std::uint64_t kAnswerTimeoutUsec = 200'000;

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

void forget(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// An RAII hold of a threaded main loop's lock.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

Error PulseOutput::open(const WaveFormat& format, Feed feed, LostNotice lost, void* user,
                        std::unique_ptr<AudioOutput>& result)
{
    std::unique_ptr<PulseOutput> output(new PulseOutput(format, feed, lost, user));
    if (!output->connect())
        return Error::OutputUnavailable;
    result = std::move(output);
    return Error::None;
}

bool PulseOutput::connect()
{
    pa_sample_spec spec {};
    spec.format = pulseFormat(m_format.layout);
    spec.rate = static_cast<std::uint32_t>(m_format.sampleRate);
    spec.channels = static_cast<std::uint8_t>(std::clamp(m_format.channels, 0, 255));
    // A format the server cannot take is left to SDL, which converts.
    if (m_format.channels > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec))
        return false;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    pa_threaded_mainloop_set_name(m_loop, "sonetta-sound");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Sonetta");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseOutput::onContextState, this);
    // A player does not start a sound server of its own where none runs.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;

    LoopLock guard(m_loop);
    const auto contextSettled = [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitLocked(contextSettled, kConnectTimeoutUsec) || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return false;

    // The channel order of waveform files.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    m_stream = pa_stream_new(m_context, "Playback", &spec, &map);
    if (!m_stream)
        return false;
    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWritable, this);

    pa_buffer_attr attr {};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kServerBufferUsec, &spec));
    // The server sizes the sink's own latency from what a stream leaves it
    // (about tlength - 2 * minreq): a quarter keeps the sound card's buffer
    // long too, so neither the server nor the card wakes often for us.
    attr.minreq = attr.tlength / 4;
    attr.prebuf = 0; // started and stopped by corking only
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags
        = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return false;
    const auto streamSettled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    return waitLocked(streamSettled, kConnectTimeoutUsec) && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        LoopLock guard(m_loop);
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
}

// Waits on the loop's signal until `ready`, or until the time is up. Needs the lock.
template <typename Ready>
bool PulseOutput::waitLocked(Ready ready, std::uint64_t timeoutUsec)
{
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rang = false;
    } alarm {m_loop};
    const auto ring = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* a = static_cast<Alarm*>(data);
        a->rang = true;
        pa_threaded_mainloop_signal(a->loop, 0);
    };
    pa_time_event* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + timeoutUsec, ring, &alarm);
    while (!ready() && !alarm.rang)
        pa_threaded_mainloop_wait(m_loop);
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return ready();
}

// From the loop's thread, with the lock held.
void PulseOutput::markLost()
{
    // A paused output belongs to nobody who should hear of it (it may be kept
    // for a device that is gone); its next play sees lost() instead.
    if (!m_lost.exchange(true) && !m_paused)
        noticeLost();
}

void PulseOutput::onContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        output->markLost();
    pa_threaded_mainloop_signal(output->m_loop, 0);
}

void PulseOutput::onStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->markLost();
    pa_threaded_mainloop_signal(output->m_loop, 0);
}

void PulseOutput::onWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->writeLocked(); }

// Writes as much as the server will take and the feed has. Needs the lock.
void PulseOutput::writeLocked()
{
    if (m_paused || m_lost.load() || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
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
    LoopLock guard(m_loop);
    writeLocked();
}

void PulseOutput::setPaused(bool paused)
{
    LoopLock guard(m_loop);
    if (paused == m_paused)
        return;
    if (paused) {
        // Taken before the cork, while the stream's clock still runs as heard,
        // from a fresh answer: the place kept is where the sound stopped.
        refreshTimingLocked();
        m_heldHeard = heardLocked();
        m_paused = true;
        forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    } else {
        m_paused = false;
        writeLocked();
        // The play time runs on from the server's first answer after the uncork.
        const auto uncorked = [](pa_stream*, int, void* self) { static_cast<PulseOutput*>(self)->requestTimingLocked(); };
        forget(pa_stream_cork(m_stream, 0, uncorked, this));
    }
}

void PulseOutput::discard()
{
    LoopLock guard(m_loop);
    // Silenced without asking the server where the sound stopped: the place is
    // dropped with the rest.
    if (!m_paused) {
        m_paused = true;
        forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    }
    resetCounts();
    m_heldHeard = 0;
    m_lastHeard = 0;
    // The next sample fed goes where the stream's play point is now; the server
    // tells where that is, in its answer to a timing request after the flush.
    forget(pa_stream_flush(m_stream, nullptr, nullptr));
    if (pa_operation* request = pa_stream_update_timing_info(m_stream, &PulseOutput::onTimingAfterDiscard, this)) {
        ++m_originPending;
        m_timingAskedUsec = pa_rtclock_now();
        pa_operation_unref(request);
    }
}

void PulseOutput::onTimingAfterDiscard(pa_stream* stream, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    // Answers come in the order asked: only the latest discard's sets the origin.
    if (--output->m_originPending > 0 || !success)
        return;
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info && !info->read_index_corrupt)
        output->m_originUsec = pa_bytes_to_usec(static_cast<std::uint64_t>(std::max<std::int64_t>(0, info->read_index)),
                                                pa_stream_get_sample_spec(stream));
}

void PulseOutput::refreshTimingLocked()
{
    const auto answered = [](pa_stream*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
    };
    pa_operation* request = pa_stream_update_timing_info(m_stream, answered, this);
    if (!request)
        return;
    m_timingAskedUsec = pa_rtclock_now();
    waitLocked([request] { return pa_operation_get_state(request) != PA_OPERATION_RUNNING; }, kAnswerTimeoutUsec);
    pa_operation_unref(request);
}

void PulseOutput::requestTimingLocked() const
{
    m_timingAskedUsec = pa_rtclock_now();
    forget(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
}

std::int64_t PulseOutput::heardLocked() const
{
    if (m_paused)
        return m_heldHeard;
    // An answer from before the sound started does not carry the time on.
    const pa_timing_info* info = pa_stream_get_timing_info(m_stream);
    const std::uint64_t age = pa_rtclock_now() - m_timingAskedUsec;
    if (age > kTimingAgeUsec || (age > kTimingRetryUsec && info && !info->playing))
        requestTimingLocked();
    pa_usec_t now = 0;
    if (m_originPending > 0 || pa_stream_get_time(m_stream, &now) < 0)
        return m_lastHeard;
    const std::int64_t frames
        = now <= m_originUsec
              ? 0
              : static_cast<std::int64_t>((now - m_originUsec) * static_cast<std::uint64_t>(m_format.sampleRate)
                                          / PA_USEC_PER_SEC);
    m_lastHeard = std::min(frames, fedFrames());
    return m_lastHeard;
}

std::int64_t PulseOutput::heardFrames() const
{
    LoopLock guard(m_loop);
    return heardLocked();
}

bool PulseOutput::lost() const { return m_lost.load(); }

} // namespace mci
