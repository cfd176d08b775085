#pragma once

#include "vcl/component.h"

#include <cstdint>
#include <memory>
#include <string>

// Open modes, combined with |.
constexpr unsigned fmOpenRead = 0x0000;
// Create the file or replace its content, through the program's one safe way to
// write a file: written beside the target and renamed over it where that keeps
// what the file is, else written in place (see Reserve). The new content is the
// file's only after Commit.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmShareExclusive = 0x0010; // no other handle while this one is open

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

    // For fmCreate streams, before the first write: claims the disk space for
    // Count bytes, so that a disk that cannot hold them raises EWriteError here,
    // before a byte of an existing file has changed.
    void Reserve(std::int64_t Count);
    // For fmCreate streams: makes what was written the file's content, flushed
    // to the disk. Released without Commit, a stream that wrote beside its
    // target leaves the old file as it was; one that wrote in place keeps what
    // it wrote.
    void Commit();

    // For fmCreate streams: the new content is written beside the target, so
    // that until Commit the target is as it was (see fmCreate).
    bool Staged() const;

    const std::string& FileName() const { return m_fileName; }

private:
    struct Impl;
    std::string m_fileName;
    std::unique_ptr<Impl> m;
};
