#pragma once

#include "vcl/file_stream.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

constexpr unsigned kReadExclusive = fmOpenRead | fmShareExclusive;
constexpr unsigned kCreateExclusive = fmCreate | fmShareExclusive;

// The copy as the player's Save As makes it: the source held without sharing,
// the target's space claimed, one buffer of at most 61440 bytes, every chunk
// read and written in full, then the commit. Returns the chunk sizes.
inline std::vector<std::int64_t> copyFile(const std::string& source, const std::string& target,
                                          unsigned targetMode = kCreateExclusive)
{
    TFileStream in(source, kReadExclusive);
    TFileStream out(target, targetMode);
    std::int64_t remaining = in.Size();
    out.Reserve(remaining);
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(remaining, 61440)));
    std::vector<std::int64_t> chunks;
    while (remaining > 0) {
        const std::int64_t chunk = std::min<std::int64_t>(remaining, std::ssize(buffer));
        in.ReadBuffer(buffer.data(), chunk);
        out.WriteBuffer(buffer.data(), chunk);
        chunks.push_back(chunk);
        remaining -= chunk;
    }
    out.Commit();
    return chunks;
}

} // namespace testing_support
