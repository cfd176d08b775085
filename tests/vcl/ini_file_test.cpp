// TIniFile: booleans read as 32-bit integers, writes that keep the rest of the
// file, the write error with its path; and the settings folder and file search
// that the settings steps use. The steps themselves are tested on the real
// routines with the main window, in tests/sonetta/settings_test.cpp.

#include "vcl/exceptions.h"
#include "vcl/ini_file.h"
#include "vcl/system.h"
#include "support/files.h"
#include "support/private_home.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testing_support::entriesOf;
using testing_support::readBytes;
using testing_support::writeFileBytes;

// Each test has its own settings directory ("config") and current directory ("cwd").
class Settings : public testing::Test {
protected:
    // The folder is named after the suite and the test. A parameterized test has its index in its
    // name, as in "ReadAsA32BitInteger/0", so each value gets a folder of its own too.
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_root = testing_support::privateHome() / "ini" / info->test_suite_name() / info->name();
        m_config = m_root / "config";
        m_cwd = m_root / "cwd";
        // Just the current directory is made. The settings folder stays missing, so that a test
        // can watch SettingsDirectory make it or put something else in its place; a test that
        // needs it beforehand creates it.
        fs::create_directories(m_cwd);
        // The variable has to be set before the tests run: a null result cannot be assigned to a
        // std::string.
        m_savedXdg = std::getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        m_savedCwd = fs::current_path();
        fs::current_path(m_cwd);
    }
    // The environment and the current directory belong to the whole process, so both go back
    // before the next test reads them. The folders are left on disk.
    void TearDown() override
    {
        fs::current_path(m_savedCwd);
        setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
    }

    fs::path m_root;
    fs::path m_config;
    fs::path m_cwd;
    fs::path m_savedCwd;
    std::string m_savedXdg;
};

// --- reading a boolean --------------------------------------------------------

struct ValueCase {
    const char* text; // as it stands after "ShowSlider=" in the file
    bool expected;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. The quotes
// make an empty text or a leading blank visible.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadBoolValues : public Settings, public testing::WithParamInterface<ValueCase> {};

// The default passed is false, so a true result proves that a nonzero number was read. A false
// result may mean zero or unreadable; UnreadableOrMissingGivesTheDefault tells those two apart.
TEST_P(ReadBoolValues, ReadAsA32BitInteger)
{
    fs::create_directories(m_config);
    // The file is written byte for byte, not through TIniFile, so blanks and quotes reach the
    // reader as they stand in the table.
    writeFileBytes(m_config / "SONETTA.INI", std::string("[Other]\nShowSlider=") + GetParam().text + "\n");
    const TIniFile ini((m_config / "SONETTA.INI").string());
    EXPECT_EQ(ini.ReadBool("Other", "ShowSlider", false), GetParam().expected);
}

// The range is the signed one for decimals: 2147483647 reads, 2147483648 does not. Hexadecimal may
// fill all 32 bits, so $ffffffff reads and $100000000 does not, while the eleven digits of
// $00000000001 do: the value counts, not the length. Inside quotes, blanks before a decimal number
// are skipped, but a blank after it spoils it.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadBoolValues,
    testing::Values(
        // true
        ValueCase{"1", true}, ValueCase{"2", true}, ValueCase{"-1", true}, ValueCase{" 1", true},
        ValueCase{"$A", true}, ValueCase{"0x1", true}, ValueCase{"0X1f", true}, ValueCase{"\" \t1\"", true},
        ValueCase{"+7", true}, ValueCase{"2147483647", true}, ValueCase{"-2147483648", true},
        ValueCase{"$ffffffff", true}, ValueCase{"$00000000001", true},
        // false
        ValueCase{"0", false}, ValueCase{"00", false}, ValueCase{"", false}, ValueCase{"true", false},
        ValueCase{"yes", false}, ValueCase{"1x", false}, ValueCase{"4294967296", false},
        ValueCase{"2147483648", false}, ValueCase{"-2147483649", false}, ValueCase{"$100000000", false},
        ValueCase{"-$A", false}, ValueCase{"$", false}, ValueCase{"0x", false}, ValueCase{"0x0", false},
        ValueCase{"x1", false}, ValueCase{"+", false}, ValueCase{"\"1 \"", false}, ValueCase{"\" 0x1\"", false},
        ValueCase{"1.0", false}, ValueCase{"$G", false}, ValueCase{"-0", false}));

