// The file writer's own rules: which temporary files count as left over, a
// reservation given back, FIFOs met without waiting, names at the length limit,
// writers of one name at the same moment.
// What each kind of target becomes is in tests/vcl/file_write_test.cpp.

#include "os/file_read.h"
#include "os/file_replace.h"
#include "os/file_write.h"
#include "support/files.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testing_support::entriesOf;
using testing_support::readBytes;
using testing_support::temporariesIn;
using testing_support::writeFileBytes;

class FileWrite : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testing_support::privateHome() / "write" / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    fs::path m_dir;
};

// Runs body in a child process that an alarm ends after a few seconds, so that
// an open that waits forever fails the test instead of hanging it. The body's
// result (0..255), or -1 when the child did not end by itself.
int inChildWithTimeout(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool waitUntil(const std::function<bool()>& condition)
{
    for (int tries = 0; tries < 1000; ++tries) {
        if (condition())
            return true;
        ::usleep(10000);
    }
    return false;
}

TEST_F(FileWrite, OnlyTheLeftoversOfThisTargetWhoseWriterIsGoneAreRemoved)
{
    const fs::path target = m_dir / "song.wav";
    writeFileBytes(target, "old");

    // A live writer of the target keeps its temporary file locked while it works.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::alarm(20);
        std::optional<os::FileWriter> writer = os::FileWriter::open(target.string(), os::Sharing::Ignored);
        char signal = 0;
        const bool ok = writer && writer->write("later", 5) && ::read(go[0], &signal, 1) == 1
                        && writer->commit() == os::FileWriter::Commit::Done;
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(waitUntil([&] { return temporariesIn(m_dir).size() == 1; }));
    const std::set<std::string> alive = temporariesIn(m_dir);

    // One that dies half-way leaves its temporary file behind.
    ASSERT_TRUE(testing_support::runUntilKilled([&] {
        std::optional<os::FileWriter> writer = os::FileWriter::open(target.string(), os::Sharing::Ignored);
        if (writer && writer->write("half", 4))
            testing_support::killSelf();
    }));
    ASSERT_EQ(temporariesIn(m_dir).size(), 2u);

    // Names that only look alike, another target's leftover and one that
    // another user left are not this user's to remove.
    std::set<std::string> kept = {".song.wav.sonetta-abc", ".song.wav.sonetta-ABCDEFG", ".song.wav.sonetta-AB-DEF",
                                  ".tune.wav.sonetta-ABCDEF", "song.wav.sonetta-ABCDEF"};
    for (const std::string& name : kept)
        writeFileBytes(m_dir / name, "not ours");
    if (::geteuid() == 0) {
        writeFileBytes(m_dir / ".song.wav.sonetta-Others", "theirs");
        ASSERT_EQ(::chown((m_dir / ".song.wav.sonetta-Others").c_str(), 1234, 1234), 0);
        kept.insert(".song.wav.sonetta-Others");
    }
    kept.insert("song.wav");

    ASSERT_TRUE(os::replaceFile(target.string(), "now"));
    EXPECT_EQ(readBytes(target), "now");
    std::set<std::string> expected = kept;
    expected.insert(alive.begin(), alive.end());
    EXPECT_EQ(entriesOf(m_dir), expected);

    // The live writer finishes: its content is the file's, and it leaves nothing.
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(readBytes(target), "later");
    EXPECT_EQ(entriesOf(m_dir), kept);
}

TEST_F(FileWrite, AnAbandonedWriteInPlaceGivesBackWhatItReservedBeyondItsBytes)
{
    // A second name makes the write go in place.
    const fs::path target = m_dir / "linked.wav";
    writeFileBytes(target, "old content");
    fs::create_hard_link(target, m_dir / "other.wav");
    {
        std::optional<os::FileWriter> writer = os::FileWriter::open(target.string(), os::Sharing::Exclusive);
        ASSERT_TRUE(writer);
        ASSERT_FALSE(writer->staged());
        ASSERT_TRUE(writer->reserve(1 << 20));
        EXPECT_EQ(fs::file_size(target), 1u << 20);
        // Abandoned here, as a copy whose source fails to read.
    }
    EXPECT_EQ(readBytes(target), "old content");

    // One that fails after some bytes keeps them, and none of the reserved rest.
    {
        std::optional<os::FileWriter> writer = os::FileWriter::open(target.string(), os::Sharing::Exclusive);
        ASSERT_TRUE(writer && writer->reserve(1 << 20));
        ASSERT_TRUE(writer->write("new content, longer", 19));
    }
    EXPECT_EQ(readBytes(m_dir / "other.wav"), "new content, longer");
    EXPECT_EQ(entriesOf(m_dir), (std::set<std::string>{"linked.wav", "other.wav"}));
}

TEST_F(FileWrite, FifosAreMetWithoutWaiting)
{
    const fs::path fifo = m_dir / "SONETTA.INI";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Also through a link, and with a reader waiting at the other end (which
    // lets an ordinary open for writing through).
    fs::create_symlink(fifo, m_dir / "link.ini");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int result = inChildWithTimeout([&] {
        for (const fs::path& path : {fifo, m_dir / "link.ini"}) {
            if (os::readWholeFile(path.string()).status != os::FileRead::Failed)
                return 1;
            int error = 0;
            if (os::FileWriter::open(path.string(), os::Sharing::Exclusive, &error) || error != EINVAL)
                return 2;
            if (os::replaceFile(path.string(), "[Other]\n"))
                return 3;
            if (os::openForReading(path.string(), os::Sharing::Shared, &error) || error != EINVAL)
                return 4;
        }
        return 0;
    });
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
    ::close(reader);
    EXPECT_EQ(result, 0) << "-1: waited until the alarm";
    EXPECT_EQ(entriesOf(m_dir), (std::set<std::string>{"SONETTA.INI", "link.ini"}));
}

TEST_F(FileWrite, AFolderIsNoFileToRead)
{
    fs::create_directory(m_dir / "folder.wav");
    fs::create_directory_symlink(m_dir / "folder.wav", m_dir / "link.wav");
    for (const fs::path& path : {m_dir / "folder.wav", m_dir / "link.wav"}) {
        int error = 0;
        EXPECT_FALSE(os::openForReading(path.string(), os::Sharing::Ignored, &error)) << path;
        EXPECT_EQ(error, EISDIR) << path;
    }
}

TEST_F(FileWrite, ANameAtTheLengthLimitStillGetsATemporaryFile)
{
    const fs::path target = m_dir / std::string(255, 'n');
    ASSERT_TRUE(os::replaceFile(target.string(), "first"));
    ASSERT_TRUE(os::replaceFile(target.string(), "second"));
    EXPECT_EQ(readBytes(target), "second");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{std::string(255, 'n')});
}

// One writer's whole version of the file: its header, repeated over a few
// pages, so that a file made of two writes, or cut short, is seen.
std::string versionOf(int process, int write)
{
    const std::string header = "process " + std::to_string(process) + " write " + std::to_string(write) + "\n";
    std::string bytes;
    while (bytes.size() < 3 * 4096)
        bytes += header;
    return bytes;
}

bool isOneWholeVersion(const std::string& bytes)
{
    int process = -1;
    int write = -1;
    return std::sscanf(bytes.c_str(), "process %d write %d\n", &process, &write) == 2
           && bytes == versionOf(process, write);
}

TEST_F(FileWrite, WritersOfOneNameAtTheSameMomentEachReplaceItWhole)
{
    // Many strips ending together: each process writes the same settings file
    // over and over, all set off at once. No write may fail for the others'
    // sake, and whoever reads the file meanwhile finds one writer's whole version.
    constexpr int kProcesses = 20;
    constexpr int kWrites = 50;
    const fs::path target = m_dir / "SONETTA.INI";
    writeFileBytes(target, versionOf(kProcesses, 0));

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60);
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 0)
                ::_exit(255);
            int failed = 0;
            for (int write = 0; write < kWrites; ++write)
                failed += os::replaceFile(target.string(), versionOf(process, write)) ? 0 : 1;
            ::_exit(failed);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);   // all start at the end of the pipe

    int badReads = 0;
    int failedWrites = 0;
    int unfinished = 0;
    for (std::size_t ended = 0; ended < children.size();) {
        const os::FileRead read = os::readWholeFile(target.string());
        badReads += read.status == os::FileRead::Read && isOneWholeVersion(read.bytes) ? 0 : 1;
        int status = 0;
        const pid_t child = ::waitpid(-1, &status, WNOHANG);
        if (child <= 0)
            continue;
        ++ended;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 255)
            failedWrites += WEXITSTATUS(status);
        else
            ++unfinished;
    }
    EXPECT_EQ(unfinished, 0);
    EXPECT_EQ(failedWrites, 0) << "of " << kProcesses * kWrites << " writes";
    EXPECT_EQ(badReads, 0);
    EXPECT_TRUE(isOneWholeVersion(readBytes(target)));
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

} // namespace
