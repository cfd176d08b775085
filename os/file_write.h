#pragma once

#include "os/file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace os {

// The one way the program writes a file: the settings file and the copies of
// Save As both go through it. It replaces the whole content of a target.
//
// The target is opened without waiting and must be a regular file (or not exist
// yet) that the user may write; anything else is refused before a byte is read
// or written. Then the content is written in one of two ways:
//
// - staged: into a temporary file beside the target, which Commit flushes to the
//   disk and renames over the target. Used for a new file and for a regular file
//   with one name, in a folder the user can write, whose owner, group, mode and
//   extended attributes (ACLs among them) the new file can be given. A write
//   that fails or is abandoned leaves the target as it was.
// - in place: over the target itself, from its start; Commit cuts it to the new
//   length and flushes it. Used where a rename would change what the file is:
//   further hard links, an owner or attributes the new file could not be given,
//   a folder the user cannot write, or a symbolic link to an existing file.
//   Reserve claims the space first, so that a disk that cannot hold the content
//   is found before a byte of the old one changes.
//
// A symbolic link always stays a link: the file it leads to is written, and a
// dangling link gets that file created. Links are followed by the rule of
// followLinks (os/file.h); in a sticky folder that everyone may write, a file
// of anyone but the user or the folder's owner is not written either.
//
// Writers of the same target at the same moment each replace it whole: one
// that finds the file it looked at replaced by another's starts again. Temporary files are named
// ".NAME.sonetta-XXXXXX" and locked (flock) while their writer lives; opening a
// writer removes those of the same target whose writer is gone.
class FileWriter {
public:
    // Makes ready to write the target; nothing of the target has changed yet.
    // nullopt on failure, with an errno value in *error when it is given: EINVAL
    // for a target that is no regular file, EACCES for one the user may not
    // write (or may not be led to, see followLinks), EBUSY for one another
    // program holds (see Sharing), EAGAIN when other writers kept replacing
    // the file under the name.
    static std::optional<FileWriter> open(const std::string& path, Sharing sharing, int* error = nullptr);

    // Without Commit, a staged write removes its temporary file; an in-place
    // write keeps what it wrote, and the target gets back its old length
    // where the reservation went past it.
    ~FileWriter();
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&&) = delete;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool staged() const { return !m_temporaryName.empty() || m_renamed; }
    // The file that stands under the target's name now; nullopt for a new one.
    const std::optional<FileId>& existing() const { return m_existing; }
    // The file the bytes go to: the temporary file, or the target in place.
    std::optional<FileId> written() const { return m_file.id(); }

    // Claims the disk space for a content of this many bytes; false when the
    // disk or the file size limit cannot hold it.
    bool reserve(std::int64_t size);
    // Writes at the current position and moves it on; false on failure (a full
    // disk among them), after what still fitted was written.
    bool write(const void* bytes, std::size_t count);
    std::int64_t position() const { return m_position; }
    void seek(std::int64_t position) { m_position = position; }
    // The content's length: the furthest point written.
    std::int64_t size() const { return m_end; }

    enum class Commit { Done, NotWritten, NotRenamed };
    // Makes the content the target's: cut to its length, flushed to the disk, and
    // (staged) renamed over the target, the folder flushed too. NotWritten when
    // the flush failed, NotRenamed when the name could not be taken.
    Commit commit();

private:
    FileWriter() = default;
    // One look and open; replaced is set when the file under the name changed
    // meanwhile, so that the look is worth starting again.
    static std::optional<FileWriter> openOnce(const std::string& path, Sharing sharing, int& error, bool& replaced);
    // The two ways to write, each making the writer ready when it can.
    // Staged: a temporary file beside the target, given the old file's owner,
    // mode and attributes (old) when there is one; false, with the old file
    // untouched, when the temporary cannot be made or given them.
    bool openStaged(const std::string& prefix, const struct stat* old, const std::string& where);
    // In place: the target itself. 0, or the errno value it failed with;
    // EAGAIN with replaced set when the name leads elsewhere now.
    int openInPlace(const std::string& where, Sharing sharing, std::int64_t oldSize, bool& replaced);
    void writeBehind();

    File m_file;
    File m_folder;                  // the target's folder, for the rename and its flush
    std::string m_targetName;       // the target's name in that folder
    std::string m_temporaryName;    // in that folder; empty once renamed, or in place
    std::optional<FileId> m_existing;
    std::int64_t m_oldSize = 0;     // in place: the length to give back if nothing was written
    std::int64_t m_position = 0;
    std::int64_t m_end = 0;
    std::int64_t m_flushedTo = 0;   // where the disk writes have been started up to
    bool m_wroteAny = false;
    bool m_renamed = false;
    bool m_committed = false;
};

} // namespace os