// With a default of true, "yes" gives true because it cannot be read, while "0" gives false
// because it can. A missing key, section or file behaves like the unreadable text, without an
// exception.
TEST_F(Settings, UnreadableOrMissingGivesTheDefault)
{
    fs::create_directories(m_config);
    writeFileBytes(m_config / "SONETTA.INI", "[Other]\nShowSlider=yes\nMoveMode=0\n");
    const TIniFile ini((m_config / "SONETTA.INI").string());
    EXPECT_TRUE(ini.ReadBool("Other", "ShowSlider", true));
    EXPECT_FALSE(ini.ReadBool("Other", "MoveMode", true));
    EXPECT_TRUE(ini.ReadBool("Other", "Missing", true));
    EXPECT_TRUE(ini.ReadBool("Missing", "MoveMode", true));
    EXPECT_TRUE(TIniFile((m_root / "nothing.ini").string()).ReadBool("Other", "MoveMode", true));
}

// --- writing ------------------------------------------------------------------

TEST_F(Settings, WritesTheKeysInOrderAndReadsThemBack)
{
    // SettingsDirectory makes the folder here; nothing else in this test does.
    const std::string path = SettingsDirectory() + "/SONETTA.INI";
    TIniFile ini(path);
    ini.WriteBool("Other", "ShowSlider", true);
    ini.WriteBool("Other", "MoveMode", false);
    // Outside an update each write goes to the file at once. The first one also makes the section,
    // and booleans are stored as 1 and 0.
    EXPECT_EQ(readBytes(path), "[Other]\nShowSlider=1\nMoveMode=0\n");
    EXPECT_EQ(entriesOf(m_config), std::set<std::string>{"SONETTA.INI"});
    // Each default is the opposite of the stored value, so the result can only come from the file.
    EXPECT_TRUE(ini.ReadBool("Other", "ShowSlider", false));
    EXPECT_FALSE(ini.ReadBool("Other", "MoveMode", true));
}

// Within an update both keys reach the file in one replacement: nothing before
// UpdateFile, then the file a single write makes (one inode change, no
// temporary file left); a failure writes neither key.
TEST_F(Settings, AnUpdateWritesItsKeysInOneReplacement)
{
    fs::create_directories(m_config);
    const fs::path file = m_config / "SONETTA.INI";
    writeFileBytes(file, "[Other]\nMoveMode=1\n");
    // The inode number is noted first, to tell a new file put in the old one's place from the old
    // file written over.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    TIniFile ini(file.string());
    ini.BeginUpdate();
    ini.WriteBool("Other", "ShowSlider", true);
    ini.WriteBool("Other", "MoveMode", false);
    EXPECT_EQ(readBytes(file), "[Other]\nMoveMode=1\n");
    ini.UpdateFile();
    // MoveMode changes on its own line; ShowSlider is new and goes to the end of the section,
    // although it was written first.
    EXPECT_EQ(readBytes(file), "[Other]\nMoveMode=0\nShowSlider=1\n");
    EXPECT_EQ(entriesOf(m_config), std::set<std::string>{"SONETTA.INI"});
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);

    // A key that could not be read back spoils the whole update.
    ini.BeginUpdate();
    ini.WriteBool("Other", "ShowSlider", false);
    // The "=" inside the name would end the key early: the line "Move=Mode=1" reads back as the
    // key "Move".
    ini.WriteBool("Other", "Move=Mode", true);
    try {
        ini.UpdateFile();
        // FAIL leaves the test, so the checks below the catch run only when the exception came.
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file.string());
    }
    // ShowSlider is still 1: its own write was valid, but it shared the update with the bad key.
    EXPECT_EQ(readBytes(file), "[Other]\nMoveMode=0\nShowSlider=1\n");
}

TEST_F(Settings, OtherSectionsAndKeysAreKept)
{
    fs::create_directories(m_config);
    // The same key names stand in several sections and the lines end in CR LF. Only [Other] may
    // change: its MoveMode goes from 1 to 0 in place, and ShowSlider is added after its last key,
    // before [Z], with the same line ending.
    const std::string before = "[Window]\r\nShowSlider=0\r\n\r\n[Other]\r\nVolume=3\r\nMoveMode=1\r\n[Z]\r\nMoveMode=1\r\n";
    writeFileBytes(m_config / "SONETTA.INI", before);
    TIniFile ini((m_config / "SONETTA.INI").string());
    ini.WriteBool("Other", "ShowSlider", false);
    ini.WriteBool("Other", "MoveMode", false);
    EXPECT_EQ(readBytes(m_config / "SONETTA.INI"),
              "[Window]\r\nShowSlider=0\r\n\r\n[Other]\r\nVolume=3\r\nMoveMode=0\r\nShowSlider=0\r\n[Z]\r\nMoveMode=1\r\n");
}

