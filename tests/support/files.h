#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace testing_support {

// The whole content of a file as bytes (empty when it cannot be read).
std::string readBytes(const std::filesystem::path& path);
// Writes exactly these bytes, replacing the file.
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, to see that nothing was left behind.
std::set<std::string> entriesOf(const std::filesystem::path& folder);
// The temporary files of unfinished writes in a folder: the names that the
// program's file writer gives them (".NAME.sonetta-XXXXXX").
std::set<std::string> temporariesIn(const std::filesystem::path& folder);

// Runs `begin` in a child process that is then killed at once, as a writer that
// dies half-way: nothing it opened is ever closed or cleaned up by the program.
// True when the child got through `begin` and was killed.
bool runThenKill(const std::function<void()>& begin);

} // namespace testing_support
