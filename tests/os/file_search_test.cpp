/*
 * Checks that os::findFile looks in the current directory before the listed ones and skips what is
 * not a file, and that os::joinPath puts in a slash only where one is missing. The fixture makes
 * the folders cwd and dir for each test and moves the process into cwd, so bare names in the tests
 * land there. TearDown moves back, because the current directory belongs to the whole process.
 */
#include "os/file_search.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Runs each test in a fresh current directory, with a second folder to search.
class FileSearch : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = testing_support::privateHome() / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_root / "cwd");
        fs::create_directories(m_root / "dir");
        m_savedCwd = fs::current_path();
        fs::current_path(m_root / "cwd");
    }
    void TearDown() override { fs::current_path(m_savedCwd); }

    std::string dir() const { return (m_root / "dir").string(); }

    fs::path m_root;
    fs::path m_savedCwd;
};

TEST_F(FileSearch, CurrentDirectoryComesFirstAndGivesTheBareName)
{
    touch("SONETTA.INI");
    touch(m_root / "dir" / "SONETTA.INI");
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir()}), "SONETTA.INI");
}

TEST_F(FileSearch, ThenEachDirectoryInOrder)
{
    fs::create_directories(m_root / "other");
    touch(m_root / "dir" / "SONETTA.INI");
    touch(m_root / "other" / "SONETTA.INI");
    const std::string other = (m_root / "other").string();
    // The empty entry finds nothing here, and other is listed before dir, so its copy wins
    // although dir holds one too.
    EXPECT_EQ(os::findFile("SONETTA.INI", {"", other, dir()}), other + "/SONETTA.INI");
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir() + "/", other}), dir() + "/SONETTA.INI");
}

TEST_F(FileSearch, DirectoriesDoNotCount)
{
    fs::create_directories("SONETTA.INI");
    fs::create_directories(m_root / "dir" / "SONETTA.INI");
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir()}), "");
}

TEST_F(FileSearch, ALinkCountsByWhatItPointsTo)
{
    touch(m_root / "target");
    fs::create_symlink(m_root / "target", "SONETTA.INI");
    // This link dangles. It goes unnoticed while the good link in the current directory is found
    // first; once that is removed, it must count as no file.
    fs::create_symlink(m_root / "missing", m_root / "dir" / "SONETTA.INI");
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir()}), "SONETTA.INI");
    fs::remove("SONETTA.INI");
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir()}), "");
}

TEST_F(FileSearch, NothingFoundGivesEmptyText)
{
    EXPECT_EQ(os::findFile("SONETTA.INI", {dir()}), "");
    EXPECT_EQ(os::findFile("SONETTA.INI", {}), "");
    // An empty name must not turn into a match on the folder itself.
    EXPECT_EQ(os::findFile("", {dir()}), "");
}

TEST(JoinPath, AddsASlashOnlyWhereNeeded)
{
    EXPECT_EQ(os::joinPath("/a", "n"), "/a/n");
    EXPECT_EQ(os::joinPath("/a/", "n"), "/a/n");
    EXPECT_EQ(os::joinPath("/", "n"), "/n");
    EXPECT_EQ(os::joinPath("", "n"), "n");
}

} // namespace