// --- the settings folder and the search ------------------------------------------

TEST_F(Settings, TheSettingsDirectoryIsMadeAndHasNoTrailingSlash)
{
    // The variable gets a trailing slash that the result must not have, since callers append
    // "/SONETTA.INI" themselves.
    setenv("XDG_CONFIG_HOME", (m_config.string() + "/").c_str(), 1);
    EXPECT_EQ(SettingsDirectory(), m_config.string());
    EXPECT_TRUE(fs::is_directory(m_config));
}

TEST_F(Settings, FileSearchTriesEachFolderOfTheList)
{
    // Folder "a" is in the list but does not exist, so the search has to pass over it. "b" is
    // listed with a trailing slash, and the result still has a single one.
    fs::create_directories(m_root / "b");
    writeFileBytes(m_root / "b" / "SONETTA.INI", "");
    const std::string list = (m_root / "a").string() + ";" + (m_root / "b").string() + "/";
    EXPECT_EQ(FileSearch("SONETTA.INI", list), (m_root / "b" / "SONETTA.INI").string());
}

// --- write failures -------------------------------------------------------------

TEST_F(Settings, ADirectoryInTheFilesPlaceRaisesWithThePath)
{
    // The settings folder itself can be written to; just the file's own name is taken. The listing
    // at the end shows that no temporary file stays behind.
    fs::create_directories(m_config / "SONETTA.INI");
    const std::string path = SettingsDirectory() + "/SONETTA.INI";
    try {
        TIniFile(path).WriteBool("Other", "ShowSlider", true);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    EXPECT_TRUE(fs::is_directory(m_config / "SONETTA.INI"));
    EXPECT_EQ(entriesOf(m_config), std::set<std::string>{"SONETTA.INI"});
}

TEST_F(Settings, AParentThatIsAFileRaisesWithThePath)
{
    // With a file where the folder should be, nothing below it can be opened: a read falls back to
    // the default, a write raises, and the file in the way keeps its content.
    writeFileBytes(m_root / "config", "[Other]\nShowSlider=0\n");
    const std::string path = m_config.string() + "/SONETTA.INI";
    TIniFile ini(path);
    EXPECT_FALSE(ini.ReadBool("Other", "ShowSlider", false));
    try {
        ini.WriteBool("Other", "ShowSlider", true);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    EXPECT_EQ(readBytes(m_root / "config"), "[Other]\nShowSlider=0\n");
    EXPECT_EQ(entriesOf(m_root), (std::set<std::string>{"config", "cwd"}));
}

TEST_F(Settings, AReadOnlyFolderRaisesAndKeepsTheOldFile)
{
    // Root is not bound by permission bits, so the write has to run as another user for the modes
    // below to matter.
    testing_support::UnprivilegedScratch scratch;
    if (!scratch.usable())
        GTEST_SKIP() << "no unprivileged user to run the write as";
    const fs::path folder = scratch.path() / "cfg";
    const fs::path file = folder / "SONETTA.INI";
    const std::string before = "[Window]\nLeft=1\n[Other]\nShowSlider=0\nMoveMode=1\n";
    fs::create_directories(folder);
    writeFileBytes(file, before);
    scratch.giveAway(folder);
    scratch.giveAway(file);
    // Both modes are needed: 0444 stops writing over the file, 0555 stops putting a new one in its
    // place. They are set last, once the file is there and has changed hands.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // The outcome comes back as a number: 0 stands for the expected message alone, and 255 is
    // checked apart because then the write was not tried as the other user.
    const int result = scratch.run([&] {
        TIniFile ini(file.string());
        // MoveMode is 1 in the file and the default is false, so true proves the file can be read.
        // What fails afterwards is then the write.
        if (!ini.ReadBool("Other", "MoveMode", false))
            return 2; // set up wrongly: the user cannot read the file
        try {
            ini.WriteBool("Other", "ShowSlider", true);
        } catch (const EIniFileException& e) {
            if (e.Message() == "Unable to write to " + file.string())
                return 0;
            std::fprintf(stderr, "message: %s\n", e.what());
            return 3;
        }
        return 1;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_NE(result, 255) << "could not give up root";
    EXPECT_EQ(result, 0) << "1: no exception, 2: unreadable, 3: wrong message";
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"SONETTA.INI"});
}

} // namespace
