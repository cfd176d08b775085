#pragma once

#include "mci/errors.h"
#include "mci/sound_file.h"

#include <SDL.h>

namespace mci {

// The sound output for one play: SDL's audio subsystem and one opened device,
// held only while playing or paused so that other programs can have the output
// the rest of the time. Opened paused; start() lets the callback run.
class AudioOutput {
public:
    using Callback = void (*)(void* user, Uint8* stream, int bytes);

    AudioOutput() = default;
    ~AudioOutput() { close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Asks for the file's own format; SDL converts behind the callback when the
    // output wants another, so the callback always sees the file's layout.
    Error open(const WaveFormat& format, int bufferFrames, Callback callback, void* user);
    void close();

    void setPaused(bool paused);
    // The output went away under us (a sound server that stopped, a device unplugged).
    bool lost() const;
    int bufferFrames() const { return m_spec.samples; }
    Uint8 silence() const { return m_spec.silence; }

private:
    bool m_subsystem = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_spec {};
};

} // namespace mci
