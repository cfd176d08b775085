#include "os/file_write.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace os {
namespace {

// Long names are cut so that the temporary name still fits the file system's
// limit of 255 bytes.
constexpr std::size_t kMaxTemporaryBase = 200;
constexpr std::string_view kTemporaryTag = ".sonetta-";
constexpr std::size_t kTemporaryRandom = 6;
// How often an open starts again when another writer replaced the file under
// the name in the moment between looking at it and opening it.
constexpr int kOpenTries = 16;
// Disk writes are started every this many bytes, so that Commit's flush waits
// for the last stretch only instead of the whole file.
constexpr std::int64_t kWriteBehind = std::int64_t{8} << 20;

int openRetrying(int folder, const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::openat(folder, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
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

FileId idOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string temporaryPrefix(const std::string& base)
{
    return "." + base.substr(0, kMaxTemporaryBase) + std::string(kTemporaryTag);
}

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

bool sameEntry(int folder, const std::string& name, const File& file)
{
    struct stat named {};
    const std::optional<FileId> id = file.id();
    return id && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && idOf(named) == *id;
}

// Removes the temporary files of earlier writes of this target whose writer is
// gone. A live writer holds its file's lock from the moment it made it, so a
// lock that is granted at once means nobody will finish that file any more.
// Only files this user could have made are looked at; a file system without
// locks keeps them all, as there is no telling there.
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

// A new temporary file in the folder, locked for as long as it is open.
std::optional<File> createTemporary(int folder, const std::string& prefix, mode_t mode, std::string& name)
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

// The extended attributes of a file (ACLs among them), by name.
std::optional<std::vector<std::pair<std::string, std::string>>> attributesOf(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    const ssize_t length = ::llistxattr(path.c_str(), nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP ? std::optional(attributes) : std::nullopt;
    std::vector<char> names(static_cast<std::size_t>(length));
    if (length > 0 && ::llistxattr(path.c_str(), names.data(), names.size()) != length)
        return std::nullopt;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        if (size > 0 && ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) != size)
            return std::nullopt;
        attributes.emplace_back(name, std::move(value));
    }
    return attributes;
}

bool attributeIs(int fd, const std::string& name, const std::string& value)
{
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size != static_cast<ssize_t>(value.size()))
        return false;
    std::string present(value.size(), '\0');
    return ::fgetxattr(fd, name.c_str(), present.data(), present.size()) == size && present == value;
}

// Gives the new file everything that makes the old one what it is besides its
// bytes: owner and group, mode, extended attributes. False when any of it
// cannot be given, so that the old file is written in place instead.
bool carryOver(const File& file, const struct stat& old, const std::string& oldPath)
{
    const int fd = file.descriptor();
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    // Owner and group first: changing them clears set-id bits that fchmod then
    // restores. Only a privileged process may give a file to another user.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return false;

    const auto attributes = attributesOf(oldPath);
    if (!attributes)
        return false;
    for (const auto& [name, value] : *attributes) {
        if (!attributeIs(fd, name, value) && ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    // What the folder gave the new file by itself (a default ACL) and the old
    // one did not have goes again.
    const ssize_t length = ::flistxattr(fd, nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(length));
    if (length > 0 && ::flistxattr(fd, names.data(), names.size()) != length)
        return false;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const bool kept = std::any_of(attributes->begin(), attributes->end(),
                                      [&](const auto& attribute) { return attribute.first == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    return true;
}

// Anyone may put a file in a sticky folder that everyone may write, under the
// name someone else is about to write; only the user's own files and the
// folder owner's are written there.
bool mayWriteIn(const struct stat& folder, const struct stat& file)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return file.st_uid == ::geteuid() || file.st_uid == folder.st_uid;
}

bool writableFolder(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<FileWriter> FileWriter::open(const std::string& path, Sharing sharing, int* error)
{
    int reason = 0;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        bool replaced = false;
        std::optional<FileWriter> writer = openOnce(path, sharing, reason, replaced);
        if (writer || !replaced) {
            if (!writer && error)
                *error = reason;
            return writer;
        }
    }
    if (error)
        *error = EAGAIN;
    return std::nullopt;
}

std::optional<FileWriter> FileWriter::openOnce(const std::string& path, Sharing sharing, int& error, bool& replaced)
{
    const auto fail = [&error](int reason) -> std::optional<FileWriter> {
        error = reason;
        return std::nullopt;
    };
    // Another writer has put its new file under the name since it was looked at:
    // the look starts again, so that this write, too, replaces the file whole.
    const auto again = [&replaced, &fail] {
        replaced = true;
        return fail(EAGAIN);
    };
    if (path.empty())
        return fail(ENOENT);

    // The name the content is staged at: the path, or where its links lead.
    const std::optional<LinkFreePath> resolved = followLinks(path);
    if (!resolved)
        return fail(errno);
    const std::string& where = resolved->path;
    const bool throughLink = resolved->throughLink;

    // O_PATH opens nothing: no FIFO waits for a writer, no device wakes up.
    struct stat st {};
    File probe(openRetrying(AT_FDCWD, where.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const bool exists = probe.valid();
    if (!exists && errno != ENOENT)
        return fail(errno);
    if (exists) {
        if (::fstat(probe.descriptor(), &st) != 0)
            return fail(errno);
        // A link that took the name since, or a file that another writer's
        // rename took it from.
        if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 0))
            return again();
        if (!S_ISREG(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // Renaming needs no permission on the file itself, so a file the user
        // may not write is refused here, as opening it for writing would be.
        if (::faccessat(AT_FDCWD, where.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(errno);
    }

    FileWriter writer;
    const std::string folder = folderOf(where);
    writer.m_targetName = baseOf(where);
    if (writer.m_targetName.empty())
        return fail(EISDIR);
    writer.m_folder = File(openRetrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!writer.m_folder.valid())
        return fail(errno);
    if (exists) {
        struct stat folderSt {};
        if (::fstat(writer.m_folder.descriptor(), &folderSt) != 0)
            return fail(errno);
        if (!mayWriteIn(folderSt, st))
            return fail(EACCES);
        writer.m_existing = idOf(st);
    }

    if (exists && sharing != Sharing::Ignored) {
        // Another program's lock on the file stands in the way of either kind
        // of write; the probe's own lock goes when it closes.
        File held(openRetrying(writer.m_folder.descriptor(), writer.m_targetName.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (held.valid() && !applySharing(held, sharing))
            return fail(EBUSY);
    }

    const std::string prefix = temporaryPrefix(writer.m_targetName);
    removeLeftovers(writer.m_folder.descriptor(), prefix);

    bool staged = !exists || (!throughLink && st.st_nlink == 1 && writableFolder(folder));
    if (staged) {
        // A new file is made as any program makes one (the umask and a default
        // ACL of the folder apply); one that replaces a file starts private
        // until it has been given the old one's owner, mode and attributes.
        std::string name;
        std::optional<File> temporary =
            createTemporary(writer.m_folder.descriptor(), prefix, exists ? 0600 : 0666, name);
        if (!temporary && !exists)
            return fail(errno);
        if (temporary && exists && !carryOver(*temporary, st, where)) {
            ::unlinkat(writer.m_folder.descriptor(), name.c_str(), 0);
            temporary.reset();
        }
        if (temporary) {
            writer.m_file = std::move(*temporary);
            writer.m_temporaryName = name;
        } else {
            staged = false;
        }
    }
    if (!staged) {
        File file(openRetrying(AT_FDCWD, where.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!file.valid())
            return errno == ELOOP ? again() : fail(errno);
        // The name must still lead to the file that was checked above.
        if (file.id() != writer.m_existing)
            return again();
        const int flags = ::fcntl(file.descriptor(), F_GETFL);
        if (flags < 0 || ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(errno);
        if (!applySharing(file, sharing))
            return fail(EBUSY);
        writer.m_file = std::move(file);
        writer.m_oldSize = st.st_size;
    }
    return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : m_file(std::move(other.m_file)),
      m_folder(std::move(other.m_folder)),
      m_targetName(std::move(other.m_targetName)),
      m_temporaryName(std::exchange(other.m_temporaryName, std::string())),
      m_existing(other.m_existing),
      m_oldSize(other.m_oldSize),
      m_position(other.m_position),
      m_end(other.m_end),
      m_flushedTo(other.m_flushedTo),
      m_wroteAny(other.m_wroteAny),
      m_renamed(other.m_renamed),
      m_committed(std::exchange(other.m_committed, true))
{
}

FileWriter::~FileWriter()
{
    if (!m_temporaryName.empty()) {
        // Removed while still locked, so that no other writer takes it for a leftover meanwhile.
        ::unlinkat(m_folder.descriptor(), m_temporaryName.c_str(), 0);
    } else if (!m_committed && m_file.valid()) {
        // In place, the reservation has made the file as long as the new
        // content; what lies past the old end and was not written is no content.
        const std::int64_t length = m_wroteAny ? std::max(m_oldSize, m_end) : m_oldSize;
        const std::optional<std::int64_t> size = m_file.size();
        // Nothing more can be done about a failure while giving up; a (void) cast
        // does not quiet glibc's checked declaration, a named result does.
        if (size && *size != length) {
            [[maybe_unused]] const int ignored = ::ftruncate(m_file.descriptor(), static_cast<off_t>(length));
        }
    }
}

bool FileWriter::reserve(std::int64_t size)
{
    if (size <= 0)
        return true;
    // Without the reservation a full disk would be found half-way through the
    // old content. glibc stands in for file systems without fallocate by
    // writing a zero byte into each block that still reads as zero, which
    // changes no content either.
    return ::posix_fallocate(m_file.descriptor(), 0, static_cast<off_t>(size)) == 0;
}

bool FileWriter::write(const void* bytes, std::size_t count)
{
    if (count == 0)
        return true;
    m_wroteAny = true;
    if (!m_file.writeAllAt(bytes, count, m_position))
        return false;
    m_position += static_cast<std::int64_t>(count);
    m_end = std::max(m_end, m_position);
    writeBehind();
    return true;
}

void FileWriter::writeBehind()
{
    if (m_position - m_flushedTo < kWriteBehind || m_position < m_flushedTo)
        return;
    // Only a hint to the kernel: a refusal changes nothing, as Commit flushes anyway.
    ::sync_file_range(m_file.descriptor(), m_flushedTo, m_position - m_flushedTo, SYNC_FILE_RANGE_WRITE);
    m_flushedTo = m_position;
}

FileWriter::Commit FileWriter::commit()
{
    if (m_committed)
        return Commit::Done;
    const std::optional<std::int64_t> size = m_file.size();
    if (!size)
        return Commit::NotWritten;
    if (*size != m_end) {
        int rc;
        do
            rc = ::ftruncate(m_file.descriptor(), static_cast<off_t>(m_end));
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return Commit::NotWritten;
    }
    m_wroteAny = true;   // the length is the new one now, whatever comes
    if (!m_file.sync())
        return Commit::NotWritten;
    if (!m_temporaryName.empty()) {
        if (::renameat(m_folder.descriptor(), m_temporaryName.c_str(), m_folder.descriptor(), m_targetName.c_str())
            != 0)
            return Commit::NotRenamed;
        m_temporaryName.clear();
        m_renamed = true;
        // The new name must survive a power cut as well as the bytes; a folder
        // that cannot be flushed (some file systems refuse) does not undo it.
        File folder(openRetrying(m_folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            (void)folder.sync();
    }
    m_committed = true;
    return Commit::Done;
}

} // namespace os
