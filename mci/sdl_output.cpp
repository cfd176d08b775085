#include "mci/sdl_output.h"

#include "mci/time_units.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace mci {
namespace {

// SDL is loaded on the first play that needs it, not with the program: where
// the sound server takes the sound directly it is never needed, and loading it
// (with the display and input libraries it brings) costs every start.
struct SdlLibrary {
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_SetHintWithPriority) setHintWithPriority = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_EventState) eventState = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_GetAudioDeviceStatus) getAudioDeviceStatus = nullptr;
    // Optional (SDL 2.0.16 on): frees what SDL keeps for the calling thread.
    decltype(&SDL_TLSCleanup) tlsCleanup = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library cannot be loaded. Never unloaded: SDL may keep threads.
const SdlLibrary* sdl()
{
    static const SdlLibrary* const library = []() -> const SdlLibrary* {
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static SdlLibrary l;
        const bool complete = bind(handle, "SDL_SetHint", l.setHint)
                              && bind(handle, "SDL_SetHintWithPriority", l.setHintWithPriority)
                              && bind(handle, "SDL_InitSubSystem", l.initSubSystem)
                              && bind(handle, "SDL_QuitSubSystem", l.quitSubSystem)
                              && bind(handle, "SDL_EventState", l.eventState)
                              && bind(handle, "SDL_OpenAudioDevice", l.openAudioDevice)
                              && bind(handle, "SDL_CloseAudioDevice", l.closeAudioDevice)
                              && bind(handle, "SDL_PauseAudioDevice", l.pauseAudioDevice)
                              && bind(handle, "SDL_GetAudioDeviceStatus", l.getAudioDeviceStatus);
        bind(handle, "SDL_TLSCleanup", l.tlsCleanup);
        return complete ? &l : nullptr;
    }();
    return library;
}

// SDL's subsystem counting and device table are not safe to change from two
// threads at once, and outputs are opened by the commanding thread and closed
// by the releaser's.
std::mutex& sdlMutex()
{
    static std::mutex mutex;
    return mutex;
}

SDL_AudioFormat sdlFormat(SampleLayout layout)
{
    switch (layout) {
    case SampleLayout::U8: return AUDIO_U8;
    case SampleLayout::S16: return AUDIO_S16SYS;
    case SampleLayout::S32: return AUDIO_S32SYS;
    case SampleLayout::F32: return AUDIO_F32SYS;
    }
    return AUDIO_S16SYS;
}

// Scales `bytes` of samples in the given layout by `gain` (0 to 1), in place.
void scale(Uint8* data, std::size_t bytes, SampleLayout layout, float gain)
{
    const auto each = [&](auto sample, auto apply) {
        using T = decltype(sample);
        for (std::size_t at = 0; at + sizeof(T) <= bytes; at += sizeof(T)) {
            T value;
            std::memcpy(&value, data + at, sizeof(T));
            value = apply(value);
            std::memcpy(data + at, &value, sizeof(T));
        }
    };
    switch (layout) {
    case SampleLayout::U8:
        // Unsigned: silence is the middle value.
        each(Uint8 {}, [gain](Uint8 v) { return static_cast<Uint8>(std::lround(128 + (v - 128) * gain)); });
        break;
    case SampleLayout::S16:
        each(Sint16 {}, [gain](Sint16 v) { return static_cast<Sint16>(std::lround(v * gain)); });
        break;
    case SampleLayout::S32:
        each(Sint32 {}, [gain](Sint32 v) { return static_cast<Sint32>(std::llround(v * static_cast<double>(gain))); });
        break;
    case SampleLayout::F32:
        each(float {}, [gain](float v) { return v * gain; });
        break;
    }
}

} // namespace

void SdlOutput::HandOverClock::publish(std::int64_t before, std::int64_t last, std::int64_t stampNs)
{
    // The odd count marks a change in progress; the read-modify-write keeps
    // the stores below from moving ahead of it.
    const std::uint32_t seq = m_seq.fetch_add(1, std::memory_order_acq_rel);
    m_before.store(before, std::memory_order_relaxed);
    m_last.store(last, std::memory_order_relaxed);
    m_stamp.store(stampNs, std::memory_order_relaxed);
    m_seq.store(seq + 2, std::memory_order_release);
}

SdlOutput::HandOverClock::Snapshot SdlOutput::HandOverClock::read() const
{
    for (;;) {
        const std::uint32_t seq = m_seq.load(std::memory_order_acquire);
        if (seq & 1u)
            continue;
        Snapshot s {m_before.load(std::memory_order_acquire), m_last.load(std::memory_order_acquire),
                    m_stamp.load(std::memory_order_acquire)};
        if (m_seq.load(std::memory_order_relaxed) == seq)
            return s;
    }
}

bool SdlOutput::takes(const WaveFormat& format)
{
    return format.sampleRate > 0 && format.channels > 0 && format.channels <= 255;
}

