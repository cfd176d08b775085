#pragma once

#include <string>

namespace mci {

// What a device command returns: zero for success, otherwise the reason it was
// refused or failed. The values are stable; the component shows them as Error.
enum class Error : int {
    None = 0,
    NoFileName,
    FileNotFound,
    IsDirectory,
    NotRegularFile,
    AccessDenied,
    EmptyFile,
    NotWaveform,
    DamagedFile,
    UnsupportedFormat,
    ReadFailed,
    OutputUnavailable,
    OutputLost,
    NotOpen,
    OutOfRange,
    NotPaused,
    StartFailed,
    FileEndedEarly,
};

// One short sentence for every code (without a closing full stop: the error box
// adds one), and "Unknown error code" for a number that is no code.
std::string errorText(int code);
inline std::string errorText(Error error) { return errorText(static_cast<int>(error)); }

} // namespace mci
