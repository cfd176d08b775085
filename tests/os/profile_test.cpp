/*
 * Checks reading and writing of INI settings through os::readProfileString and
 * os::writeProfileString, down to the exact bytes left in the file. ProfileFile points the
 * settings directory at the test's own folder through XDG_CONFIG_HOME and wraps both calls for one
 * file there. The parameterized suites build on it with odd files, entries that must be refused
 * and entries that must read back unchanged. Tests of failing writes also check that the old
 * content stays and that no extra file is left. The last test calls the text functions directly,
 * on strings.
 */
#include "os/profile.h"
#include "os/profile_text.h"
#include "support/files.h"
#include "support/private_home.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using testing_support::entriesOf;
using testing_support::readBytes;
using testing_support::writeFileBytes;

// A fresh folder per test, which is also the settings directory.
class ProfileFile : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together keep the folders apart. For parameterized tests both
        // contain a slash, as in Profile/OddFiles and SurviveTheWrite/empty, so the path gets more
        // levels, which create_directories makes as well.
        m_dir = testing_support::privateHome() / "profile" / info->test_suite_name() / info->name();
        fs::create_directories(m_dir);
        m_savedXdg = std::getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        m_file = m_dir / "SONETTA.INI";
    }
    void TearDown() override { setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1); }

    // The standard default is a text that no test file contains, so a missing key can be told from
    // one with an empty value.
    std::string read(const std::string& section, const std::string& key, const std::string& def = "<default>") const
    {
        return os::readProfileString(section, key, def, m_file.string());
    }
    bool write(const std::string& section, const std::string& key, const std::string& value) const
    {
        return os::writeProfileString(section, key, value, m_file.string());
    }
    // The two writes of an Exit with the slider shown and the title bar off.
    bool writeExitPair() const { return write("Other", "ShowSlider", "1") && write("Other", "MoveMode", "0"); }

    fs::path m_dir;
    // A full path, so read and write do not depend on the settings directory;
    // ABareNameLivesInTheSettingsDirectory is the test that passes a bare name.
    fs::path m_file;
    std::string m_savedXdg;
};

TEST_F(ProfileFile, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(read("Other", "ShowSlider"), "<default>");
    writeFileBytes(m_file, "[Window]\nShowSlider=1\n[Other]\nMoveMode=1\n");
    // The key exists, but under [Window]; another section must not answer for [Other].
    EXPECT_EQ(read("Other", "ShowSlider"), "<default>");
    EXPECT_EQ(read("Missing", "MoveMode"), "<default>");
    EXPECT_EQ(read("Other", "MoveMode"), "1");
    EXPECT_EQ(read("Other", "MoveMode", ""), "1");
}

TEST_F(ProfileFile, NamesMatchWithoutLetterCaseAndTheFirstOneCounts)
{
    writeFileBytes(m_file, "[oTHER]\nshowslider=1\nSHOWSLIDER=2\n[Other]\nShowSlider=3\nMoveMode=4\n");
    EXPECT_EQ(read("Other", "ShowSlider"), "1");
    // Only the first section of the name counts.
    EXPECT_EQ(read("Other", "MoveMode"), "<default>");

    // The write picks the same entry as the read, the first match in the first matching section.
    // Only the value changes: the names keep the spelling they have in the file, not the caller's.
    ASSERT_TRUE(write("OTHER", "ShowSlider", "0"));
    EXPECT_EQ(readBytes(m_file), "[oTHER]\nshowslider=0\nSHOWSLIDER=2\n[Other]\nShowSlider=3\nMoveMode=4\n");
}

TEST_F(ProfileFile, BlanksAroundNamesAndValuesAndOnePairOfQuotesAreDropped)
{
    // Quotes protect blanks: MoveMode gives a blank and 1, while ShowSlider loses its outer blanks
    // and keeps the inner one. B keeps both of its marks because they do not match. C has no '='
    // and counts as a key with an empty value, not as missing. Text after the closing bracket of a
    // section line is ignored.
    writeFileBytes(m_file, "  [ Other ]  ; note\n  ShowSlider  =  1 2  \r\nMoveMode=\" 1\"\nA='x'\nB=\"y'\nC\n; D=1\n");
    EXPECT_EQ(read("Other", "ShowSlider"), "1 2");
    EXPECT_EQ(read("Other", "MoveMode"), " 1");
    EXPECT_EQ(read("Other", "A"), "x");
    EXPECT_EQ(read("Other", "B"), "\"y'");
    EXPECT_EQ(read("Other", "C"), "");
    // A line that starts with ';' is no entry, so even asking for it by its exact text finds
    // nothing.
    EXPECT_EQ(read("Other", "; D"), "<default>");
}

