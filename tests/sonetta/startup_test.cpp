// Start-up: the command line, the first-file dialog and the failures of the
// first open.

#include "player_fixture.h"

#include "support/private_home.h"

#include <algorithm>

using testing_support::Answer;
using testing_support::SeenBox;

// A given file starts without any dialog. The range of the slider is the length of the file in
// milliseconds, 2000 here, and the window is still hidden when startWith returns, which is why
// tests that click call showStrip first.
TEST_F(PlayerTest, AFileOnTheCommandLinePlaysAtOnce)
{
    const std::string path = wav("given.wav", 2000);
    startWith({path});

    EXPECT_TRUE(driver.seen().empty());
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    EXPECT_TRUE(FileOpened);
    EXPECT_TRUE(StartedFromCommandLine);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), path);
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 2000);
    EXPECT_FALSE(Form1->Visible);
}

TEST_F(PlayerTest, APathSplitAtSpacesIsJoinedAgain)
{
    const std::string path = wav("my music a.wav", 1000);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // The three arguments are joined with single spaces: "my", "music" and "a.wav" become "my
    // music a.wav" in the same folder, which is the file written above.
    startWith({folder + "/my", "music", "a.wav"});

    EXPECT_TRUE(playing());
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), path);
}

// After "--" a bare name that looks like an option is a file like any other.
TEST_F(PlayerTest, ANameAfterTheEndOfOptionsPlaysThoughItLooksLikeAnOption)
{
    // The name has to reach the program bare, as a path with a folder in front would not look like
    // an option. It is therefore given relative to the file's folder, which is made the current
    // one just for the start. The current folder belongs to the whole process, so it is put back
    // straight afterwards.
    const std::filesystem::path path = wav("--help", 1000);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(path.parent_path());
    startWith({"--", "--help"});
    std::filesystem::current_path(before);

    EXPECT_TRUE(driver.seen().empty());
    EXPECT_TRUE(playing());
    EXPECT_TRUE(StartedFromCommandLine);
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), "--help");
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), "--help");
}

// The failed open names the file and says why, once, plays nothing and offers
// nothing to play.
struct FailedOpen {
    // Becomes the last part of the test's name, with its spaces replaced.
    const char* what;
    // The command line, and the name that the program makes of it.
    std::function<std::pair<std::vector<std::string>, std::string>()> make;
};

class FailedOpenTest : public PlayerTest, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpenTest, ShowsOneWarningNamingTheFileThenBothTransportButtonsDisabled)
{
    // The case is made here and not in the list of values, so its files are written only when the
    // test runs and not while the tests are being registered.
    const auto [arguments, name] = GetParam().make();
    driver.expect(Answer::Ok);
    startWith(arguments);

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    const SeenBox& box = driver.seen()[0];
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.icon, testing_support::BoxIcon::Warning);
    EXPECT_NE(box.text.find(name), std::string::npos) << box.text;
    // The text is "Cannot play", the name, an empty line and then the reason. If it equals the
    // part before the reason, the device gave none.
    EXPECT_NE(box.text, "Cannot play " + name + "\n\n") << "the device's reason is missing";
    EXPECT_FALSE(FileOpened);
    EXPECT_TRUE(nothingOpenState());
    // The device keeps the name of the file it failed to open, although nothing is open.
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), name);
}

