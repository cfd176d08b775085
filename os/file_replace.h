#pragma once

#include <string>
#include <string_view>

namespace os {

// Replaces the file's content with the bytes through FileWriter (os/file_write.h),
// which keeps what the file is: a new file is made with 0666 less the umask, an
// existing one keeps its owner, mode, links and attributes, a symbolic link
// stays a link. False on failure; a failure that the reservation of the space
// finds (a full disk) leaves the old file as it was.
bool replaceFile(const std::string& path, std::string_view bytes);

} // namespace os