TEST_F(ProfileFile, ValuesAreCutTo1023CharactersSoLongerOnesAreNotWritten)
{
    writeFileBytes(m_file, "[Other]\nLong=" + std::string(5000, 'v') + "\n");
    EXPECT_EQ(read("Other", "Long"), std::string(1023, 'v'));
    // The cut applies to the caller's default too, not just to text from the file.
    EXPECT_EQ(read("Other", "Missing", std::string(2000, 'd')), std::string(1023, 'd'));

    // What a read could not give back in full is refused, and the file is kept.
    const std::string before = readBytes(m_file);
    EXPECT_FALSE(write("Other", "Long", std::string(1024, 'w')));
    EXPECT_EQ(readBytes(m_file), before);
    // 1023 is the longest value accepted, one less than the write refused above.
    ASSERT_TRUE(write("Other", "Long", std::string(1023, 'w')));
    EXPECT_EQ(read("Other", "Long"), std::string(1023, 'w'));
}

TEST_F(ProfileFile, ABareNameLivesInTheSettingsDirectory)
{
    const fs::path cwd = m_dir / "cwd";
    fs::create_directories(cwd);
    const fs::path saved = fs::current_path();
    fs::current_path(cwd);
    // The two files hold different values, so each read tells which file it came from.
    writeFileBytes(cwd / "SONETTA.INI", "[Other]\nShowSlider=cwd\n");
    writeFileBytes(m_file, "[Other]\nShowSlider=settings\n");

    EXPECT_EQ(os::readProfileString("Other", "ShowSlider", "", "SONETTA.INI"), "settings");
    // With a slash the name is a path, taken from the current directory; without one it is looked
    // up in the settings directory, even though the current directory has a file of that name.
    EXPECT_EQ(os::readProfileString("Other", "ShowSlider", "", "./SONETTA.INI"), "cwd");
    EXPECT_TRUE(os::writeProfileString("Other", "MoveMode", "1", "SONETTA.INI"));
    EXPECT_EQ(readBytes(m_file), "[Other]\nShowSlider=settings\nMoveMode=1\n");
    EXPECT_EQ(readBytes(cwd / "SONETTA.INI"), "[Other]\nShowSlider=cwd\n");
    fs::current_path(saved);
}

