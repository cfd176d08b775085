#pragma once

#include <string>
#include <string_view>

namespace os {

// What reading a whole file gave.
struct FileRead {
    enum Status { Read, Missing, Failed };
    Status status = Failed;
    std::string bytes;
};

// Reads the whole of a regular file. Missing when nothing of that name exists;
// Failed when it exists but is no regular file (a FIFO is refused without
// waiting for a writer) or cannot be read.
FileRead readWholeFile(const std::string& path);

// Replaces the file's content with the bytes through FileWriter (os/file_write.h),
// which keeps what the file is: a new file is made with 0666 less the umask, an
// existing one keeps its owner, mode, links and attributes, a symbolic link
// stays a link. False on failure; a failure that the reservation of the space
// finds (a full disk) leaves the old file as it was.
bool replaceFile(const std::string& path, std::string_view bytes);

} // namespace os
