#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testing_support {

// Starts `argv` (found on PATH) as a server of the test's own. The server goes
// with the test process however that ends (a sanitizer's report, a timeout, a
// kill), so none is left behind. `closeInChild` is a descriptor the child must
// not keep (the reading end of a pipe it reports on); `environment` is set in
// the child only. Returns the child's pid, or -1 where it could not be made.
pid_t startServer(const std::vector<std::string>& argv, int closeInChild = -1,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});

// Reads from `fd` until a newline, for `limit` at most: the line without its
// newline, or nullopt where none came (the writer ended, or took too long).
std::optional<std::string> readLineWithin(int fd, std::chrono::milliseconds limit);

// Ends a child process that the test started (a server of its own): asks it to
// end with SIGTERM, gives it a few seconds, then kills it. Always reaps it.
void endChild(pid_t pid);

} // namespace testing_support
