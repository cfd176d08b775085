#include "vcl/file_stream.h"

#include "vcl/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The biggest request handed to one read or write call; the kernel moves at most
// about 2 GiB per call anyway.
constexpr std::int64_t kMaxChunk = std::int64_t{1} << 30;
// A staged copy starts the disk writes every this many bytes, so that Commit's
// sync waits for the last stretch only instead of the whole file.
constexpr std::int64_t kWriteBehind = std::int64_t{8} << 20;
// Long names leave room for the temporary file's prefix and suffix.
constexpr std::size_t kMaxStagedBase = 200;

// Closes a descriptor on every path unless it is released.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// O_NONBLOCK keeps open() from waiting on a FIFO; it is cleared again once the
// descriptor is known to be a regular file, where it means nothing anyway.
bool clearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool flockRetrying(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Takes the lock that tells cooperating programs the file is held. Only another
// holder counts as failure; a file system without flock support does not stop
// the stream, the registry below still guards it within this process.
bool lockExclusive(int fd)
{
    return flockRetrying(fd, LOCK_EX) || errno != EWOULDBLOCK;
}

// Another program holds the file exclusively.
bool lockedElsewhere(int fd)
{
    if (flockRetrying(fd, LOCK_SH)) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The lock an open takes, or for a shared open the check that nobody holds the
// file exclusively; false when another program holds it.
bool takeLock(int fd, bool exclusive)
{
    return exclusive ? lockExclusive(fd) : !lockedElsewhere(fd);
}

// Every stream of this process, by the file it holds: a file held exclusively
// admits no other stream, and a file held at all admits no exclusive one. The key
// is the file itself (device and inode), so another path or a link to the same
// file is recognised.
class OpenFiles {
public:
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    static OpenFiles& instance()
    {
        static OpenFiles files;
        return files;
    }

    bool conflicts(const Key& key, bool exclusive)
    {
        std::lock_guard lock(m_mutex);
        return conflictsLocked(key, exclusive);
    }

    // Registers the stream unless it conflicts; true when registered.
    bool add(const Key& key, bool exclusive)
    {
        std::lock_guard lock(m_mutex);
        if (conflictsLocked(key, exclusive))
            return false;
        Entry& entry = m_entries[key];
        ++entry.count;
        entry.exclusive = entry.exclusive || exclusive;
        return true;
    }

    void remove(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && --it->second.count == 0)
            m_entries.erase(it);
    }

private:
    struct Entry {
        int count = 0;
        bool exclusive = false;
    };

    bool conflictsLocked(const Key& key, bool exclusive) const
    {
        auto it = m_entries.find(key);
        return it != m_entries.end() && (exclusive || it->second.exclusive);
    }

    std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
};

OpenFiles::Key keyOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file creation mask, read without changing it.
mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // No /proc: the only way left is to set it and put it back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool syncFolder(const std::string& folder)
{
    Fd dir(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

[[noreturn]] void cannotOpen(const std::string& name)
{
    throw EFOpenError("Cannot open file " + name);
}

[[noreturn]] void cannotCreate(const std::string& name)
{
    throw EFCreateError("Cannot create file " + name);
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, unsigned Mode) : m_fileName(FileName)
{
    const bool create = (Mode & 0xFF00u) == fmCreate;
    const bool exclusive = (Mode & 0x00F0u) == fmShareExclusive;
    const bool staged = create && (Mode & fmStaged) != 0;

    if (create && staged)
        createStaged(exclusive);
    else if (create)
        createInPlace(exclusive);
    else
        openExisting(Mode & 3u, exclusive);
}

void TFileStream::openExisting(unsigned access, bool exclusive)
{
    const int accessFlags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
    Fd fd(openRetrying(m_fileName.c_str(), accessFlags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)
        || !clearNonBlocking(fd.get()) || !takeLock(fd.get(), exclusive)
        || !adopt(fd.release(), st.st_dev, st.st_ino, exclusive))
        cannotOpen(m_fileName);
}

void TFileStream::createInPlace(bool exclusive)
{
    // Not O_TRUNC: a file that may not be emptied (held by a stream of this
    // process or by another program) must be refused before it loses a byte.
    Fd fd(openRetrying(m_fileName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                       0666));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)
        || !clearNonBlocking(fd.get()) || !takeLock(fd.get(), exclusive)
        || OpenFiles::instance().conflicts(keyOf(st), exclusive))
        cannotCreate(m_fileName);
    int rc;
    do
        rc = ::ftruncate(fd.get(), 0);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 || !adopt(fd.release(), st.st_dev, st.st_ino, exclusive))
        cannotCreate(m_fileName);
}

