#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

// The whole content of a file as bytes (empty when it cannot be read).
std::string readBytes(const std::filesystem::path& path);
// Writes exactly these bytes, replacing the file.
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, to see that nothing was left behind.
std::set<std::string> entriesOf(const std::filesystem::path& folder);

} // namespace testing_support
