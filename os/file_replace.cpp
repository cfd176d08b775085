#include "os/file_replace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace os {
namespace {

// Closes the descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        // After EINTR Linux has closed the descriptor all the same; the data was
        // already flushed by fsync, so only a real error counts.
        return result == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

// Removes the temporary file unless it has been renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
    ~TemporaryName()
    {
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const std::string& path() const { return m_path; }
    void commit() { m_committed = true; }

private:
    std::string m_path;
    bool m_committed = false;
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a path names: itself, or what its chain of symbolic links ends at.
bool resolveTarget(const std::string& path, std::string& target)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return true;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false; // a dangling link: there is no file of which to keep the place
    target = resolved;
    std::free(resolved);
    return true;
}

// A fresh name in the same folder, so that the rename stays on one file system.
std::string temporaryPathFor(const std::string& target, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Cut long names so that the temporary one still fits the file system's limit.
    const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-"
           + std::to_string(counter.fetch_add(1) + attempt) + "-" + std::to_string(now.tv_nsec);
}

void syncFolderOf(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the rename has happened; a failed folder sync only weakens
    // what survives a power cut, it does not make the write wrong.
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace

FileRead readWholeFile(const std::string& path)
{
    FileRead result;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        result.status = (errno == ENOENT) ? FileRead::Missing : FileRead::Failed;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result;
    if (st.st_size > 0)
        result.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    result.status = FileRead::Read;
    return result;
}

bool replaceFile(const std::string& path, std::string_view bytes)
{
    std::string target;
    if (path.empty() || !resolveTarget(path, target))
        return false;

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return false;

    int fd = -1;
    std::string temporary;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryPathFor(target, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    Descriptor file(fd);
    TemporaryName name(temporary);

    if (existed) {
        // Owner first: changing it may clear set-id bits that fchmod then restores.
        // Only a privileged process can give a file away, so a refusal is no failure.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(file.get(), old.st_uid, old.st_gid);
        if (::fchmod(file.get(), old.st_mode & 07777) != 0)
            return false;
    }
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close())
        return false;
    if (::rename(name.path().c_str(), target.c_str()) != 0)
        return false;
    name.commit();
    syncFolderOf(target);
    return true;
}

} // namespace os
