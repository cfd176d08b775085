/*
 * Checks how the settings directory is chosen, created and turned into a file path.
 * settingsDirectoryFor gets both candidate values as arguments, so its cases need no environment;
 * settingsDirectory reads XDG_CONFIG_HOME and HOME, so its tests set those first and then look at
 * the disk. The fixture gives each test a folder of its own and restores both variables
 * afterwards. The path-joining test needs neither and stands outside the fixture.
 */
#include "os/settings_dir.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own HOME and XDG_CONFIG_HOME values and puts the process's back afterwards.
class SettingsDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the folders of this suite apart, so a directory made by one test
        // can't satisfy another's is_directory check.
        m_root = testing_support::privateHome() / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_root);
        m_savedHome = std::getenv("HOME");
        m_savedXdg = std::getenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        setenv("HOME", m_savedHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
    }

    fs::path m_root;
    std::string m_savedHome;
    std::string m_savedXdg;
};

TEST_F(SettingsDirectory, ChoosesXdgConfigHomeOnlyWhenAbsolute)
{
    EXPECT_EQ(os::settingsDirectoryFor("/x/cfg", "/home/u"), "/x/cfg");
    EXPECT_EQ(os::settingsDirectoryFor("cfg", "/home/u"), "/home/u/.config");
    EXPECT_EQ(os::settingsDirectoryFor("", "/home/u"), "/home/u/.config");
    EXPECT_EQ(os::settingsDirectoryFor(nullptr, "/home/u"), "/home/u/.config");
    // A relative HOME is refused just as a missing one is: there is no fallback left, so the
    // result is nullopt rather than a path under the working directory.
    EXPECT_EQ(os::settingsDirectoryFor(nullptr, "home/u"), std::nullopt);
    EXPECT_EQ(os::settingsDirectoryFor(nullptr, nullptr), std::nullopt);
}

TEST_F(SettingsDirectory, HasNoTrailingSlashExceptTheRoot)
{
    EXPECT_EQ(os::settingsDirectoryFor("/x/cfg//", nullptr), "/x/cfg");
    EXPECT_EQ(os::settingsDirectoryFor("/", nullptr), "/");
    // Stripping stops at the last slash, since an empty string would no longer name the root.
    EXPECT_EQ(os::settingsDirectoryFor("///", nullptr), "/");
    EXPECT_EQ(os::settingsDirectoryFor(nullptr, "/home/u/"), "/home/u/.config");
    EXPECT_EQ(os::settingsDirectoryFor(nullptr, "/"), "/.config");
}

TEST_F(SettingsDirectory, RelativeXdgConfigHomeFallsBackToHomeConfig)
{
    setenv("HOME", m_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(os::settingsDirectory(), (m_root / ".config").string());
    EXPECT_TRUE(fs::is_directory(m_root / ".config"));
    // The rejected value must not leave a folder in the working directory either.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(SettingsDirectory, IsCreatedWithItsParentsWhenMissing)
{
    const fs::path wanted = m_root / "a" / "b" / "cfg";
    // The added slash must be gone from the result, though the variable holds it.
    setenv("XDG_CONFIG_HOME", (wanted.string() + "/").c_str(), 1);
    EXPECT_EQ(os::settingsDirectory(), wanted.string());
    ASSERT_TRUE(fs::is_directory(wanted));
    struct stat st {};
    ASSERT_EQ(::stat(wanted.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asking again finds it in place.
    EXPECT_EQ(os::settingsDirectory(), wanted.string());
}

TEST_F(SettingsDirectory, UnsetXdgConfigHomeUsesHomeConfig)
{
    unsetenv("XDG_CONFIG_HOME");
    // SetUp makes only m_root, so "home" has to be created along with .config.
    setenv("HOME", (m_root / "home").c_str(), 1);
    EXPECT_EQ(os::settingsDirectory(), (m_root / "home" / ".config").string());
    EXPECT_TRUE(fs::is_directory(m_root / "home" / ".config"));
}

TEST_F(SettingsDirectory, ThatCannotBeMadeIsStillReported)
{
    // A regular file in the parent's place makes creation fail even for root, whom permission bits
    // would not stop.
    const fs::path blocker = m_root / "file";
    { std::FILE* f = std::fopen(blocker.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    setenv("XDG_CONFIG_HOME", (blocker / "cfg").c_str(), 1);
    EXPECT_EQ(os::settingsDirectory(), (blocker / "cfg").string());
}

TEST(SettingsPaths, SearchJoinsWithOneSlashWriteAlwaysAddsOne)
{
    EXPECT_EQ(os::settingsSearchPath("/home/u/.config"), "/home/u/.config/SONETTA.INI");
    EXPECT_EQ(os::settingsWritePath("/home/u/.config"), "/home/u/.config/SONETTA.INI");
    EXPECT_EQ(os::settingsSearchPath("/"), "/SONETTA.INI");
    // The doubled slash is expected here: Linux resolves it to the same file as the search path.
    EXPECT_EQ(os::settingsWritePath("/"), "//SONETTA.INI");
}

} // namespace
