#pragma once

#include <stdexcept>
#include <string>

// The exception classes that the application code catches or lets reach the
// default exception handler. Every one carries its message, shown in the error box.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// The media device refused an operation ("No MCI device open", a failed open).
class EMCIDeviceError : public Exception {
    using Exception::Exception;
};

// The settings file could not be written ("Unable to write to %s").
class EIniFileException : public Exception {
    using Exception::Exception;
};

// File stream failures.
class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};

// The silent exception: it ends the handler it leaves, as any exception does,
// but no error box tells of it, since the user asked for it (a Cancel).
class EAbort : public Exception {
    using Exception::Exception;
};
