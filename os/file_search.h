#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// The directory and the name with a '/' between them, unless the directory is
// empty or already ends in '/'.
std::string joinPath(std::string_view directory, std::string_view name);

// True when something of that name exists and is not a directory (a symbolic
// link counts by what it points to).
bool isNonDirectoryEntry(const std::string& path);

// Looks for the name as given (relative to the current directory when it is
// relative), then in each directory of the list in order; empty directories are
// skipped and directories never count as found. Returns the name under which
// the entry was found (the bare name, or the joined path), or empty text.
std::string findFile(std::string_view name, const std::vector<std::string>& directories);

} // namespace os