TEST_F(ProfileFile, AFirstExitWritesTheExampleByteForByte)
{
    // There is no file yet: the first write creates it with the section, and the second adds its
    // key below the first.
    ASSERT_TRUE(writeExitPair());
    EXPECT_EQ(readBytes(m_file), "[Other]\nShowSlider=1\nMoveMode=0\n");
    // Writing the same pair again changes nothing; other values replace in place.
    ASSERT_TRUE(writeExitPair());
    EXPECT_EQ(readBytes(m_file), "[Other]\nShowSlider=1\nMoveMode=0\n");
    ASSERT_TRUE(write("Other", "ShowSlider", "0"));
    ASSERT_TRUE(write("Other", "MoveMode", "1"));
    EXPECT_EQ(readBytes(m_file), "[Other]\nShowSlider=0\nMoveMode=1\n");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

TEST_F(ProfileFile, OnlyTheTwoKeysInOtherChange)
{
    writeFileBytes(m_file,
               "; Sonetta\n[Window]\nShowSlider=7\nMoveMode=7\n\n[Other]\nmovemode = 1   ; old\nVolume=3\n"
               "; trailing note\n\n[Last]\nShowSlider=9\n");
    // The profile format knows no comments after a value: "; old" belongs to it.
    ASSERT_TRUE(writeExitPair());
    // movemode is matched without letter case and keeps its spelling and the blanks around '='.
    // ShowSlider is new to [Other], so it goes below the section's last line that is not blank,
    // here the trailing note, and the empty line before [Last] stays where it was. The same keys
    // in [Window] and [Last] are untouched.
    EXPECT_EQ(readBytes(m_file),
              "; Sonetta\n[Window]\nShowSlider=7\nMoveMode=7\n\n[Other]\nmovemode = 0\nVolume=3\n"
              "; trailing note\nShowSlider=1\n\n[Last]\nShowSlider=9\n");
}

TEST_F(ProfileFile, NewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn)
{
    // Fixing the mask makes the new file's mode predictable: 0666 without the bits of 022 is 0644.
    const mode_t savedMask = ::umask(022);
    ASSERT_TRUE(write("Other", "ShowSlider", "1"));
    ::umask(savedMask);
    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // 0604 differs from the 0644 of a new file, so finding it after the write shows that the old
    // mode was carried over.
    ASSERT_EQ(::chmod(m_file.c_str(), 0604), 0);
    ASSERT_TRUE(write("Other", "MoveMode", "1"));
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ProfileFile, ALinkedFileIsReplacedWhereItLives)
{
    fs::create_directories(m_dir / "real");
    writeFileBytes(m_dir / "real" / "settings.ini", "[A]\nk=v\n");
    // The link's target is relative and must be resolved from the link's own folder, not from the
    // current directory.
    fs::create_symlink("real/settings.ini", m_file);
    ASSERT_TRUE(write("Other", "ShowSlider", "1"));
    // Renaming a new file over m_file would replace the link itself and leave the real file with
    // its old content.
    EXPECT_TRUE(fs::is_symlink(m_file));
    EXPECT_EQ(readBytes(m_dir / "real" / "settings.ini"), "[A]\nk=v\n[Other]\nShowSlider=1\n");
    EXPECT_EQ(entriesOf(m_dir / "real"), std::set<std::string>{"settings.ini"});
}

// Files the settings write must pass through with every other byte as it was.
struct OddFile {
    const char* name;
    std::string before;
    std::string after; // after the two writes of an Exit
};

// GoogleTest prints a parameter through this; without it, a failure would show the raw bytes of
// the struct instead of the row's name.
void PrintTo(const OddFile& f, std::ostream* os) { *os << f.name; }

// ProfileFile is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class OddFiles : public ProfileFile, public testing::WithParamInterface<OddFile> {};

TEST_P(OddFiles, SurviveTheWrite)
{
    writeFileBytes(m_file, GetParam().before);
    ASSERT_TRUE(writeExitPair());
    EXPECT_EQ(readBytes(m_file), GetParam().after);
    // Reading back shows that the reader, too, finds the entries in the odd layout.
    EXPECT_EQ(read("Other", "ShowSlider"), "1");
    EXPECT_EQ(read("Other", "MoveMode"), "0");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

// 1,048,576 characters without a line break, used both as a value and as a name.
const std::string kLong(1 << 20, 'x');

// Added lines follow the file's line ending: the crlf rows gain \r\n, the others \n. A missing
// final newline is supplied when a line is added behind it; in no_final_newline_value_in_place
// both keys exist, so the file still ends without one. A lone \r breaks no line, so "[A]\rk=v\r"
// stays a single line. A NUL is a character like others, so the last line of nul_bytes is not
// blank and the new key goes below it. "[Other" without its bracket opens no section, so a real
// one is added.
INSTANTIATE_TEST_SUITE_P(
    Profile, OddFiles,
    testing::Values(
        OddFile{"empty", "", "[Other]\nShowSlider=1\nMoveMode=0\n"},
        OddFile{"blank_lines", "\n\n", "\n\n[Other]\nShowSlider=1\nMoveMode=0\n"},
        OddFile{"crlf_with_section", "[A]\r\nk=v\r\n[Other]\r\nShowSlider=0\r\n",
                "[A]\r\nk=v\r\n[Other]\r\nShowSlider=1\r\nMoveMode=0\r\n"},
        OddFile{"crlf_without_section", "[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n[Other]\r\nShowSlider=1\r\nMoveMode=0\r\n"},
        OddFile{"crlf_no_final_newline", "[A]\r\nk=v", "[A]\r\nk=v\r\n[Other]\r\nShowSlider=1\r\nMoveMode=0\r\n"},
        OddFile{"no_final_newline", "[A]\nk=v", "[A]\nk=v\n[Other]\nShowSlider=1\nMoveMode=0\n"},
        OddFile{"no_final_newline_in_other", "[Other]\nShowSlider=0", "[Other]\nShowSlider=1\nMoveMode=0\n"},
        OddFile{"no_final_newline_value_in_place", "[Other]\nMoveMode=1\nShowSlider=0",
                "[Other]\nMoveMode=0\nShowSlider=1"},
        OddFile{"nul_bytes", "[A]\nk=a\0b\n\0\0\n[Other]\nMoveMode=1\n\0"s,
                "[A]\nk=a\0b\n\0\0\n[Other]\nMoveMode=0\n\0\nShowSlider=1\n"s},
        OddFile{"very_long_lines", "[A]\nk=" + kLong + "\n" + kLong + "\n[Other]\nMoveMode=" + kLong + "\n",
                "[A]\nk=" + kLong + "\n" + kLong + "\n[Other]\nMoveMode=0\nShowSlider=1\n"},
        OddFile{"invalid_utf8", "[\xff\xfe]\nk=\xc3\x28\xa0\n[Other]\nShowSlider=\xe2\x82\n\xf0\x28\x8c\x28\n",
                "[\xff\xfe]\nk=\xc3\x28\xa0\n[Other]\nShowSlider=1\n\xf0\x28\x8c\x28\nMoveMode=0\n"},
        OddFile{"lone_carriage_returns", "[A]\rk=v\r", "[A]\rk=v\r\n[Other]\nShowSlider=1\nMoveMode=0\n"},
        OddFile{"unclosed_section_line", "[Other\nShowSlider=0\n", "[Other\nShowSlider=0\n[Other]\nShowSlider=1\nMoveMode=0\n"}),
    [](const testing::TestParamInfo<OddFile>& info) { return std::string(info.param.name); });

TEST_F(ProfileFile, OddFilesReadWithoutHarm)
{
    // The s suffix keeps the text beyond the NUL; a plain literal would end there when turned into
    // a string.
    writeFileBytes(m_file, "[A]\nk=a\0b\n"s + kLong + "=long\n[Other]\r\nShowSlider=\xff\xfe\r\n");
    EXPECT_EQ(read("A", "k"), "a\0b"s);
    // The limit of 1023 characters is for values: a key of a million characters is still found.
    EXPECT_EQ(read("A", kLong), "long");
    EXPECT_EQ(read("Other", "ShowSlider"), "\xff\xfe");
}

TEST_F(ProfileFile, EntriesThatCouldNotBeReadBackAreRefused)
{
    writeFileBytes(m_file, "[Other]\nShowSlider=0\n");
    // The line Show=Slider=1 would read back as the key Show with the value Slider=1, since the
    // first '=' ends the name. The line break in the next value would start a section line of its
    // own.
    EXPECT_FALSE(write("Other", "Show=Slider", "1"));
    EXPECT_FALSE(write("Other", "ShowSlider", "1\n[Evil]"));
    EXPECT_FALSE(write("Oth]er", "ShowSlider", "1"));
    EXPECT_FALSE(write("", "ShowSlider", "1"));
    EXPECT_FALSE(write("Other", "", "1"));
    // This would make a comment line, which the reader skips.
    EXPECT_FALSE(write("Other", "; x", "1"));
    EXPECT_EQ(readBytes(m_file), "[Other]\nShowSlider=0\n");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

// Entries the reader would return changed, or not find again: blanks at either
// end of a name or the value are trimmed on reading (and a name that is not
// found again gets a new copy on every write), one pair of matching quotes is
// taken off a value.
struct Entry {
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters, digits and underscores.
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

class UnreadableEntries : public ProfileFile, public testing::WithParamInterface<Entry> {};

TEST_P(UnreadableEntries, AreRefusedAndTheFileIsKept)
{
    const std::string before = "[Other]\nShowSlider=0\n";
    writeFileBytes(m_file, before);
    const Entry& e = GetParam();
    // The check on its own and the write must agree about what is refused.
    EXPECT_FALSE(os::isWritableProfileEntry(e.section, e.key, e.value));
    EXPECT_FALSE(write(e.section, e.key, e.value));
    EXPECT_FALSE(write(e.section, e.key, e.value));
    EXPECT_EQ(readBytes(m_file), before);
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

// Form feed and vertical tab count as blanks here, like space and tab. Two quotes alone would read
// back as an empty value, and so would a value of blanks. In the last row the line would be
// "[New=]", which is a section line and no entry.
INSTANTIATE_TEST_SUITE_P(
    Profile, UnreadableEntries,
    testing::Values(Entry{"value_leading_blank", "Other", "ShowSlider", " 1"},
                    Entry{"value_trailing_blank", "Other", "ShowSlider", "1 "},
                    Entry{"value_trailing_tab", "Other", "ShowSlider", "1\t"},
                    Entry{"value_only_blanks", "Other", "ShowSlider", "  "},
                    Entry{"value_in_double_quotes", "Other", "ShowSlider", "\"1\""},
                    Entry{"value_in_single_quotes", "Other", "ShowSlider", "'1'"},
                    Entry{"value_empty_quotes", "Other", "ShowSlider", "\"\""},
                    Entry{"section_leading_blank", " Other", "ShowSlider", "1"},
                    Entry{"section_trailing_blank", "Other ", "ShowSlider", "1"},
                    Entry{"section_trailing_form_feed", "Other\f", "ShowSlider", "1"},
                    Entry{"key_leading_blank", "Other", " ShowSlider", "1"},
                    Entry{"key_trailing_blank", "Other", "ShowSlider ", "1"},
                    Entry{"key_trailing_vertical_tab", "Other", "ShowSlider\v", "1"},
                    Entry{"key_like_a_section", "Other", "[New", "]"}),
    [](const testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// What may be written reads back exactly, and writing it again changes nothing.
class ReadableEntries : public ProfileFile, public testing::WithParamInterface<Entry> {};

TEST_P(ReadableEntries, ReadBackAsWrittenAndAreNotRepeated)
{
    writeFileBytes(m_file, "[Other]\nShowSlider=0\n");
    const Entry& e = GetParam();
    ASSERT_TRUE(write(e.section, e.key, e.value));
    // A repeated key would not show in the value, as the first copy still answers; comparing the
    // whole file after the second write reveals it.
    const std::string once = readBytes(m_file);
    EXPECT_EQ(read(e.section, e.key), e.value);
    ASSERT_TRUE(write(e.section, e.key, e.value));
    EXPECT_EQ(readBytes(m_file), once);
}

// These sit just inside the rules. A single quote mark is no pair, and two different ones do not
// match, so nothing is taken off. Brackets and semicolons matter at the start of a line, not
// inside a key or in a value. "ShowSlider==1=" is split at the first '=', which leaves "=1=" as
// the value.
INSTANTIATE_TEST_SUITE_P(
    Profile, ReadableEntries,
    testing::Values(Entry{"the_programs_own", "Other", "ShowSlider", "1"},
                    Entry{"empty_value", "Other", "ShowSlider", ""},
                    Entry{"inner_blanks", "My Section", "My Key", "a  b"},
                    Entry{"one_quote", "Other", "ShowSlider", "\""},
                    Entry{"unmatched_quotes", "Other", "ShowSlider", "\"1'"},
                    Entry{"quotes_inside", "Other", "ShowSlider", "a\"b\"c"},
                    Entry{"bracket_inside_names", "Ot[her", "Show]Slider", "[1]"},
                    Entry{"semicolon_inside", "Other", "Show;Slider", "; 1"},
                    Entry{"equals_in_value", "Other", "ShowSlider", "=1="}),
    [](const testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

TEST_F(ProfileFile, ADirectoryInTheFilesPlaceFailsTheWrite)
{
    fs::create_directories(m_file);
    // With a file inside, a write that cleared the folder out of its way would be noticed.
    writeFileBytes(m_file / "inner", "keep");
    EXPECT_FALSE(writeExitPair());
    EXPECT_EQ(read("Other", "ShowSlider"), "<default>");
    EXPECT_TRUE(fs::is_directory(m_file));
    EXPECT_EQ(readBytes(m_file / "inner"), "keep");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

TEST_F(ProfileFile, AParentThatIsAFileFailsTheWrite)
{
    // The file in the folder's place holds valid settings, so a write that went into it by mistake
    // would show in its bytes.
    writeFileBytes(m_dir / "folder", "[Other]\nShowSlider=0\n");
    EXPECT_FALSE(os::writeProfileString("Other", "ShowSlider", "1", (m_dir / "folder" / "SONETTA.INI").string()));
    EXPECT_EQ(readBytes(m_dir / "folder"), "[Other]\nShowSlider=0\n");
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"folder"});
}

TEST_F(ProfileFile, AReadOnlyFolderFailsTheWriteAndKeepsTheOldFile)
{
    // Permission bits do not hold root back, so the write has to run as an unprivileged user for
    // the modes below to matter.
    testing_support::UnprivilegedScratch scratch;
    if (!scratch.usable())
        GTEST_SKIP() << "no unprivileged user to run the write as";
    const fs::path folder = scratch.path() / "cfg";
    const fs::path file = folder / "SONETTA.INI";
    fs::create_directories(folder);
    writeFileBytes(file, "[Other]\nShowSlider=0\n");
    scratch.giveAway(folder);
    scratch.giveAway(file);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // 0555 lets the user enter and list the folder but not create, rename or remove anything in
    // it, so a new file can neither be made there nor moved over the old one. The 0444 on the file
    // itself closes the other way, writing in place.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // The result is 0 when the write failed as it must, 1 when it went through, 2 when the file
    // could not be read, and 255 when root could not be given up.
    const int result = scratch.run([&] {
        if (readBytes(file) != "[Other]\nShowSlider=0\n")
            return 2; // the user cannot even read it: the test is set up wrongly
        return os::writeProfileString("Other", "ShowSlider", "1", file.string()) ? 1 : 0;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_NE(result, 255) << "could not give up root";
    EXPECT_EQ(result, 0) << "the write should have failed";
    EXPECT_EQ(readBytes(file), "[Other]\nShowSlider=0\n");
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"SONETTA.INI"});
}

// A file-size limit makes the write of the new content fail half-way, as a full
// disk would; it runs in a child so that the limit binds nothing else.
TEST_F(ProfileFile, AWriteThatFailsHalfWayKeepsTheOldFileAndLeavesNoTemporary)
{
    const std::string before = "[Other]\nShowSlider=0\n";
    writeFileBytes(m_file, before);
    // Empties the output buffers first, so that the child does not inherit pending text it could
    // print a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths, so it does not go on to run the remaining
    // tests or the parent's exit handlers.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going past the limit raises SIGXFSZ, which would end the process; ignored, it makes the
        // write fail with an error instead. The old 21 bytes fit into 64, but the new content does
        // not: 21 + 5 for "Long=" + 200 + 1 for the newline is 227.
        const struct rlimit limit {64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        ::_exit(write("Other", "Long", std::string(200, 'v')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this must hold before the code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: no size limit";
    EXPECT_EQ(readBytes(m_file), before);
    EXPECT_EQ(entriesOf(m_dir), std::set<std::string>{"SONETTA.INI"});
}

// In the last write "K  " becomes "K=v  ": the name keeps its spelling, the value goes straight
// behind it, and the blanks that followed the name stay at the end of the line, where reading
// trims them.
TEST(ProfileText, ANewKeyGoesAfterTheSectionsLastEntry)
{
    // The section has no entries, so the key goes right below its header and the blank lines stay
    // between it and [B].
    EXPECT_EQ(os::withProfileValue("[Other]\n\n\n[B]\n", "Other", "K", "v"), "[Other]\nK=v\n\n\n[B]\n");
    // A comment line counts as part of the section's content: K goes below "; c", not directly
    // below a=1.
    EXPECT_EQ(os::withProfileValue("[Other]\na=1\n; c\n\n[B]\n", "Other", "K", "v"),
              "[Other]\na=1\n; c\nK=v\n\n[B]\n");
    // A key without '=' is a key with an empty value.
    EXPECT_EQ(os::withProfileValue("[Other]\nK  \n", "Other", "k", "v"), "[Other]\nK=v  \n");
    EXPECT_EQ(os::profileValue("[Other]\nK  \n", "Other", "k"), "");
}

} // namespace
