#include "mci/audio_output.h"

#include <mutex>

namespace mci {
namespace {

// SDL's subsystem counting and device list are not safe to change from two
// threads at once, and an output is released by whichever thread ends the play.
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

} // namespace

Error AudioOutput::open(const WaveFormat& format, int bufferFrames, Callback callback, void* user)
{
    close();
    std::lock_guard guard(sdlMutex());
    // Starting the audio subsystem starts SDL's event subsystem too, which would
    // take over SIGINT and SIGTERM from the program unless told not to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Sonetta", SDL_HINT_DEFAULT);
    // The subsystem is started here, not once per process, so that the output
    // (and SDL_AUDIODRIVER) is looked at afresh by every play.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Error::OutputUnavailable;
    m_subsystem = true;
    // Nobody reads SDL's event queue: keep device hot-plug events out of it.
    SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
    SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);

    SDL_AudioSpec want {};
    want.freq = format.sampleRate;
    want.format = sdlFormat(format.layout);
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = callback;
    want.userdata = user;
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_spec, 0);
    if (m_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
        return Error::OutputUnavailable;
    }
    return Error::None;
}

void AudioOutput::close()
{
    if (!m_subsystem)
        return;
    std::lock_guard guard(sdlMutex());
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device); // waits for a running callback to return
    m_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
    m_spec = {};
}

void AudioOutput::setPaused(bool paused)
{
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
}

bool AudioOutput::lost() const
{
    return m_device == 0 || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
}

} // namespace mci
