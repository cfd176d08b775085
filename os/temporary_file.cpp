#include "os/temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// Long names are cut so that the temporary name still fits the file system's
// limit of 255 bytes.
constexpr std::size_t kMaxTemporaryBase = 200;
constexpr std::string_view kTemporaryTag = ".sonetta-";
constexpr std::size_t kTemporaryRandom = 6;

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kTemporaryRandom || !name.starts_with(prefix))
        return false;
    name.remove_prefix(prefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

std::string randomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTemporaryRandom] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (very early in a boot): the clock still differs per try.
        auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                    ^ (static_cast<std::uint64_t>(::getpid()) << 32);
        for (auto& b : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

// Whether the name in the folder still stands for the open file.
bool sameEntry(int folder, const std::string& name, const File& file)
{
    struct stat named {};
    const std::optional<FileId> id = file.id();
    return id && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && FileId{static_cast<std::uint64_t>(named.st_dev), static_cast<std::uint64_t>(named.st_ino)} == *id;
}

} // namespace

std::string temporaryPrefix(const std::string& targetName)
{
    return "." + targetName.substr(0, kMaxTemporaryBase) + std::string(kTemporaryTag);
}

// A live writer holds its file's lock from the moment it made it, so a lock
// that is granted at once means nobody will finish that file any more.
void removeLeftovers(int folder, const std::string& prefix)
{
    const int listing = openRetrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name, prefix))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    for (const std::string& name : candidates) {
        File file(openRetrying(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!file.valid() || ::fstat(file.descriptor(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
            || st.st_uid != ::geteuid())
            continue;
        if (::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (sameEntry(folder, name, file))
            ::unlinkat(folder, name.c_str(), 0);
    }
}

std::optional<File> createTemporary(int folder, const std::string& prefix, unsigned mode, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + randomSuffix();
        File file(openRetrying(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid()) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        // Another write of the same target may have found the file in the
        // moment before the lock; it then removes it, and this try starts anew.
        if (::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        if (!sameEntry(folder, name, file))
            continue;
        return file;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace os
