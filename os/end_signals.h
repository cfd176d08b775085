#pragma once

namespace os {

// The signals that ask a program to end (SIGTERM, as at log-out; SIGINT, as
// Ctrl+C in a terminal; SIGHUP, as the terminal going away), caught from now on
// by a handler that writes one byte to a pipe and does nothing else. Returns
// the pipe's read end, which is readable once such a signal has come (read it
// with drainEndSignals), or -1 when no pipe could be made: the signals then end
// the process as they would have. Call it once. Whichever thread takes the
// signal, the byte is written all the same.
int catchEndSignals();

// Reads what the signals wrote, without waiting.
void drainEndSignals(int fd);

} // namespace os
