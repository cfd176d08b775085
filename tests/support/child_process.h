#pragma once

#include <sys/types.h>

namespace testing_support {

// Ends a child process that the test started (a server of its own): asks it to
// end with SIGTERM, gives it a few seconds, then kills it. Always reaps it.
void endChild(pid_t pid);

} // namespace testing_support
