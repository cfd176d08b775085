/*
 * Collects a regular file's bytes through openForReading, ignoring locks. The status stays Failed
 * until a read reports the end, so an error midway returns Failed and no bytes.
 */
#include "os/file_read.h"

#include "os/file.h"

#include <cerrno>
#include <optional>

namespace os {

FileRead readWholeFile(const std::string& path)
{
    FileRead result;
    int error = 0;
    std::optional<File> file = openForReading(path, Sharing::Ignored, &error);
    if (!file) {
        result.status = error == ENOENT ? FileRead::Missing : FileRead::Failed;
        return result;
    }
    // The size only spares reallocations; the loop decides where the file ends, even if it grows
    // meanwhile.
    if (const std::optional<std::int64_t> size = file->size(); size && *size > 0)
        result.bytes.reserve(static_cast<std::size_t>(*size));
    char buffer[65536];
    for (;;) {
        const std::optional<std::size_t> got = file->read(buffer, sizeof buffer);
        if (!got) {
            result.bytes.clear();
            return result;
        }
        if (*got == 0)
            break;
        result.bytes.append(buffer, *got);
    }
    result.status = FileRead::Read;
    return result;
}

} // namespace os
