#include "os/file_write.h"

#include "os/file_attributes.h"
#include "os/temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// How often an open starts again when another writer replaced the file under
// the name in the moment between looking at it and opening it.
constexpr int kOpenTries = 16;
// Disk writes are started every this many bytes, so that Commit's flush waits
// for the last stretch only instead of the whole file.
constexpr std::int64_t kWriteBehind = std::int64_t{8} << 20;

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

// What stands under the name the content goes to, looked at without opening
// it: O_PATH opens nothing, so no FIFO waits for a writer and no device wakes
// up. The probe stays open while the writer is made, so that the file it
// found keeps its identity (no new file can get its inode meanwhile). 0, or the
// errno value the open fails with; EAGAIN with replaced set when another
// writer has put its new file under the name since it was looked at, so that
// the look starts again and this write, too, replaces the file whole.
int lookAt(const std::string& where, File& probe, struct stat& st, bool& replaced)
{
    probe = File(openRetrying(AT_FDCWD, where.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.valid())
        return errno == ENOENT ? 0 : errno;
    if (::fstat(probe.descriptor(), &st) != 0)
        return errno;
    // A link that took the name since, or a file that another writer's
    // rename took it from.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 0)) {
        replaced = true;
        return EAGAIN;
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // Renaming needs no permission on the file itself, so a file the user
    // may not write is refused here, as opening it for writing would be.
    if (::faccessat(AT_FDCWD, where.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

// Whether the content may be staged and renamed over the target without
// changing what the file is: a new file, or a regular file with one name,
// reached through no link, in a folder the user can write. Whether its owner,
// mode and attributes can be given to a new file is found by trying
// (FileWriter::openStaged).
bool stagingKeepsFile(bool exists, bool throughLink, const struct stat& st, const std::string& folder)
{
    return !exists || (!throughLink && st.st_nlink == 1 && writableFolder(folder));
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
    if (path.empty())
        return fail(ENOENT);

    // The name the content is staged at: the path, or where its links lead.
    const std::optional<LinkFreePath> resolved = followLinks(path);
    if (!resolved)
        return fail(errno);
    const std::string& where = resolved->path;
    File probe;
    struct stat st {};
    if (const int reason = lookAt(where, probe, st, replaced))
        return fail(reason);
    const bool exists = probe.valid();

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

    if (stagingKeepsFile(exists, resolved->throughLink, st, folder)
        && writer.openStaged(prefix, exists ? &st : nullptr, where))
        return writer;
    if (!exists)
        return fail(errno);
    if (const int reason = writer.openInPlace(where, sharing, st.st_size, replaced))
        return fail(reason);
    return writer;
}

bool FileWriter::openStaged(const std::string& prefix, const struct stat* old, const std::string& where)
{
    // A new file is made as any program makes one (the umask and a default
    // ACL of the folder apply); one that replaces a file starts private
    // until it has been given the old one's owner, mode and attributes.
    std::string name;
    std::optional<File> temporary = createTemporary(m_folder.descriptor(), prefix, old ? 0600 : 0666, name);
    if (!temporary)
        return false;
    if (old && !carryOver(*temporary, *old, where)) {
        ::unlinkat(m_folder.descriptor(), name.c_str(), 0);
        return false;
    }
    m_file = std::move(*temporary);
    m_temporaryName = name;
    return true;
}

int FileWriter::openInPlace(const std::string& where, Sharing sharing, std::int64_t oldSize, bool& replaced)
{
    File file(openRetrying(AT_FDCWD, where.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    // A link that took the name since, or (below) another file under the name
    // than the one that was checked.
    if (!file.valid() && errno != ELOOP)
        return errno;
    if (!file.valid() || file.id() != m_existing) {
        replaced = true;
        return EAGAIN;
    }
    const int flags = ::fcntl(file.descriptor(), F_GETFL);
    if (flags < 0 || ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    if (!applySharing(file, sharing))
        return EBUSY;
    m_file = std::move(file);
    m_oldSize = oldSize;
    return 0;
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