void TFileStream::createStaged(bool exclusive)
{
    // A symbolic link stays a link: the finished file replaces what it points to.
    m_targetName = m_fileName;
    struct stat target {};
    const bool targetExists = ::stat(m_fileName.c_str(), &target) == 0;
    if (targetExists) {
        struct stat link {};
        if (::lstat(m_fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* resolved = ::realpath(m_fileName.c_str(), nullptr)) {
                m_targetName = resolved;
                std::free(resolved);
            }
        }
        // Only a regular file is ever replaced, and never one that a stream of
        // this process or another program holds.
        if (!S_ISREG(target.st_mode) || OpenFiles::instance().conflicts(keyOf(target), exclusive))
            cannotCreate(m_fileName);
        Fd probe(openRetrying(m_fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (probe.get() >= 0 && lockedElsewhere(probe.get()))
            cannotCreate(m_fileName);
    }

    std::string base = baseOf(m_targetName);
    if (base.empty())
        cannotCreate(m_fileName);   // no name, or a folder's path
    if (base.size() > kMaxStagedBase)
        base.resize(kMaxStagedBase);
    std::string temp = folderOf(m_targetName) + "/." + base + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        cannotCreate(m_fileName);
    m_stagedName = temp;

    // mkostemp makes the file private; the copy gets the owner and mode the
    // target had, or the mode a newly created file would get. The owner only
    // where this process may give it (as root); otherwise the file stays ours.
    if (targetExists && ::fchown(fd.get(), target.st_uid, target.st_gid) != 0) {
        // Not an error: replacing one's own file keeps one's own ownership anyway.
    }
    const mode_t mode = targetExists ? (target.st_mode & 07777) : (0666 & ~currentUmask());
    struct stat st {};
    if (::fchmod(fd.get(), mode) != 0 || ::fstat(fd.get(), &st) != 0
        || !takeLock(fd.get(), exclusive) || !adopt(fd.release(), st.st_dev, st.st_ino, exclusive)) {
        fd.reset();
        discardStaged();
        cannotCreate(m_fileName);
    }
}

bool TFileStream::adopt(int fd, std::uint64_t device, std::uint64_t inode, bool exclusive)
{
    if (!OpenFiles::instance().add({device, inode}, exclusive)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = device;
    m_inode = inode;
    m_exclusive = exclusive;
    return true;
}

void TFileStream::discardStaged()
{
    if (!m_stagedName.empty())
        ::unlink(m_stagedName.c_str());
    m_stagedName.clear();
}

TFileStream::~TFileStream()
{
    if (m_fd >= 0) {
        ::close(m_fd);   // also drops the lock
        OpenFiles::instance().remove({m_device, m_inode});
    }
    // A staged stream that was never committed leaves the target as it was.
    discardStaged();
}

std::int64_t TFileStream::Size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw EReadError("Stream read error");
    return st.st_size;
}

std::int64_t TFileStream::Position() const
{
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0)
        throw EReadError("Stream read error");
    return position;
}

void TFileStream::Seek(std::int64_t Offset)
{
    if (Offset < 0 || ::lseek(m_fd, static_cast<off_t>(Offset), SEEK_SET) < 0)
        throw EStreamError("Stream seek error");
}

void TFileStream::ReadBuffer(void* Buffer, std::int64_t Count)
{
    if (Count < 0)
        throw EReadError("Stream read error");
    auto* at = static_cast<char*>(Buffer);
    while (Count > 0) {
        const ssize_t got = ::read(m_fd, at, static_cast<std::size_t>(std::min(Count, kMaxChunk)));
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file before the last requested byte is a failure too.
        if (got <= 0)
            throw EReadError("Stream read error");
        at += got;
        Count -= got;
    }
}

void TFileStream::WriteBuffer(const void* Buffer, std::int64_t Count)
{
    if (Count < 0)
        throw EWriteError("Stream write error");
    const auto* at = static_cast<const char*>(Buffer);
    while (Count > 0) {
        const ssize_t put = ::write(m_fd, at, static_cast<std::size_t>(std::min(Count, kMaxChunk)));
        if (put < 0 && errno == EINTR)
            continue;
        // A full disk or the file size limit (EFBIG, ENOSPC) ends here, after a
        // short write has taken what still fitted.
        if (put <= 0)
            throw EWriteError("Stream write error");
        at += put;
        Count -= put;
        if (!m_stagedName.empty())
            writeBehind(put);
    }
}

void TFileStream::writeBehind(std::int64_t written)
{
    m_unsynced += written;
    if (m_unsynced < kWriteBehind)
        return;
    // Only a hint to the kernel: a refusal changes nothing, as Commit syncs anyway.
    ::sync_file_range(m_fd, m_writtenBack, m_unsynced, SYNC_FILE_RANGE_WRITE);
    m_writtenBack += m_unsynced;
    m_unsynced = 0;
}

void TFileStream::Commit()
{
    int rc;
    do
        rc = ::fsync(m_fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw EWriteError("Stream write error");
    if (m_stagedName.empty())
        return;   // not staged, or committed already
    if (::rename(m_stagedName.c_str(), m_targetName.c_str()) != 0)
        cannotCreate(m_fileName);
    m_stagedName.clear();
    // The new name must survive a crash as well as the bytes; a folder that
    // cannot be synced (some file systems refuse) does not undo the finished copy.
    syncFolder(folderOf(m_targetName));
}
