#pragma once

#include "support/environment.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

// Starts `argv` (found on PATH) as a server of the test's own. The server goes
// with the test process however that ends (a sanitizer's report, a timeout, a
// kill), so none is left behind. `closeInChild` is a descriptor the child must
// not keep (the reading end of a pipe it reports on). The child's environment
// is childEnvironment(settings). With a `log`, the child's standard output and
// error go to that file, so that a server that fails can say why. Returns the
// child's pid, or -1 where it could not be made.
pid_t startServer(const std::vector<std::string>& argv, int closeInChild = -1,
                  const std::vector<EnvironmentSetting>& settings = {}, const std::filesystem::path& log = {});

// The wait status of a child that has ended, which is reaped now; nullopt while
// it runs.
std::optional<int> endedChild(pid_t pid);

// Why a server the test started failed, for the failure message: how it ended
// (`status` from endedChild; nullopt where it still runs but did not answer)
// and the last lines of what it wrote to `log`.
std::string whyServerFailed(const std::string& name, std::optional<int> status, const std::filesystem::path& log);

// Reads from `fd` until a newline, for `limit` at most: the line without its
// newline, or nullopt where none came (the writer ended, or took too long).
std::optional<std::string> readLineWithin(int fd, std::chrono::milliseconds limit);

// Ends a child process that the test started (a server of its own): asks it to
// end with SIGTERM, gives it a few seconds, then kills it. Always reaps it.
void endChild(pid_t pid);

} // namespace testing_support
