/*
 * Runs a FileWriter through open, reserve, write and commit; the first failure skips the rest and
 * leaves cleanup to the writer's destructor.
 */
#include "os/file_replace.h"

#include "os/file.h"
#include "os/file_write.h"

#include <optional>

namespace os {

bool replaceFile(const std::string& path, std::string_view bytes)
{
    std::optional<FileWriter> writer = FileWriter::open(path, Sharing::Ignored);
    return writer && writer->reserve(static_cast<std::int64_t>(bytes.size()))
           && writer->write(bytes.data(), bytes.size()) && writer->commit() == FileWriter::Commit::Done;
}

} // namespace os
