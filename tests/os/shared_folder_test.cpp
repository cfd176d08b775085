// Links and files that another user planted in a folder that everyone may write,
// met by the settings file's write and read and by Save As's writer. In a sticky
// one (as /tmp) only the user's own links and the folder owner's are followed,
// at every step of the way, and another user's file is not written; the machine's
// own settings for such folders play no part.
//
// The table runs as root, the user whose files are at stake; "nobody" plants.
// Before it: links in the user's own folders lead where the kernel takes them.

#include "os/file.h"
#include "os/file_read.h"
#include "os/file_write.h"
#include "os/profile.h"
#include "support/files.h"
#include "support/private_home.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testing_support::readBytes;
using testing_support::temporariesIn;
using testing_support::UnprivilegedScratch;
using testing_support::writeFileBytes;

// Every part of a path the walk gives back is looked at for itself: no link.
bool holdsNoLink(const fs::path& path)
{
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        if (!part.empty() && part != "/" && fs::is_symlink(prefix))
            return false;
    }
    return true;
}

TEST(FollowLinks, LinksInTheUsersOwnFoldersLeadWhereTheKernelTakesThem)
{
    const fs::path root = testing_support::privateHome() / "links";
    fs::remove_all(root);
    fs::create_directories(root / "real" / "deeper");
    writeFileBytes(root / "real" / "file", "x");
    fs::create_symlink("real", root / "relative");          // relative to its folder
    fs::create_symlink(root / "real", root / "absolute");
    fs::create_symlink("../file", root / "real" / "deeper" / "up");
    fs::create_symlink("relative/deeper/up", root / "chain");
    fs::create_symlink("missing", root / "dangling");
    fs::create_symlink("loop", root / "loop");
    const std::string r = root.string();
    const fs::path before = fs::current_path();
    fs::current_path(root);

    struct Case {
        std::string path;
        std::optional<std::string> leadsTo;  // nullopt: the kernel's answer
        bool throughLink;
        int error = 0;                       // the walk fails with this
    };
    const std::vector<Case> cases = {
        {r + "/real/file", r + "/real/file", false},
        {r + "/relative/file", r + "/real/file", false},
        {r + "/absolute/deeper/../file", r + "/real/file", false},
        {r + "/chain", r + "/real/file", true},
        {"chain", "real/file", true},
        {"./relative//deeper/./up", "real/file", true},
        {"relative/..", ".", false},
        {"relative/../../links/real", "../links/real", false},
        {r + "/dangling", r + "/missing", true},
        {r + "/absolute/", r + "/real/", true},
        {r + "/new/file", std::nullopt, false, ENOENT},
        {r + "/real/file/more", std::nullopt, false, ENOTDIR},
        {r + "/loop", std::nullopt, false, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        const std::optional<os::LinkFreePath> walked = os::followLinks(c.path);
        if (c.error) {
            EXPECT_FALSE(walked);
            EXPECT_EQ(errno, c.error);
            continue;
        }
        ASSERT_TRUE(walked) << std::strerror(errno);
        EXPECT_EQ(walked->path, *c.leadsTo);
        EXPECT_EQ(walked->throughLink, c.throughLink);
        EXPECT_TRUE(holdsNoLink(walked->path));
        if (fs::exists(c.path)) {
            EXPECT_TRUE(fs::equivalent(walked->path, c.path));
        }
    }
    fs::current_path(before);
}

const std::string kPrecious = "[Other]\nMoveMode=7\n";

enum class Who { User, Nobody };
enum class Kind {
    Dangling,     // shared/SONETTA.INI -> a file of the user's that does not exist yet
    ToAFile,      // shared/SONETTA.INI -> the user's file
    Chained,      // the user's own link -> shared/step -> the user's file
    FolderLink,   // shared/folder/SONETTA.INI, where shared/folder -> the user's folder
    File,         // shared/SONETTA.INI is a file of its own
};

struct Planted {
    const char* name;
    Kind kind;
    bool sticky;        // shared is 1777, else 0777
    Who folderOwner;
    Who planter;        // who made the link (or the file) in shared
    bool trusted;       // the writers may go where it leads
};

void PrintTo(const Planted& p, std::ostream* out) { *out << p.name; }

const Planted kPlanted[] = {
    {"StrangersDanglingLink", Kind::Dangling, true, Who::User, Who::Nobody, false},
    {"StrangersLinkToAFile", Kind::ToAFile, true, Who::User, Who::Nobody, false},
    {"StrangersLinkSecondInAChain", Kind::Chained, true, Who::User, Who::Nobody, false},
    {"StrangersLinkToAFolder", Kind::FolderLink, true, Who::User, Who::Nobody, false},
    {"FolderOwnersDanglingLink", Kind::Dangling, true, Who::Nobody, Who::Nobody, true},
    {"FolderOwnersLinkToAFile", Kind::ToAFile, true, Who::Nobody, Who::Nobody, true},
    {"FolderOwnersLinkSecondInAChain", Kind::Chained, true, Who::Nobody, Who::Nobody, true},
    {"OwnDanglingLink", Kind::Dangling, true, Who::Nobody, Who::User, true},
    {"OwnLinkToAFile", Kind::ToAFile, true, Who::Nobody, Who::User, true},
    {"OwnLinkToAFolder", Kind::FolderLink, true, Who::Nobody, Who::User, true},
    {"StrangersDanglingLinkNotSticky", Kind::Dangling, false, Who::User, Who::Nobody, true},
    {"StrangersLinkToAFileNotSticky", Kind::ToAFile, false, Who::User, Who::Nobody, true},
    {"StrangersLinkSecondInAChainNotSticky", Kind::Chained, false, Who::User, Who::Nobody, true},
    {"StrangersFile", Kind::File, true, Who::User, Who::Nobody, false},
    {"FolderOwnersFile", Kind::File, true, Who::Nobody, Who::Nobody, true},
    {"OwnFile", Kind::File, true, Who::Nobody, Who::User, true},
    {"StrangersFileNotSticky", Kind::File, false, Who::User, Who::Nobody, true},
};

// One of the ways the program meets the name: what it makes of the target, or
// nullopt when it refuses.
struct Access {
    const char* name;
    bool writes;
    std::function<bool(const std::string& path)> run;
    // The bytes of the file the path leads to afterwards, when the access went
    // there; old is what stood there (nullopt: nothing).
    std::function<std::optional<std::string>(const std::optional<std::string>& old)> reached;
};

void PrintTo(const Access& a, std::ostream* out) { *out << a.name; }

const std::string kCopy = "RIFF, the copy's bytes";

const Access kAccesses[] = {
    {"SettingsWrite", true,
     [](const std::string& path) { return os::writeProfileString("Other", "MoveMode", "1", path); },
     [](const std::optional<std::string>&) { return std::optional<std::string>("[Other]\nMoveMode=1\n"); }},
    {"SaveAs", true,
     [](const std::string& path) {
         std::optional<os::FileWriter> writer = os::FileWriter::open(path, os::Sharing::Exclusive);
         return writer && writer->reserve(static_cast<std::int64_t>(kCopy.size()))
                && writer->write(kCopy.data(), kCopy.size()) && writer->commit() == os::FileWriter::Commit::Done;
     },
     [](const std::optional<std::string>&) { return std::optional<std::string>(kCopy); }},
    // Reading leaves the bytes; the path is also opened for the copy's source
    // and, in mci/, for playing, through the same rule.
    {"SettingsRead", false,
     [](const std::string& path) {
         const os::FileRead read = os::readWholeFile(path);
         return read.status == os::FileRead::Missing || (read.status == os::FileRead::Read && read.bytes == kPrecious);
     },
     [](const std::optional<std::string>& old) { return old; }},
};

class PlantedInASharedFolder : public testing::TestWithParam<std::tuple<Access, Planted>> {};

TEST_P(PlantedInASharedFolder, IsFollowedOnlyWhenTrusted)
{
    // Named apart, as lambdas below take them.
    const Access& access = std::get<0>(GetParam());
    const Planted& row = std::get<1>(GetParam());
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can watch another user plant links";
    UnprivilegedScratch scratch;
    if (!scratch.usable())
        GTEST_SKIP() << "no unprivileged user to plant as";

    // The user's own folders, which nobody may not write, and the shared one.
    const fs::path mine = scratch.path() / "mine";
    const fs::path victim = scratch.path() / "victim";
    const fs::path shared = scratch.path() / "shared";
    fs::create_directories(mine);
    fs::create_directories(victim);
    fs::create_directories(shared);
    ::chmod(mine.c_str(), 0755);
    ::chmod(victim.c_str(), 0755);
    if (row.folderOwner == Who::Nobody)
        scratch.giveAway(shared);
    ASSERT_EQ(::chmod(shared.c_str(), row.sticky ? 01777 : 0777), 0);

    const fs::path precious = victim / "SONETTA.INI";
    if (row.kind != Kind::Dangling)
        writeFileBytes(precious, kPrecious);

    // What the planter puts in the shared folder, as that user.
    const auto plant = [&](const std::function<bool()>& make) {
        if (row.planter == Who::User)
            return make();
        return scratch.run([&] { return make() ? 0 : 1; }) == 0;
    };
    fs::path path = shared / "SONETTA.INI";
    fs::path planted = path;
    fs::path reached = precious;
    std::string leadsTo = precious.string();
    switch (row.kind) {
    case Kind::Dangling:
    case Kind::ToAFile:
        break;
    case Kind::Chained:
        planted = shared / "step";
        path = mine / "SONETTA.INI";
        fs::create_symlink(planted, path);
        break;
    case Kind::FolderLink:
        planted = shared / "folder";
        leadsTo = victim.string();
        path = planted / "SONETTA.INI";
        break;
    case Kind::File:
        reached = path;
        break;
    }
    ASSERT_TRUE(plant([&] {
        if (row.kind == Kind::File) {
            writeFileBytes(planted, kPrecious);
            return ::chmod(planted.c_str(), 0666) == 0;
        }
        return ::symlink(leadsTo.c_str(), planted.c_str()) == 0;
    })) << "could not plant " << planted;
    struct stat plantedSt {};
    ASSERT_EQ(::lstat(planted.c_str(), &plantedSt), 0);
    ASSERT_EQ(plantedSt.st_uid == 0, row.planter == Who::User);

    const std::optional<std::string> old =
        fs::exists(reached) ? std::optional<std::string>(readBytes(reached)) : std::nullopt;
    const bool refused = !row.trusted && (access.writes || row.kind != Kind::File);

    EXPECT_EQ(access.run(path.string()), !refused);

    const std::optional<std::string> now =
        fs::exists(reached) ? std::optional<std::string>(readBytes(reached)) : std::nullopt;
    EXPECT_EQ(now, refused ? old : access.reached(old));
    if (row.kind != Kind::File) {
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(fs::read_symlink(planted).string(), leadsTo) << "the link was replaced";
    }
    for (const fs::path& folder : {shared, victim, mine})
        EXPECT_EQ(temporariesIn(folder), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedInASharedFolder, testing::Combine(testing::ValuesIn(kAccesses), testing::ValuesIn(kPlanted)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
