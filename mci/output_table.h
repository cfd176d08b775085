#pragma once

#include "mci/audio_output.h"

#include <memory>

namespace mci {

// The outputs this layer can open, tried in order: the sound server first
// (PulseAudio, or PipeWire speaking its protocol), then SDL2, which finds
// whatever else the system has. SONETTA_AUDIO_OUTPUT, when set, names the one
// output to use ("pulse" or "sdl"; any other value is reported once on
// standard error and tried as unset); SDL_AUDIODRIVER means only what SDL makes
// of it, once SDL is chosen.
//
// A sound server is waited for until `deadline` at most, so that a server that
// hangs makes a play fail soon instead of holding the commanding thread. One
// that has not answered by then is not a reason to try SDL, whose own
// PulseAudio driver would wait for it without limit: the next output is tried
// only where no server answers at all (or where the server cannot take the
// format).
//
// Returns Error::None with the output in `result`; or OutputUnavailable with a
// connection still under way in `result`, which may come ready later (see
// AudioOutput::awaitReady) and is the caller's to keep or release; or an error
// with `result` empty.
Error openOutput(const OutputRequest& request, AudioOutput::Clock::time_point deadline,
                 std::unique_ptr<AudioOutput>& result);

// Starts, without waiting for it, what the first open will need (the connection
// to the sound server), for the outputs that the environment lets a play use.
void prepareOutputs();

} // namespace mci