// FIXME: the play's deadline is not kept here: SDL's driver opens its device
// on the calling thread for as long as that takes.
Error SdlOutput::open(const OutputRequest& request, Clock::time_point, std::unique_ptr<AudioOutput>& result)
{
    const SdlLibrary* const api = sdl();
    if (!api)
        return Error::OutputUnavailable;
    // A play may open its output on a short-lived thread of its own: what SDL
    // keeps for the thread (its error text) would be lost with it, so it is
    // given back before the open returns, after the failed output's own calls.
    struct ThreadDataBack {
        const SdlLibrary* api;
        ~ThreadDataBack()
        {
            if (api->tlsCleanup)
                api->tlsCleanup();
        }
    } threadDataBack {api};
    const WaveFormat& format = request.format;
    std::unique_ptr<SdlOutput> output(new SdlOutput(format, request.feed, request.lost, request.user));
    output->setVolume(request.volume);
    std::lock_guard guard(sdlMutex());
    // Starting the audio subsystem starts SDL's event subsystem too, which would
    // take over SIGINT and SIGTERM from the program unless told not to.
    api->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The names the sound server's output gives its stream, for SDL's drivers
    // that pass them on; what the user set in the environment wins.
    api->setHintWithPriority(SDL_HINT_APP_NAME, "Sonetta", SDL_HINT_DEFAULT);
    api->setHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Sonetta", SDL_HINT_DEFAULT);
    api->setHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music", SDL_HINT_DEFAULT);
    api->setHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME,
                             request.mediaName.empty() ? "Sonetta" : request.mediaName.c_str(), SDL_HINT_DEFAULT);
    // The subsystem is started here, not once per process, so that the output
    // (and SDL_AUDIODRIVER) is looked at afresh by every play that opens one.
    if (api->initSubSystem(SDL_INIT_AUDIO) != 0)
        return Error::OutputUnavailable;
    output->m_subsystem = true;
    // Nobody reads SDL's event queue: keep device hot-plug events out of it.
    api->eventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
    api->eventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);

    // The file's own format: SDL converts behind the callback when the output
    // wants another, so the callback always sees the file's layout.
    SDL_AudioSpec want {};
    want.freq = format.sampleRate;
    want.format = sdlFormat(format.layout);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = static_cast<Uint16>(request.bufferFrames);
    want.callback = &SdlOutput::callback;
    want.userdata = output.get();
    output->m_device = api->openAudioDevice(nullptr, 0, &want, &output->m_spec, 0);
    if (output->m_device == 0)
        return Error::OutputUnavailable; // the destructor quits the subsystem
    result = std::move(output);
    return Error::None;
}

SdlOutput::~SdlOutput()
{
    if (!m_subsystem)
        return;
    std::lock_guard guard(sdlMutex());
    if (m_device != 0)
        sdl()->closeAudioDevice(m_device); // waits for the output to drain
    sdl()->quitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::callback(void* self, Uint8* stream, int bytes)
{
    auto* output = static_cast<SdlOutput*>(self);
    const std::int64_t before = output->fedFrames();
    const std::size_t got = output->pull(stream, static_cast<std::size_t>(bytes));
    const float gain = output->m_gain.load(std::memory_order_relaxed);
    if (gain < 1.0f)
        scale(stream, got, output->m_format.layout, gain);
    if (got < static_cast<std::size_t>(bytes))
        std::memset(stream + got, output->m_spec.silence, static_cast<std::size_t>(bytes) - got);
    if (got > 0)
        output->m_clock.publish(before, static_cast<std::int64_t>(got) / output->m_frameBytes, steadyNowNs());
}

void SdlOutput::setPaused(bool paused)
{
    // SDL holds its device lock while the callback runs, so once this returns
    // the callback has finished and does not run again until unpaused.
    sdl()->pauseAudioDevice(m_device, paused ? 1 : 0);
    m_paused.store(paused, std::memory_order_release);
}

void SdlOutput::setVolume(double volume)
{
    // The sound server's scale, on which the mixers show a volume: the amplitude
    // goes with its cube, so that 0.5 sounds the same through either output.
    // No amplification: a gain above 1 would clip.
    const double level = std::clamp(volume, 0.0, 1.0);
    m_gain.store(static_cast<float>(level * level * level), std::memory_order_relaxed);
}

void SdlOutput::discard()
{
    // SDL has nothing to flush: a paused device keeps at most what it is
    // playing out already.
    setPaused(true);
    resetCounts();
    m_clock.reset();
}

std::int64_t SdlOutput::heardFrames() const
{
    // A pause lets the output play out what it was handed.
    if (m_paused.load(std::memory_order_acquire))
        return fedFrames();
    const HandOverClock::Snapshot s = m_clock.read();
    if (s.stampNs == 0)
        return 0;
    const std::int64_t elapsedNs = steadyNowNs() - s.stampNs;
    if (elapsedNs >= 10'000'000'000LL)
        return s.before + s.last;
    const std::int64_t played = elapsedNs * m_format.sampleRate / 1'000'000'000LL;
    return s.before + std::clamp<std::int64_t>(played, 0, s.last);
}

bool SdlOutput::lost() const { return sdl()->getAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED; }

} // namespace mci
