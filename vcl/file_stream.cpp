#include "vcl/file_stream.h"

#include "os/file.h"
#include "os/file_write.h"
#include "vcl/exceptions.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Every stream of this process, by the file it holds: a file held exclusively
// admits no other stream, and a file held at all admits no exclusive one. The key
// is the file itself, so another path or a link to the same file is recognised.
// Other programs are kept out by the file locks that os/ takes.
class OpenFiles {
public:
    // Kept until exit on purpose: a copy let go in a call that does not return
    // may return while the process ends, and its streams then still leave here.
    static OpenFiles& instance()
    {
        static OpenFiles* const files = new OpenFiles;
        return *files;
    }

    bool conflicts(const os::FileId& key, bool exclusive)
    {
        std::lock_guard lock(m_mutex);
        return conflictsLocked(key, exclusive);
    }

    // Registers the stream unless it conflicts; true when registered.
    bool add(const os::FileId& key, bool exclusive)
    {
        std::lock_guard lock(m_mutex);
        if (conflictsLocked(key, exclusive))
            return false;
        Entry& entry = m_entries[key];
        ++entry.count;
        entry.exclusive = entry.exclusive || exclusive;
        return true;
    }

    void remove(const os::FileId& key)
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

    bool conflictsLocked(const os::FileId& key, bool exclusive) const
    {
        auto it = m_entries.find(key);
        return it != m_entries.end() && (exclusive || it->second.exclusive);
    }

    std::mutex m_mutex;
    std::map<os::FileId, Entry> m_entries;
};

// A stream's place in the registry, given back when the stream goes.
class Registration {
public:
    Registration() = default;
    ~Registration()
    {
        if (m_key)
            OpenFiles::instance().remove(*m_key);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    bool take(const std::optional<os::FileId>& key, bool exclusive)
    {
        if (!key || !OpenFiles::instance().add(*key, exclusive))
            return false;
        m_key = key;
        return true;
    }

private:
    std::optional<os::FileId> m_key;
};

[[noreturn]] void cannotOpen(const std::string& name)
{
    throw EFOpenError("Cannot open file " + name);
}

[[noreturn]] void cannotCreate(const std::string& name)
{
    throw EFCreateError("Cannot create file " + name);
}

[[noreturn]] void readError()
{
    throw EReadError("Stream read error");
}

[[noreturn]] void writeError()
{
    throw EWriteError("Stream write error");
}

} // namespace

// One of the two is there: the file read, or the writer of a new content. The
// registration is declared first, so that it is given back only after the file
// has been closed (or the temporary file removed).
struct TFileStream::Impl {
    Registration registration;
    std::optional<os::File> reader;
    std::optional<os::FileWriter> writer;
};

TFileStream::TFileStream(const std::string& FileName, unsigned Mode)
    : m_fileName(FileName), m(std::make_unique<Impl>())
{
    const bool exclusive = (Mode & 0x00F0u) == fmShareExclusive;
    const os::Sharing sharing = exclusive ? os::Sharing::Exclusive : os::Sharing::Shared;
    if ((Mode & 0xFF00u) == fmCreate) {
        if (std::optional<os::FileWriter> writer = os::FileWriter::open(m_fileName, sharing))
            m->writer.emplace(std::move(*writer));
        // A file that a stream of this process holds must be refused before it
        // loses a byte; the writer has not touched it yet.
        if (!m->writer || (m->writer->existing() && OpenFiles::instance().conflicts(*m->writer->existing(), exclusive))
            || !m->registration.take(m->writer->written(), exclusive))
            cannotCreate(m_fileName);
    } else {
        m->reader = os::openForReading(m_fileName, sharing);
        if (!m->reader || !m->registration.take(m->reader->id(), exclusive))
            cannotOpen(m_fileName);
    }
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Size() const
{
    if (m->writer)
        return m->writer->size();
    const std::optional<std::int64_t> size = m->reader->size();
    if (!size)
        readError();
    return *size;
}

std::int64_t TFileStream::Position() const
{
    if (m->writer)
        return m->writer->position();
    const std::optional<std::int64_t> position = m->reader->position();
    if (!position)
        readError();
    return *position;
}

void TFileStream::Seek(std::int64_t Offset)
{
    if (Offset < 0)
        throw EStreamError("Stream seek error");
    if (m->writer)
        m->writer->seek(Offset);
    else if (!m->reader->seek(Offset))
        throw EStreamError("Stream seek error");
}

void TFileStream::ReadBuffer(void* Buffer, std::int64_t Count)
{
    // The end of the file before the last requested byte is a failure too; a
    // stream that writes a new content has nothing to read.
    if (Count < 0 || !m->reader || !m->reader->readAll(Buffer, static_cast<std::size_t>(Count)))
        readError();
}

void TFileStream::WriteBuffer(const void* Buffer, std::int64_t Count)
{
    // A full disk or the file size limit (ENOSPC, EFBIG) ends here, after a
    // short write has taken what still fitted.
    if (Count < 0 || !m->writer || !m->writer->write(Buffer, static_cast<std::size_t>(Count)))
        writeError();
}

void TFileStream::Reserve(std::int64_t Count)
{
    if (Count < 0 || !m->writer || !m->writer->reserve(Count))
        writeError();
}

bool TFileStream::Staged() const { return m->writer && m->writer->staged(); }

void TFileStream::Commit()
{
    if (!m->writer)
        return;
    switch (m->writer->commit()) {
    case os::FileWriter::Commit::Done:
        return;
    case os::FileWriter::Commit::NotWritten:
        writeError();
    case os::FileWriter::Commit::NotRenamed:
        cannotCreate(m_fileName);
    }
}
