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

// Runs `body` in a child process, which body ends by calling killSelf() at the
// point where it is to die, as a writer killed half-way: nothing it opened is
// ever closed or cleaned up by the program. True when the child was killed so.
bool runUntilKilled(const std::function<void()>& body);
[[noreturn]] void killSelf();

} // namespace testing_support
