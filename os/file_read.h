#pragma once

#include <string>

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

} // namespace os
