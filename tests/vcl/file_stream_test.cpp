/*
 * Checks TFileStream against real files: copying, staged replacement, exclusive and shared
 * handles, and the errors raised. The fixture empties a folder for each test, and helpers fill
 * files with repeatable bytes and read them back through the standard library, so the stream class
 * never vouches for itself. Failures are caught as messages and compared word for word where the
 * wording matters. Listing the folder afterwards shows whether a staged file was left behind. An
 * exclusive create takes effect at Commit and is dropped if the stream goes away without it.
 */
#include "stream_copy.h"
#include "support/private_home.h"
#include "vcl/exceptions.h"
#include "vcl/file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The same seed always gives the same bytes, so a test can recompute the expected content instead
// of keeping it, and a shorter pattern is the beginning of a longer one.
std::vector<char> pattern(std::size_t size, unsigned seed)
{
    std::vector<char> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short cycles.
        // The arithmetic wraps at 32 bits by design.
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

void writeFile(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as empty. The zero-byte copies therefore rely on the folder
// listing to show that the target exists.
std::vector<char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted for comparison with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the exception E that `call` raises, or nothing.
template <class E, class F>
std::optional<std::string> raised(F&& call)
{
    // An exception of an unrelated type passes through and fails the test, so an empty result
    // means that nothing was thrown.
    try {
        call();
    } catch (const E& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

using testing_support::copyFile;
using testing_support::kCreateExclusive;
using testing_support::kReadExclusive;

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names, as in "Sizes/FileStreamCopy", which
        // would otherwise create nested folders.
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = testing_support::privateHome() / "streams" / name;
        // Clears what an earlier run may have left, because the tests compare the folder's exact
        // contents.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    fs::path path(const std::string& name) const { return m_dir / name; }
    const fs::path& dir() const { return m_dir; }

private:
    fs::path m_dir;
};

struct CopyCase {
    std::size_t size;
    bool inPlace;                       // the older target has a second name, so it is written in place
    std::vector<std::int64_t> chunks;   // empty: not checked beyond their sum
};

// gtest finds this by its name and uses it to describe a case in its output.
void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << c.size << " bytes" << (c.inPlace ? ", in place" : "");
}

class FileStreamCopy : public FileStreamTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(FileStreamCopy, CopiesEveryByteInChunksAndReplacesAnOlderTarget)
{
    const CopyCase& c = GetParam();
    const auto source = pattern(c.size, 7);
    writeFile(path("source.wav"), source);
    // Longer than most of the sources, so a copy that failed to cut off the old tail would show.
    // The other seed keeps old and new bytes apart.
    writeFile(path("target.wav"), pattern(100000, 9));   // an older, longer file
    std::vector<std::string> names{"source.wav", "target.wav"};
    if (c.inPlace) {
        fs::create_hard_link(path("target.wav"), path("also.wav"));
        // Goes to the front because the list is compared with sorted names.
        names.insert(names.begin(), "also.wav");
    }

    const auto chunks = copyFile(path("source.wav"), path("target.wav"));

    if (!c.chunks.empty()) {
        EXPECT_EQ(chunks, c.chunks);
    }
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of bytes.
    EXPECT_TRUE(readFile(path("target.wav")) == source);
    EXPECT_TRUE(readFile(path("source.wav")) == source);
    if (c.inPlace) {
        // The second name shows the new bytes only if the existing file was rewritten. Renaming a
        // new file over the target would have left the old content here.
        EXPECT_TRUE(readFile(path("also.wav")) == source);
    }
    EXPECT_EQ(entriesOf(dir()), names);
}

// The sizes sit around the chunk limit: 61440 bytes go in one chunk, and one byte more adds a
// second chunk of 1. The empty file still has to replace its target.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FileStreamCopy,
    testing::Values(CopyCase{0, false, {}}, CopyCase{61440, false, {61440}},
                    CopyCase{61441, false, {61440, 1}},
                    CopyCase{3 * 1024 * 1024 + 17, false, {}},
                    CopyCase{0, true, {}}, CopyCase{61441, true, {61440, 1}},
                    CopyCase{3 * 1024 * 1024 + 17, true, {}}));

TEST_F(FileStreamTest, StagedStreamReplacesTheTargetOnlyOnCommit)
{
    writeFile(path("target.wav"), pattern(5000, 1));
    ::chmod(path("target.wav").c_str(), 0640);
    // The tests run as root, which may hand the new file to the old one's owner.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path("target.wav").c_str(), 1234, 5678), 0);
    }
    const auto fresh = pattern(3000, 2);
    {
        TFileStream out(path("target.wav"), kCreateExclusive);
        out.WriteBuffer(fresh.data(), std::ssize(fresh));
        // Until the commit the old file stands, and the new bytes are elsewhere.
        EXPECT_TRUE(readFile(path("target.wav")) == pattern(5000, 1));
        // The target and the staged file beside it.
        EXPECT_EQ(entriesOf(dir()).size(), 2u);
        out.Commit();
        // Read while the stream is still open, so it is Commit and not the destructor that puts
        // the new bytes in place.
        EXPECT_TRUE(readFile(path("target.wav")) == fresh);
    }
    EXPECT_EQ(entriesOf(dir()), std::vector<std::string>{"target.wav"});
    // Mode and owner were set on the old file, so the replacement must have taken them over.
    EXPECT_EQ(fs::status(path("target.wav")).permissions() & fs::perms::mask,
              fs::perms(0640));
    struct stat st {};
    ASSERT_EQ(::stat(path("target.wav").c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }

    {
        TFileStream out(path("target.wav"), kCreateExclusive);
        out.WriteBuffer("partial", 7);
        // Released without Commit, as when a copy fails half-way.
    }
    EXPECT_TRUE(readFile(path("target.wav")) == fresh);
    EXPECT_EQ(entriesOf(dir()), std::vector<std::string>{"target.wav"});
}

TEST_F(FileStreamTest, NewStagedFileGetsTheUsualModeAndALinkStaysALink)
{
    // With this mask the usual 0666 becomes 0640. The mask belongs to the whole process, so the
    // old one is put back straight after the stream closes.
    const mode_t old = ::umask(027);
    {
        TFileStream out(path("new.wav"), kCreateExclusive);
        out.WriteBuffer("abc", 3);
        out.Commit();
    }
    ::umask(old);
    EXPECT_EQ(fs::status(path("new.wav")).permissions() & fs::perms::mask, fs::perms(0640));

    // Saving onto a symbolic link writes the file it points to and keeps the link.
    fs::create_symlink("new.wav", path("link.wav"));
    {
        TFileStream out(path("link.wav"), kCreateExclusive);
        out.WriteBuffer("defg", 4);
        out.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(readFile(path("new.wav")), (std::vector<char>{'d', 'e', 'f', 'g'}));
    EXPECT_EQ(entriesOf(dir()), (std::vector<std::string>{"link.wav", "new.wav"}));
}

// The copy's target names the source itself, through another spelling of the path.
struct SameFileCase {
    const char* label;
    const char* targetName;   // in the test folder; made as the label says
    unsigned targetMode;
};

void PrintTo(const SameFileCase& c, std::ostream* out)
{
    *out << c.label;
}

class FileStreamSameFile : public FileStreamTest,
                           public testing::WithParamInterface<SameFileCase> {};

TEST_P(FileStreamSameFile, TargetThatIsTheHeldSourceIsRefusedBeforeAnythingIsWritten)
{
    const SameFileCase& c = GetParam();
    const auto bytes = pattern(70000, 3);
    writeFile(path("source.wav"), bytes);
    // Needed only so that the path "sub/../source.wav" resolves.
    fs::create_directory(path("sub"));
    fs::create_symlink(path("source.wav"), path("soft.wav"));
    fs::create_hard_link(path("source.wav"), path("hard.wav"));
    const std::string target = (dir() / c.targetName).string();

    // Held throughout, as a copy holds its source while it creates the target.
    TFileStream in(path("source.wav"), kReadExclusive);
    // The message carries the target as the caller spelled it, not the resolved path.
    EXPECT_EQ(raised<EFCreateError>([&] { TFileStream out(target, c.targetMode); }),
              "Cannot create file " + target);
    EXPECT_TRUE(readFile(path("source.wav")) == bytes);
    EXPECT_EQ(entriesOf(dir()),
              (std::vector<std::string>{"hard.wav", "soft.wav", "source.wav", "sub"}));
}

// Both create modes are covered, because one that truncated the target on opening would destroy
// the source before a byte was copied.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileStreamSameFile,
    testing::Values(SameFileCase{"SamePath", "source.wav", kCreateExclusive},
                    SameFileCase{"OtherPath", "sub/../source.wav", kCreateExclusive},
                    SameFileCase{"Symlink", "soft.wav", kCreateExclusive},
                    SameFileCase{"HardLink", "hard.wav", kCreateExclusive},
                    SameFileCase{"SharedSamePath", "source.wav", fmCreate},
                    SameFileCase{"SharedHardLink", "hard.wav", fmCreate},
                    SameFileCase{"SharedCreate", "soft.wav", fmCreate}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileStreamTest, ExclusiveStreamAdmitsNoOtherHandleUntilReleased)
{
    writeFile(path("a.wav"), pattern(10, 4));
    fs::create_symlink(path("a.wav"), path("b.wav"));
    // The second handles go through the link, which shows that exclusion follows the file and not
    // its name.
    const std::string other = path("b.wav").string();
    {
        TFileStream held(path("a.wav"), kReadExclusive);
        EXPECT_EQ(raised<EFOpenError>([&] { TFileStream s(other, fmOpenRead); }),
                  "Cannot open file " + other);
        EXPECT_EQ(raised<EFOpenError>([&] { TFileStream s(other, kReadExclusive); }),
                  "Cannot open file " + other);
    }
    {
        // A shared handle in turn keeps an exclusive one out.
        TFileStream shared(path("a.wav"), fmOpenRead);
        TFileStream second(other, fmOpenRead);
        EXPECT_TRUE(raised<EFOpenError>([&] { TFileStream s(other, kReadExclusive); }));
    }
    // Opens only because the handles above were released at the ends of their blocks.
    TFileStream again(other, kReadExclusive);
    EXPECT_EQ(again.Size(), 10);
}

TEST_F(FileStreamTest, FileLockedByAnotherProgramIsNeitherOpenedNorReplaced)
{
    const auto bytes = pattern(500, 5);
    writeFile(path("busy.wav"), bytes);
    const std::string name = path("busy.wav").string();
    // A descriptor of its own, with its own lock, is what another program holds.
    const int other = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file description, so this one conflicts with the stream's
    // even within one process. LOCK_NB makes a lock that can't be had fail at once instead of
    // hanging the test.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(raised<EFOpenError>([&] { TFileStream s(name, kReadExclusive); }),
              "Cannot open file " + name);
    EXPECT_TRUE(raised<EFOpenError>([&] { TFileStream s(name, fmOpenRead); }));
    EXPECT_EQ(raised<EFCreateError>([&] { TFileStream s(name, kCreateExclusive); }),
              "Cannot create file " + name);
    EXPECT_TRUE(raised<EFCreateError>([&] { TFileStream s(name, fmCreate); }));
    ::close(other);

    EXPECT_TRUE(readFile(path("busy.wav")) == bytes);
    // The refused exclusive create must not leave its staged file behind.
    EXPECT_EQ(entriesOf(dir()), std::vector<std::string>{"busy.wav"});
}

TEST_F(FileStreamTest, SourceThatCannotBeOpened)
{
    fs::create_directory(path("folder.wav"));
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
    // A missing file, a folder, and a pipe that nobody writes to (which must not
    // make the open wait).
    for (const char* name : {"missing.wav", "folder.wav", "pipe.wav"}) {
        const std::string source = path(name).string();
        EXPECT_EQ(raised<EFOpenError>([&] { TFileStream s(source, kReadExclusive); }),
                  "Cannot open file " + source);
    }
}

TEST_F(FileStreamTest, TargetThatCannotBeCreated)
{
    writeFile(path("plain"), pattern(3, 6));
    fs::create_directory(path("folder.wav"));
    // The tests run as root, so an unwritable place is a path through a regular
    // file, a missing folder, or a name taken by a folder.
    for (const char* name : {"plain/copy.wav", "missing/copy.wav", "folder.wav"}) {
        for (unsigned mode : {fmCreate, kCreateExclusive}) {
            const std::string target = path(name).string();
            EXPECT_EQ(raised<EFCreateError>([&] { TFileStream s(target, mode); }),
                      "Cannot create file " + target)
                << name << " mode " << std::hex << mode;
        }
    }
    // An empty name is refused as well, and the message then ends right after the space.
    for (unsigned mode : {fmCreate, kCreateExclusive})
        EXPECT_EQ(raised<EFCreateError>([&] { TFileStream s("", mode); }), "Cannot create file ");
    EXPECT_EQ(entriesOf(dir()), (std::vector<std::string>{"folder.wav", "plain"}));
    // The folder that took the name must not have collected a staged file inside it.
    EXPECT_TRUE(fs::is_empty(path("folder.wav")));
}

// The file size limit stands in for a full disk: writes past it fail with EFBIG
// once SIGXFSZ is ignored. Both are put back when the test ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Comes before the limit is lowered, as the default action of this signal is to end the
        // process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored last, so the signal stays ignored for as long as the limit applies.
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

TEST_F(FileStreamTest, FullDiskFailsTheCopyAndKeepsTheOldTarget)
{
    const auto old = pattern(20000, 8);
    writeFile(path("source.wav"), pattern(300000, 7));
    writeFile(path("target.wav"), old);

    std::optional<std::string> message;
    {
        // The source is 300000 bytes long. The first chunk ends at 61440, but the second would
        // reach 122880, so the copy fails with part of the data already written. The limit applies
        // to the whole process, so its block ends before the checks run.
        FileSizeLimit limit(100000);
        message = raised<EWriteError>(
            [&] { copyFile(path("source.wav"), path("target.wav")); });
    }
    EXPECT_EQ(message, "Stream write error");
    EXPECT_TRUE(readFile(path("target.wav")) == old);
    EXPECT_EQ(entriesOf(dir()), (std::vector<std::string>{"source.wav", "target.wav"}));
}

TEST_F(FileStreamTest, ReadingPastTheEndFails)
{
    writeFile(path("short.wav"), pattern(10, 9));
    TFileStream in(path("short.wav"), kReadExclusive);
    char buffer[20];
    // Ten bytes are there and twenty are asked for; a short read counts as an error and is not
    // returned as a partial result.
    EXPECT_EQ(raised<EReadError>([&] { in.ReadBuffer(buffer, 20); }), "Stream read error");

    // Sets the position explicitly, so that nothing depends on where the failed read left it. Six
    // bytes from offset 4 end exactly at byte 10, which must still succeed, while one more must
    // fail.
    in.Seek(4);
    EXPECT_EQ(in.Position(), 4);
    in.ReadBuffer(buffer, 6);
    EXPECT_TRUE(std::equal(buffer, buffer + 6, pattern(10, 9).begin() + 4));
    EXPECT_TRUE(raised<EReadError>([&] { in.ReadBuffer(buffer, 1); }));
    EXPECT_TRUE(raised<EWriteError>([&] { in.WriteBuffer(buffer, 1); }));   // opened for reading
}

} // namespace
