#pragma once

namespace os {

// Ends the process at once with the exit code: pending standard output is
// flushed, but no destructor, atexit handler or toolkit clean-up runs.
[[noreturn]] void exitNow(int code);

} // namespace os
