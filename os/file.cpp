#include "os/file.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The biggest request handed to one read or write call; the kernel moves at most
// about 2 GiB per call anyway.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
// The kernel's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinks = 40;
// How often an open looks at the path again when a link took the name of the
// file it found there, in the moment between the look and the open.
constexpr int kOpenTries = 8;

bool flockRetrying(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Puts the names of a path before the ones still to be walked; empty names
// (doubled slashes) and "." change nothing.
void prependNames(std::deque<std::string>& pending, std::string_view path)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, slash - at);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        at = slash + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// In a sticky folder that everyone may write, anyone can plant a link under a
// name that someone else is about to use; only the user's own links and the
// folder owner's are trusted there.
bool mayFollow(const struct stat& folder, const struct stat& link)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

} // namespace

std::optional<LinkFreePath> followLinks(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    // The walk so far: a path that holds no link, so that every look below at a
    // name in it is a look at that name itself, whatever the kernel would follow.
    std::string done = path.front() == '/' ? "/" : "";
    std::deque<std::string> pending;
    prependNames(pending, path);
    LinkFreePath result;
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (name == "..") {
            // The walk holds no link, so the folder above is the one on the disk.
            const std::size_t slash = done.find_last_of('/');
            const std::string_view tail = slash == std::string::npos ? done : std::string_view(done).substr(slash + 1);
            if (done.empty() || tail == "..")
                done = joined(done, "..");
            else if (done != "/")
                done = slash == std::string::npos ? "" : done.substr(0, std::max<std::size_t>(slash, 1));
            continue;
        }
        const std::string next = joined(done, name);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT && last) {
                done = next;
                break;
            }
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!last && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return std::nullopt;
            }
            done = next;
            continue;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return std::nullopt;
        }
        struct stat folder {};
        if (::stat(done.empty() ? "." : done.c_str(), &folder) != 0)
            return std::nullopt;
        if (!mayFollow(folder, st)) {
            errno = EACCES;
            return std::nullopt;
        }
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
            errno = ENOENT;
            return std::nullopt;
        }
        const std::string_view to(target.data(), static_cast<std::size_t>(length));
        if (last)
            result.throughLink = true;
        if (to.front() == '/')
            done.assign(1, '/');
        prependNames(pending, to);
    }
    result.path = done.empty() ? "." : done;
    if (path.back() == '/' && result.path.back() != '/')
        result.path += '/';
    return result;
}

int openRetrying(int folder, const char* path, int flags, unsigned mode)
{
    int fd;
    do
        fd = ::openat(folder, path, flags, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

File::~File() { close(); }

File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<FileId> File::id() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::int64_t> File::size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return st.st_size;
}

std::optional<std::int64_t> File::position() const
{
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0)
        return std::nullopt;
    return position;
}

bool File::seek(std::int64_t offset)
{
    return offset >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::size_t> File::read(void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, std::min(count, kMaxChunk));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::nullopt;
    }
}

bool File::readAll(void* buffer, std::size_t count)
{
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::read(m_fd, at, std::min(count, kMaxChunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool File::writeAllAt(const void* buffer, std::size_t count, std::int64_t offset)
{
    const auto* at = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::pwrite(m_fd, at, std::min(count, kMaxChunk), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        offset += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

bool File::sync()
{
    int rc;
    do
        rc = ::fsync(m_fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::close()
{
    if (m_fd < 0)
        return true;
    const int result = ::close(std::exchange(m_fd, -1));
    // After EINTR Linux has closed the descriptor all the same.
    return result == 0 || errno == EINTR;
}

bool applySharing(const File& file, Sharing sharing)
{
    switch (sharing) {
    case Sharing::Ignored:
        return true;
    case Sharing::Exclusive:
        return flockRetrying(file.descriptor(), LOCK_EX) || errno != EWOULDBLOCK;
    case Sharing::Shared:
        // A shared lock that is granted at once means nobody holds the file
        // exclusively; it is dropped again, as a shared open holds nothing.
        if (flockRetrying(file.descriptor(), LOCK_SH)) {
            ::flock(file.descriptor(), LOCK_UN);
            return true;
        }
        return errno != EWOULDBLOCK;
    }
    return false;
}

std::optional<File> openForReading(const std::string& path, Sharing sharing, int* error)
{
    const auto fail = [error](int reason) -> std::optional<File> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    int fd = -1;
    for (int tries = 1; fd < 0; ++tries) {
        const std::optional<LinkFreePath> where = followLinks(path);
        if (!where)
            return fail(errno);
        // The links have been followed above; one that takes the name now is
        // not followed unlooked.
        do
            fd = ::open(where->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && (errno != ELOOP || tries == kOpenTries))
            return fail(errno);
    }
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // O_NONBLOCK only kept the open from waiting; reads of a regular file ignore
    // it, but it is cleared so that nothing later depends on that.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);
    if (!applySharing(file, sharing))
        return fail(EBUSY);
    return file;
}

} // namespace os