// For the cases where the program uses the argument unchanged, with nothing joined or dropped.
std::pair<std::vector<std::string>, std::string> oneArgument(const std::string& name)
{
    return {{name}, name};
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedOpenTest,
    ::testing::Values(
        FailedOpen{"missing", [] { return oneArgument((testing_support::privateHome() / "nowhere.wav").string()); }},
        FailedOpen{"text",
                   [] {
                       // The file exists and has the right extension, so the open fails on its
                       // contents and not on its name.
                       return oneArgument(
                           testing_support::writeBytes("notes.wav", {'h', 'e', 'l', 'l', 'o', '\n'}).string());
                   }},
        // A file with two spaces in its name, given unquoted: the command line
        // arrives split there, and the arguments joined with one space name
        // another file.
        FailedOpen{"two spaces",
                   [] {
                       testing_support::writeWav("a  b.wav", testing_support::WavSpec{});
                       const std::filesystem::path folder = testing_support::privateHome();
                       return std::pair{std::vector<std::string>{(folder / "a").string(), "b.wav"},
                                        (folder / "a b.wav").string()};
                   }},
        // The end of options, then a name that is not there: the same boxes.
        FailedOpen{"after the end of options",
                   [] {
                       // The "--" is dropped and is not joined to the name, so the box names
                       // "--version" alone.
                       return std::pair{std::vector<std::string>{"--", "--version"}, std::string("--version")};
                   }}),
    [](const auto& info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names, so "two spaces"
        // becomes "two_spaces".
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A file chosen in the dialog plays like one from the command line, except that
// StartedFromCommandLine stays false.
TEST_F(PlayerTest, WithoutArgumentsTheChosenFilePlays)
{
    const std::string path = wav("chosen.wav", 2000);
    driver.chooseFile(path);
    startWith({});

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].kind, SeenBox::Kind::FileDialog);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), path);
    EXPECT_FALSE(StartedFromCommandLine);
}

// Closing the box by its close box lets the player run on with nothing open, while its OK button
// ends the process. The dialog is entry 0 of the seen boxes and the information box entry 1.
TEST_F(PlayerTest, WithoutArgumentsAndTheBoxClosedByItsCloseBoxThePlayerRunsEmpty)
{
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 2u);
    const SeenBox& box = driver.seen()[1];
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.text, "You did not specify a file to play!");
    EXPECT_TRUE(box.visibleWindows.empty()) << "a window was shown before the box";
    EXPECT_FALSE(Form1->PlayBtn->Enabled);
    EXPECT_FALSE(Form1->StopBtn->Enabled);
    EXPECT_FALSE(FileOpened);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), "");
}

TEST_F(PlayerTest, WithoutArgumentsCancelThenOkEndsTheProcessWithoutWritingSettings)
{
    // In this style the death test starts the test program anew for the child, instead of going on
    // in a forked copy of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeSettings("[Other]\r\nShowSlider=1\r\n");
    const std::string before = readBytes(settingsPath());
    // Code 0 can only come from the program ending itself inside startWith. If startWith returned,
    // the child would leave with 3 and the test would fail.
    EXPECT_EXIT(
        {
            driver.cancelDialog().expect(Answer::Ok);
            startWith({});
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readBytes(settingsPath()), before);
}

TEST_F(PlayerTest, TheFirstPlaceDependsOnWhetherSettingsWereFound)
{
    startWith({wav("place.wav", 500)});
    EXPECT_EQ(Form1->Left.get(), 20);
    EXPECT_EQ(Form1->Top.get(), 1);
    // Ends the first run by hand. GoogleTest calls TearDown again after the test, so it has to
    // bear being called twice.
    TearDown();

    // The stored value is the same as the default, so only the presence of the file can move the
    // window from (20, 1) to (1, 20).
    writeSettings("[Other]\nShowSlider=0\n");
    startWith({wav("place.wav", 500)});
    EXPECT_EQ(Form1->Left.get(), 1);
    EXPECT_EQ(Form1->Top.get(), 20);
}

TEST_F(PlayerTest, AStoredTitleBarIsThereAlreadyAfterTheBoxesOfAFailedOpen)
{
    writeSettings("[Other]\nShowSlider=1\nMoveMode=1\n");
    driver.expect(Answer::Ok);
    startWith({(testing_support::privateHome() / "gone.wav").string()});

    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_TRUE(MoveMode);
    EXPECT_EQ(Form1->BorderStyle.get(), bsSingle);
    EXPECT_FALSE(Form1->Mode1Btn->Visible);
    EXPECT_TRUE(Form1->Mode2Btn->Visible);
    // The 17 of the button row plus the 24 of the slider row.
    EXPECT_EQ(Form1->ClientHeight.get(), 41);
}
