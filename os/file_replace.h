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
// Failed when it exists but is no regular file or cannot be read.
FileRead readWholeFile(const std::string& path);

// Replaces the file's content with the bytes, all or nothing: they are written to
// a temporary file in the same folder, flushed to the disk, and renamed over the
// file. An existing file keeps its permission bits (and its owner, where the
// process may set it); a new one is made with 0666 less the umask. A symbolic
// link is followed, so the file it points to is replaced. On failure the old
// file is untouched, no temporary file remains, and false is returned.
bool replaceFile(const std::string& path, std::string_view bytes);

} // namespace os
