#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Files as the program's two writers and its readers see them: descriptors that
// close themselves, opened without ever waiting on a FIFO or a device.
namespace os {

// The file itself, whatever name or link leads to it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

// How an open treats the advisory locks (flock) of other programs: Exclusive
// takes the file's lock and is refused while anyone else holds it; Shared is
// refused while another program holds it exclusively; Ignored looks at no lock.
enum class Sharing { Ignored, Shared, Exclusive };

// An open file descriptor, closed when the object goes.
class File {
public:
    File() = default;
    explicit File(int descriptor) : m_fd(descriptor) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool valid() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    std::optional<FileId> id() const;
    std::optional<std::int64_t> size() const;
    std::optional<std::int64_t> position() const;
    bool seek(std::int64_t offset);

    // What one read from the current position gives: at most count bytes, 0 at
    // the end of the file; nullopt on an error.
    std::optional<std::size_t> read(void* buffer, std::size_t count);
    // Exactly count bytes from the current position; false on an error or when
    // the file ends first.
    bool readAll(void* buffer, std::size_t count);
    // All count bytes at the offset, leaving the position alone; false on an
    // error (a full disk or the file size limit among them) after what still
    // fitted was written.
    bool writeAllAt(const void* buffer, std::size_t count, std::int64_t offset);
    // Waits until the data and what is needed to find it are on the disk.
    bool sync();
    // Closes now; false when the close reports a failure.
    bool close();

private:
    int m_fd = -1;
};

// Takes the lock that the sharing asks for on an open file (Exclusive holds it
// until the descriptor closes; Shared and Ignored only look). False when another
// program's lock stands in the way; a file system without such locks does not.
bool applySharing(const File& file, Sharing sharing);

// openat(2), asked again when a signal interrupts it; the descriptor, or -1
// with errno set.
int openRetrying(int folder, const char* path, int flags, unsigned mode = 0);

// Where a path leads once its symbolic links are followed, in every part of it,
// by the rule that the kernel keeps for shared sticky folders (such as /tmp)
// when the machine asks it to: a link in a sticky folder that everyone may
// write is followed only when it belongs to this user or to the folder's owner.
// The program keeps that rule itself, whatever the machine's settings, since
// its writer walks the links on its own and its readers do too.
struct LinkFreePath {
    std::string path;          // no part of it is a link; the last name need not exist
    bool throughLink = false;  // the last name was reached through a link
};

// nullopt, with errno set, for a link the rule refuses (EACCES), a loop or too
// many links (ELOOP), a part before the last that is missing (ENOENT) or no
// folder (ENOTDIR), or a link that cannot be read. A path that ends in a slash
// keeps it.
std::optional<LinkFreePath> followLinks(const std::string& path);

// Opens an existing regular file for reading. A FIFO, a device or a folder is
// refused without a read and without waiting for a writer; links are followed
// as followLinks does. nullopt on failure, with the reason (an errno value;
// EISDIR for a folder, EINVAL for any other file that is no regular one, EBUSY
// for one another program holds, EACCES for a link that the rule refuses) in
// *error when it is given.
std::optional<File> openForReading(const std::string& path, Sharing sharing, int* error = nullptr);

} // namespace os
