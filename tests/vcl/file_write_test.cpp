// One table of targets for both of the program's writers: the settings file as
// Exit writes it (TIniFile) and the copy of Save As (TFileStream). Every write
// runs as an ordinary user, in a child process with a time limit, so that
// permissions bind and a write that waits forever fails instead of hanging.

#include "stream_copy.h"
#include "support/files.h"
#include "support/unprivileged.h"
#include "vcl/exceptions.h"
#include "vcl/file_stream.h"
#include "vcl/ini_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testing_support::readBytes;
using testing_support::temporariesIn;
using testing_support::UnprivilegedScratch;
using testing_support::writeFileBytes;

// What stands in a target before it is written, for both writers. Its first
// line differs from anything either writer puts there, so that a write that
// destroys only the start of it is seen.
const std::string kOld = "; old\n[Other]\nShowSlider=0\n";
constexpr unsigned kWriteSeconds = 20;

std::string sourceBytes()
{
    // Past one chunk of the copy, so that the copy runs through two.
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

struct Writer {
    const char* name;
    // What a completed write leaves in the target, over kOld or in a new file.
    std::function<std::string(bool overOld)> content;
    // Writes the target and returns the message of what it raised, or nullopt.
    std::function<std::optional<std::string>(const std::string& target, const std::string& source)> write;
    std::function<std::string(const std::string& target)> refusal;
    std::function<std::string(const std::string& target)> fullDisk;
    bool hasSource;
    // The file size that a full disk allows: more than kOld (a disk never
    // refuses to write over blocks a file already has) and less than the new
    // content, so that a write in place that went ahead would change kOld.
    rlim_t room;
};

void PrintTo(const Writer& w, std::ostream* out) { *out << w.name; }

const Writer kSettings{
    "Settings",
    // One key, which makes the file grow: each key is a write of its own.
    [](bool overOld) { return (overOld ? kOld : "[Other]\n") + "MoveMode=1\n"; },
    [](const std::string& target, const std::string&) -> std::optional<std::string> {
        try {
            TIniFile(target).WriteBool("Other", "MoveMode", true);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::nullopt;
    },
    [](const std::string& target) { return "Unable to write to " + target; },
    [](const std::string& target) { return "Unable to write to " + target; },
    false,
    kOld.size() + 4,
};

const Writer kSaveAs{
    "SaveAs",
    [](bool) { return sourceBytes(); },
    [](const std::string& target, const std::string& source) -> std::optional<std::string> {
        try {
            testing_support::copyFile(source, target);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::nullopt;
    },
    [](const std::string& target) { return "Cannot create file " + target; },
    [](const std::string&) { return std::string("Stream write error"); },
    true,
    sourceBytes().size() - 4,
};

// The folder of one case, owned by the user the write runs as.
struct Scene {
    const UnprivilegedScratch& scratch;
    fs::path folder;
    fs::path source;

    fs::path file(const std::string& name, const std::string& bytes, mode_t mode = 0644) const
    {
        const fs::path path = folder / name;
        writeFileBytes(path, bytes);
        scratch.giveAway(path);
        ::chmod(path.c_str(), mode);
        return path;
    }
    fs::path link(const std::string& name, const fs::path& to) const
    {
        const fs::path path = folder / name;
        fs::create_symlink(to, path);
        scratch.giveAway(path);
        return path;
    }
    // A sticky folder that everyone may write, as /tmp, of root's; the user's
    // own file in the case's folder for a link there to lead to.
    fs::path shared() const
    {
        const fs::path path = folder / "shared";
        fs::create_directory(path);
        ::chmod(path.c_str(), 01777);
        file("real.wav", kOld);
        return path;
    }
};

// A third user, neither the one the write runs as nor the shared folder's owner.
constexpr uid_t kStranger = 4321;

enum class Result { Staged, InPlace, Refused, FullDisk };

struct Target {
    const char* name;
    std::function<fs::path(const Scene&)> make;
    Result result;
    // Further checks after the write.
    std::function<void(const Scene&, const fs::path& target, const Writer&)> check = {};
    bool saveAsOnly = false;
    bool fullDisk = false;   // the file size limit stands in for a full disk (Writer::room)
    bool needsRoot = false;  // it takes root to give a file to another user
};

void PrintTo(const Target& t, std::ostream* out) { *out << t.name; }

std::optional<struct stat> statOf(const fs::path& path, bool followLinks = true)
{
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return st;
}

mode_t modeOf(const fs::path& path) { return statOf(path)->st_mode & 07777; }

const std::vector<Target> kTargets = {
    {"NewFile", [](const Scene& s) { return s.folder / "new.wav"; }, Result::Staged},
    {"ExistingFile", [](const Scene& s) { return s.file("old.wav", kOld, 0640); }, Result::Staged,
     [](const Scene&, const fs::path& t, const Writer&) { EXPECT_EQ(modeOf(t), 0640u); }},
    {"ExtendedAttributes",
     [](const Scene& s) {
         const fs::path t = s.file("noted.wav", kOld);
         EXPECT_EQ(::setxattr(t.c_str(), "user.note", "kept", 4, 0), 0) << "no extended attributes here";
         return t;
     },
     Result::Staged,
     [](const Scene&, const fs::path& t, const Writer&) {
         char value[16] = {};
         EXPECT_EQ(::getxattr(t.c_str(), "user.note", value, sizeof value), 4);
         EXPECT_STREQ(value, "kept");
     }},
    {"ReadOnlyFile", [](const Scene& s) { return s.file("locked.wav", kOld, 0444); }, Result::Refused,
     [](const Scene&, const fs::path& t, const Writer&) { EXPECT_EQ(modeOf(t), 0444u); }},
    {"OtherHardLink",
     [](const Scene& s) {
         const fs::path t = s.file("shared.wav", kOld);
         fs::create_hard_link(t, s.folder / "other.wav");
         return t;
     },
     Result::InPlace,
     [](const Scene& s, const fs::path& t, const Writer& w) {
         EXPECT_EQ(readBytes(s.folder / "other.wav"), w.content(true)) << "the other name was split off";
         EXPECT_EQ(statOf(t)->st_nlink, 2u);
     }},
    {"AnotherOwner",
     [](const Scene& s) {
         // Root's file, which the user may write but could not give back to root.
         const fs::path t = s.folder / "theirs.wav";
         writeFileBytes(t, kOld);
         ::chmod(t.c_str(), 0666);
         return t;
     },
     Result::InPlace,
     [](const Scene&, const fs::path& t, const Writer&) {
         EXPECT_EQ(statOf(t)->st_uid, 0u);
         EXPECT_EQ(modeOf(t), 0666u);
     },
     false, false, true},
    {"FolderNotWritable",
     [](const Scene& s) {
         const fs::path sub = s.folder / "closed";
         fs::create_directory(sub);
         s.scratch.giveAway(sub);
         const fs::path t = s.file("closed/mine.wav", kOld);
         ::chmod(sub.c_str(), 0555);
         return t;
     },
     Result::InPlace},
    {"DanglingLink", [](const Scene& s) { return s.link("link.wav", "made.wav"); }, Result::Staged,
     [](const Scene& s, const fs::path& t, const Writer& w) {
         EXPECT_TRUE(fs::is_symlink(t));
         EXPECT_EQ(readBytes(s.folder / "made.wav"), w.content(false));
     }},
    {"LinkToAFile",
     [](const Scene& s) {
         s.file("real.wav", kOld);
         return s.link("link.wav", "real.wav");
     },
     Result::InPlace,
     [](const Scene& s, const fs::path& t, const Writer& w) {
         EXPECT_TRUE(fs::is_symlink(t));
         EXPECT_EQ(readBytes(s.folder / "real.wav"), w.content(true));
     }},
    {"StrangersLinkInASharedFolder",
     [](const Scene& s) {
         const fs::path t = s.shared() / "copy.wav";
         fs::create_symlink(s.folder / "real.wav", t);
         EXPECT_EQ(::lchown(t.c_str(), kStranger, kStranger), 0);
         return t;
     },
     Result::Refused,
     [](const Scene& s, const fs::path&, const Writer&) { EXPECT_EQ(readBytes(s.folder / "real.wav"), kOld); },
     false, false, true},
    {"OwnLinkInASharedFolder",
     [](const Scene& s) {
         const fs::path t = s.shared() / "copy.wav";
         fs::create_symlink(s.folder / "real.wav", t);
         s.scratch.giveAway(t);
         return t;
     },
     Result::InPlace,
     [](const Scene& s, const fs::path&, const Writer& w) {
         EXPECT_EQ(readBytes(s.folder / "real.wav"), w.content(true));
     },
     false, false, true},
    {"StrangersFileInASharedFolder",
     [](const Scene& s) {
         // One the user may write, and would write in place anywhere else.
         const fs::path t = s.shared() / "theirs.wav";
         writeFileBytes(t, kOld);
         ::chmod(t.c_str(), 0666);
         EXPECT_EQ(::chown(t.c_str(), kStranger, kStranger), 0);
         return t;
     },
     Result::Refused, {}, false, false, true},
    {"LinkToTheSource", [](const Scene& s) { return s.link("link.wav", s.source); }, Result::Refused,
     [](const Scene& s, const fs::path&, const Writer& w) { EXPECT_EQ(readBytes(s.source), w.content(true)); }, true},
    {"Fifo",
     [](const Scene& s) {
         const fs::path t = s.folder / "pipe.wav";
         EXPECT_EQ(::mkfifo(t.c_str(), 0666), 0);
         s.scratch.giveAway(t);
         return t;
     },
     Result::Refused,
     [](const Scene&, const fs::path& t, const Writer&) { EXPECT_TRUE(S_ISFIFO(statOf(t)->st_mode)); }},
    {"Directory",
     [](const Scene& s) {
         const fs::path t = s.folder / "folder.wav";
         fs::create_directory(t);
         s.scratch.giveAway(t);
         s.file("folder.wav/inner", "keep");
         return t;
     },
     Result::Refused,
     [](const Scene&, const fs::path& t, const Writer&) { EXPECT_EQ(readBytes(t / "inner"), "keep"); }},
    {"FullDisk", [](const Scene& s) { return s.file("full.wav", kOld); }, Result::FullDisk, {}, false, true},
    {"FullDiskInPlace",
     [](const Scene& s) {
         const fs::path t = s.file("full.wav", kOld);
         fs::create_hard_link(t, s.folder / "other.wav");
         return t;
     },
     Result::FullDisk,
     [](const Scene& s, const fs::path&, const Writer&) { EXPECT_EQ(readBytes(s.folder / "other.wav"), kOld); },
     false, true},
    {"LeftoverOfAKilledWriter",
     [](const Scene& s) {
         const fs::path t = s.file("again.wav", kOld);
         const int killed = s.scratch.run([&] {
             return testing_support::runUntilKilled([&] {
                        TFileStream half(t.string(), testing_support::kCreateExclusive);
                        half.WriteBuffer("half", 4);
                        testing_support::killSelf();
                    })
                        ? 0
                        : 1;
         });
         EXPECT_EQ(killed, 0) << "the writer to kill did not get going";
         EXPECT_EQ(temporariesIn(s.folder).size(), 1u) << "the killed writer left no temporary file";
         return t;
     },
     Result::Staged},
};

struct WriteOutcome {
    bool finished = false;               // the child ended by itself, in time
    std::optional<std::string> raised;   // the message of what the write raised
};

// Runs the write as the scratch's user in a child process that an alarm ends
// after kWriteSeconds; the message comes back through a pipe.
WriteOutcome runWrite(const UnprivilegedScratch& scratch, const Writer& writer, const fs::path& target,
                      const fs::path& source, std::optional<rlim_t> sizeLimit)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const int code = scratch.run([&] {
            ::alarm(kWriteSeconds);
            if (sizeLimit) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*sizeLimit, *sizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 2;
            }
            const std::optional<std::string> raised = writer.write(target.string(), source.string());
            const std::string report = raised ? "raised:" + *raised : "done";
            return ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3;
        });
        ::_exit(code);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return {};
    WriteOutcome outcome;
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (report.starts_with("raised:"))
        outcome.raised = report.substr(7);
    return outcome;
}

class WriteTargets : public testing::TestWithParam<std::tuple<Writer, Target>> {};

TEST_P(WriteTargets, KeepWhatTheTargetIs)
{
    const auto& [writer, row] = GetParam();
    if (row.saveAsOnly && !writer.hasSource)
        GTEST_SKIP() << "only Save As has a source";
    UnprivilegedScratch scratch;
    if (!scratch.usable())
        GTEST_SKIP() << "no unprivileged user to write as";
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another owner";

    const Scene scene{scratch, scratch.path() / "target", scratch.path() / "source.wav"};
    fs::create_directories(scene.folder);
    scratch.giveAway(scene.folder);
    writeFileBytes(scene.source, sourceBytes());
    scratch.giveAway(scene.source);
    const fs::path target = row.make(scene);

    const std::optional<struct stat> before = statOf(target, false);
    const std::optional<struct stat> file = statOf(target);
    const std::string oldBytes = file && S_ISREG(file->st_mode) ? readBytes(target) : "";
    const std::optional<rlim_t> limit =
        row.fullDisk ? std::optional<rlim_t>(writer.room) : std::nullopt;

    // Held open, the old file keeps its inode number to itself, so that a new
    // file that takes the name cannot come back with the same number.
    const int pin = ::open(target.c_str(), O_PATH | O_CLOEXEC);
    const WriteOutcome outcome = runWrite(scratch, writer, target, scene.source, limit);
    if (pin >= 0)
        ::close(pin);

    ASSERT_TRUE(outcome.finished) << "the write did not end by itself within " << kWriteSeconds << " s";
    const std::optional<struct stat> after = statOf(target);
    switch (row.result) {
    case Result::Staged:
    case Result::InPlace:
        EXPECT_EQ(outcome.raised, std::nullopt);
        EXPECT_EQ(readBytes(target), writer.content(oldBytes == kOld));
        if (file && after) {
            // Staged, a new file takes the name; in place, the old one is written.
            if (row.result == Result::Staged) {
                EXPECT_NE(after->st_ino, file->st_ino) << "written in place";
            } else {
                EXPECT_EQ(after->st_ino, file->st_ino) << "replaced by another file";
            }
        }
        break;
    case Result::Refused:
    case Result::FullDisk:
        EXPECT_EQ(outcome.raised,
                  row.result == Result::Refused ? writer.refusal(target.string()) : writer.fullDisk(target.string()));
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->st_ino, file->st_ino);
        EXPECT_EQ(after->st_mode, file->st_mode);
        EXPECT_EQ(after->st_size, file->st_size);
        if (S_ISREG(after->st_mode)) {
            EXPECT_EQ(readBytes(target), oldBytes);
        }
        break;
    }
    if (before && S_ISLNK(before->st_mode)) {
        EXPECT_TRUE(fs::is_symlink(target)) << "the link was replaced";
    }
    if (row.check)
        row.check(scene, target, writer);
    EXPECT_EQ(temporariesIn(scene.folder), std::set<std::string>{});
    EXPECT_EQ(temporariesIn(target.parent_path()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    BothWriters, WriteTargets, testing::Combine(testing::Values(kSettings, kSaveAs), testing::ValuesIn(kTargets)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
