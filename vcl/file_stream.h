#pragma once

#include "vcl/component.h"

#include <cstdint>
#include <string>

// Open modes, combined with |.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmCreate = 0xFF00;         // create or empty, read and write
constexpr unsigned fmShareExclusive = 0x0010; // no other handle while this one is open
// With fmCreate: write into a new temporary file beside the target, which replaces
// the target only in Commit, once every byte is written and flushed. A stream
// released without Commit removes the temporary file and leaves the target as it was.
constexpr unsigned fmStaged = 0x100000;

// A file opened as a stream of bytes. Sizes and positions are 64-bit.
// Raises EFOpenError "Cannot open file %s" and EFCreateError "Cannot create file %s";
// ReadBuffer/WriteBuffer read or write in full or raise EReadError "Stream read
// error" / EWriteError "Stream write error".
class TFileStream : public TObject {
public:
    TFileStream(const std::string& FileName, unsigned Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Size() const;
    std::int64_t Position() const;
    void Seek(std::int64_t Offset);

    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);

    // For fmStaged streams: flush, sync and move the finished file over the target.
    void Commit();

    const std::string& FileName() const { return m_fileName; }

private:
    void openExisting(unsigned access, bool exclusive);
    void createInPlace(bool exclusive);
    void createStaged(bool exclusive);
    // Takes the descriptor over and registers the file; false (descriptor closed)
    // when another stream of this process holds the file in a conflicting way.
    bool adopt(int fd, std::uint64_t device, std::uint64_t inode, bool exclusive);
    void discardStaged();
    void writeBehind(std::int64_t written);

    std::string m_fileName;
    std::string m_targetName;   // where a staged stream's file goes (a link resolved)
    std::string m_stagedName;   // the temporary file of a staged stream
    std::int64_t m_unsynced = 0;      // bytes of a staged stream not yet sent to the disk
    std::int64_t m_writtenBack = 0;   // where the disk writes of a staged stream have reached
    int m_fd = -1;
    std::uint64_t m_device = 0, m_inode = 0;
    bool m_exclusive = false;
};
