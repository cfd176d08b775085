/*
 * Finds a file by testing candidate paths in order with stat; the first that exists and is no
 * directory wins.
 */
#include "os/file_search.h"

#include <sys/stat.h>

namespace os {

std::string joinPath(std::string_view directory, std::string_view name)
{
    std::string path(directory);
    // An empty directory gets no slash, which would turn a relative name into one under the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool isNonDirectoryEntry(const std::string& path)
{
    struct stat st {};
    // Any stat failure counts as not found, so the search goes on.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string findFile(std::string_view name, const std::vector<std::string>& directories)
{
    if (name.empty())
        return {};
    std::string bare(name);
    if (isNonDirectoryEntry(bare))
        return bare;
    for (const std::string& directory : directories) {
        if (directory.empty())
            continue;
        std::string candidate = joinPath(directory, name);
        if (isNonDirectoryEntry(candidate))
            return candidate;
    }
    return {};
}

} // namespace os
