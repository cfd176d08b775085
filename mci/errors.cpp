/*
 * Turns a command's numeric result into its sentence by a single switch, with a fallback for
 * numbers that are no code.
 */
#include "mci/errors.h"

namespace mci {

std::string errorText(int code)
{
    // Error has int as its fixed underlying type, so casting any int is well defined, even one
    // that names no code. Without a default label, a compiler can warn when a new code has no
    // sentence.
    switch (static_cast<Error>(code)) {
    case Error::None: return "The command was carried out";
    case Error::NoFileName: return "No file name was given";
    case Error::FileNotFound: return "The file does not exist";
    case Error::IsDirectory: return "The name is that of a folder, not a file";
    case Error::NotRegularFile: return "The name is not that of an ordinary file";
    case Error::AccessDenied: return "The file cannot be read: access is denied";
    case Error::EmptyFile: return "The file is empty";
    case Error::NotWaveform: return "The file is not a waveform audio file";
    case Error::DamagedFile: return "The waveform file is damaged or uses an encoding the device cannot read";
    case Error::UnsupportedFormat: return "The waveform file has a channel count or sample rate the device cannot play";
    case Error::ReadFailed: return "The file could not be read";
    case Error::OutputUnavailable: return "The sound output is in use or not available";
    case Error::OutputLost: return "The sound output was lost";
    case Error::NotOpen: return "No file is open in the device";
    case Error::OutOfRange: return "The position is outside the file";
    case Error::NotPaused: return "The device is not paused";
    case Error::StartFailed: return "The device could not start playing";
    // The reader reports this when a read gives no frames and the file has shrunk; a read error
    // gives ReadFailed instead.
    case Error::FileEndedEarly: return "The file ended early: it was cut short while it played";
    }
    // Reached by numbers outside the list, such as -1 or 18.
    return "Unknown error code";
}

} // namespace mci
