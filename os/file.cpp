#include "os/file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// The biggest request handed to one read or write call; the kernel moves at most
// about 2 GiB per call anyway.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

bool flockRetrying(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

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
    if (path.empty())
        return fail(ENOENT);
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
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
