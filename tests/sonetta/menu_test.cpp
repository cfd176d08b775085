// The right-click menu: which entries it offers, Open... (and a file dropped on
// the strip), Save As... and the copy.

#include "player_fixture.h"

#include "support/private_home.h"
#include "vcl/exceptions.h"
#include "vcl/file_stream.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <fstream>
#include <set>
#include <vector>

using testing_support::Answer;
using testing_support::SeenBox;

namespace {

// Only builds the path and creates nothing, so a test can use it for a target still to be written
// as well as for a name that must not exist.
std::string home(const std::string& name)
{
    return (testing_support::privateHome() / name).string();
}

// A file manager's drag of one file onto the gap between the buttons, and its drop.
void dropOnStrip(const std::string& path)
{
    // Both events keep a pointer to this object and do not own it, so it has to outlive the two
    // sendEvent calls.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at(52, 8);
    // Sent straight to the window, the events bypass Qt's own drag handling, which would deliver
    // no drop after a refused enter. The acceptance is therefore checked here by hand.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Form1->window(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Form1->window(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The drag offers copy and move. A file manager that is told "move" may delete its file after
    // the drop, so the strip has to settle on copy.
    ASSERT_EQ(drop.dropAction(), Qt::CopyAction);
}

} // namespace

// The item lists are compared whole, so an extra entry, a missing one or a changed order fails as
// well.
TEST_F(PlayerTest, TheMenuOffersSaveAsOnlyWithAFileOpenAndNeverTheMixer)
{
    // The answers are queued before the start because the dialog and the box run their own loops
    // inside startWith, which could not return to the test to have them answered.
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    showStrip();

    driver.dismissMenu();
    // The click lands on a button here and on the bare strip further down, so the menu has to come
    // up from both.
    QTest::mouseClick(Form1->RewBtn->widget(), Qt::RightButton);
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().back().kind, SeenBox::Kind::Menu);
    EXPECT_EQ(driver.seen().back().items, (std::vector<std::string>{"Open...", "Slider", "About..."}));

    OpenAndPlay(wav("menu.wav", 3000));
    driver.dismissMenu();
    QTest::mouseClick(Form1->widget(), Qt::RightButton, {}, QPoint(52, 8));   // the gap
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen().back().items,
              (std::vector<std::string>{"Open...", "Save As...", "Slider", "About..."}));
}

// Cancelling is not without effect: playback stops as soon as Open is used, but the file stays
// open and the hint stays empty because no name was confirmed.
TEST_F(PlayerTest, OpenCancelledWhilePlayingStopsAndKeepsTheFile)
{
    startWith({wav("keep.wav", 3000)});
    driver.cancelDialog();
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(Form1->MediaPlayer1->Mode.get(), mpStopped);
    EXPECT_TRUE(stoppedState());
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), "");
    EXPECT_TRUE(FileOpened);

    // Pressing Play shows that the file is really still usable, which the FileOpened flag alone
    // would not prove.
    click(Form1->PlayBtn);
    EXPECT_TRUE(playing());
}

TEST_F(PlayerTest, OpenCancelledWithNothingOpenDisablesBothTransportButtons)
{
    // Three answers in the order they are used up: the dialog at start-up, the box that follows
    // its cancelling, and the dialog that the click on Open brings.
    driver.cancelDialog().expect(Answer::CloseBox).cancelDialog();
    startWith({});
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // This differs from the stopped state with a file, where Play stays enabled: with nothing open
    // there is nothing to play.
    EXPECT_FALSE(Form1->PlayBtn->Enabled);
    EXPECT_FALSE(Form1->StopBtn->Enabled);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), "");
}

TEST_F(PlayerTest, OpenConfirmedPlaysTheNewFileFromItsStart)
{
    const std::string first = wav("first.wav", 4000);
    const std::string second = wav("second.wav", 2500);
    startWith({first});
    // Lets the first file run for about 300 ms, so that a position carried over to the second file
    // would fail the check for less than 250 below.
    pump(300);
    driver.chooseFile(second);
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // The first file came in through startWith and not through the dialog, so the dialog has no
    // earlier choice to propose.
    EXPECT_EQ(driver.seen()[0].proposedName, "");
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), second);
    // The slider counts in milliseconds: a file made 2500 ms long gives a maximum of 2500.
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 2500);
    EXPECT_LT(Form1->MediaPlayer1->Position.get(), 250);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), second);

    // The next run proposes the name chosen last.
    driver.cancelDialog();
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // The list of seen boxes grows through the test, so the second dialog is entry 1.
    EXPECT_EQ(driver.seen()[1].proposedPath(), second);
}

TEST_F(PlayerTest, OpenOfATypedNameGetsTheExtensionAndAMissingFileIsReported)
{
    startWith({wav("typed.wav", 3000)});
    // The name is given without an extension and no such file exists. The dialog's answer
    // therefore leads to a second box, the warning, which needs its own answer.
    driver.chooseFile(home("nothing")).expect(Answer::Ok);
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 2u);
    // The hint takes the completed name even though opening it failed.
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), home("nothing.WAV"));
    EXPECT_EQ(driver.seen()[1].caption, "Warning");
    EXPECT_NE(driver.seen()[1].text.find(home("nothing.WAV")), std::string::npos);
    EXPECT_FALSE(FileOpened);
    EXPECT_TRUE(nothingOpenState()) << "nothing is open, so Play has nothing to offer";

    // Until a file opens again.
    driver.chooseFile(wav("found.wav", 3000));
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
}

TEST_F(PlayerTest, ADroppedFileIsOpenedAsOneChosenWithOpen)
{
    startWith({wav("playing.wav", 4000)});
    showStrip();
    pump(300);

    // One that cannot be played: the same warning, and nothing open.
    driver.expect(Answer::Ok);
    // The path is only named and never created, so the drop itself is accepted and the failure
    // shows up when the file is opened.
    dropOnStrip(home("missing.wav"));
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_NE(driver.seen()[0].text.find("Cannot play " + home("missing.wav")), std::string::npos);
    EXPECT_FALSE(FileOpened);
    EXPECT_TRUE(nothingOpenState());
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), home("missing.wav"));

    const std::string dropped = wav("dropped.wav", 2500);
    dropOnStrip(dropped);
    // A successful drop brings no box for the driver to wait for, so the test polls until the
    // player runs.
    ASSERT_TRUE(waitFor([] { return playing(); }));
    EXPECT_TRUE(playingState());
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), dropped);
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 2500);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), dropped);
}

TEST_F(PlayerTest, SaveAsWritesAnIdenticalCopyAndHoldsTheSourceAgain)
{
    const std::string source = wav("source.wav", 3000);
    const std::string target = home("copy.wav");
    startWith({source});
    // Moves the position away from 0 first, otherwise the later check that Save As leaves it at 0
    // would prove nothing.
    pump(200);
    driver.chooseFile(target);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());

    EXPECT_EQ(driver.seen()[0].proposedName, "sound1.wav");
    EXPECT_EQ(readBytes(target), readBytes(source));
    EXPECT_TRUE(FileOpened);
    // The player goes back to the source and does not switch to the copy; only the hint names the
    // target.
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), source);
    EXPECT_EQ(Form1->MediaPlayer1->Position.get(), 0);
    EXPECT_NE(Form1->MediaPlayer1->Mode.get(), mpPlaying);
    EXPECT_TRUE(stoppedState());
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), target);
    // Called directly, this brings the entries' visibility up to date without opening a menu that
    // would then have to be dismissed.
    Form1->popproc(nullptr);
    EXPECT_TRUE(Form1->SaveAs1->Visible);

    // The next Save As proposes the last target.
    driver.cancelDialog();
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen()[1].proposedPath(), target);
}

// Where Open... and Save As... start: each proposes its own last confirmed path
// again; before it has one, it starts in the folder of the file that is open,
// else in the folder used last in this run, else in the working folder. Save As
// proposes "sound1.wav" there, then the copy.
enum class Before { FileOpen, OpenThenDrop, SaveAs, FailedOpen, NothingOpen };

// One row: how the state is reached and what the two dialogs must then propose. Open is checked by
// its folder only, Save As by the full path including the file name.
struct StartingFolder {
    const char* what;
    Before before;
    const char* openFolder;  // under the private HOME
    const char* saveAsPath;  // likewise; nullptr where Save As is not offered
};

class DialogFolderTest : public PlayerTest, public ::testing::WithParamInterface<StartingFolder> {};

TEST_P(DialogFolderTest, OpenAndSaveAsStartWhereTheFileIs)
{
    const std::filesystem::path root = testing_support::privateHome();
    // Each possible starting point gets a folder of its own, so a wrong choice shows by name: the
    // song in music, the saved copy in copies, the working folder in work, and the dialog's own
    // choice in other.
    for (const char* folder : {"music", "copies", "work", "other"})
        std::filesystem::create_directories(root / folder);
    const std::string song = wav("music/song.wav", 3000);
    // The program was started from a terminal in another folder.
    struct WorkingFolder {
        // Member initialisers run before the constructor's body, so this records the old folder
        // before the body changes it.
        std::filesystem::path before = std::filesystem::current_path();
        explicit WorkingFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        // The working folder belongs to the whole process. Restoring it in the destructor also
        // covers an ASSERT that leaves the test early, so later tests do not start in work.
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } working(root / "work");

    switch (GetParam().before) {
    case Before::FileOpen:
        startWith({song});
        break;
    case Before::OpenThenDrop:
        // The open dialog's own last choice is elsewhere, and the file that is
        // open is the dropped one: the dialog proposes its own choice.
        driver.chooseFile(wav("other/chosen.wav", 3000));
        // Started without a file, the program opens its dialog, which takes the queued choice and
        // so gives Open a last confirmed path of its own.
        startWith({});
        ASSERT_TRUE(driver.waitUntilDone());
        dropOnStrip(song);
        // The name has to be checked too: chosen.wav may still be playing, and playing() alone
        // could then be true before the dropped song is open.
        ASSERT_TRUE(waitFor([&] { return playing() && Form1->MediaPlayer1->FileName.get() == song; }));
        break;
    case Before::SaveAs:
        startWith({song});
        // The copy goes to another folder than the song, which shows that Save As does not move
        // the place where Open starts.
        driver.chooseFile(home("copies/copy.wav"));
        Form1->SaveAs1->Click();
        ASSERT_TRUE(driver.waitUntilDone());
        break;
    case Before::FailedOpen:
        // The warning comes up during the start itself, so its answer has to be queued first.
        driver.expect(Answer::Ok);
        startWith({home("music/missing.wav")});
        ASSERT_TRUE(driver.waitUntilDone());
        break;
    case Before::NothingOpen:
        driver.cancelDialog().expect(Answer::CloseBox);
        startWith({});
        ASSERT_TRUE(driver.waitUntilDone());
        EXPECT_EQ(driver.seen()[0].directory, home("work")) << "the first dialog";
        break;
    }
    // The cases bring up different numbers of boxes: none with a file open, one after a drop, a
    // Save As or a failed open, two with nothing open. Counting them here makes the Open dialog
    // entry seenBefore and the Save As dialog the one after it.
    const std::size_t seenBefore = driver.seen().size();

    // Cancelled, so it confirms no new path and leaves the open file as it is for the Save As
    // check that follows.
    driver.cancelDialog();
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen().at(seenBefore).directory, home(GetParam().openFolder)) << "Open...";

    Form1->popproc(nullptr);
    EXPECT_EQ(Form1->SaveAs1->Visible.get(), GetParam().saveAsPath != nullptr);
    if (GetParam().saveAsPath) {
        driver.cancelDialog();
        Form1->SaveAs1->Click();
        ASSERT_TRUE(driver.waitUntilDone());
        EXPECT_EQ(driver.seen().at(seenBefore + 1).proposedPath(), home(GetParam().saveAsPath)) << "Save As...";
    }
}

// In the second row the two dialogs part: Open returns to its own choice in other, while Save As,
// with no target of its own yet, starts beside the dropped song in music.
INSTANTIATE_TEST_SUITE_P(
    Runs, DialogFolderTest,
    ::testing::Values(StartingFolder{"a_file_open", Before::FileOpen, "music", "music/sound1.wav"},
                      StartingFolder{"a_file_dropped_after_an_open", Before::OpenThenDrop, "other",
                                     "music/sound1.wav"},
                      StartingFolder{"after_a_save_as", Before::SaveAs, "music", "copies/copy.wav"},
                      StartingFolder{"after_a_failed_open", Before::FailedOpen, "music", nullptr},
                      StartingFolder{"nothing_open", Before::NothingOpen, "work", nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PlayerTest, SaveAsCancelledWritesNothing)
{
    const std::string source = wav("nosave.wav", 1000);
    startWith({source});
    driver.cancelDialog();
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // The proposed name in the source's folder is where an unwanted copy would turn up.
    EXPECT_FALSE(std::filesystem::exists(home("sound1.wav")));
    EXPECT_TRUE(FileOpened);
    EXPECT_EQ(Form1->MediaPlayer1->Position.get(), 0);
    EXPECT_EQ(Form1->TrackBar1->Hint.get(), "");
}

TEST_F(PlayerTest, SaveAsReplacesAnotherFileWithoutAsking)
{
    const std::string source = wav("replace.wav", 1000);
    const std::string target = home("old.wav");
    std::ofstream(target) << "an older file";
    startWith({source});
    driver.chooseFile(target);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // The single entry is the file dialog itself; a question about overwriting would be a second
    // one.
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(readBytes(target), readBytes(source));
}

// A copy that cannot be made is reported after the source is open again, and
// destroys nothing.
struct FailedCopy {
    const char* what;
    // A function and not a fixed path, because the target may depend on the source's path and may
    // need files or links prepared first.
    std::function<std::string(const std::string& source)> target;
};

class FailedCopyTest : public PlayerTest, public ::testing::WithParamInterface<FailedCopy> {};

TEST_P(FailedCopyTest, ReportsTheTargetAndKeepsEverything)
{
    const std::string source = wav("precious.wav", 1000);
    // Read before the player starts, so the comparison at the end covers everything that happened
    // to the file.
    const std::string before = readBytes(source);
    startWith({source});
    const std::string target = GetParam().target(source);
    driver.chooseFile(target).expect(Answer::Ok);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());

    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].caption, kTitle);
    EXPECT_EQ(driver.seen()[1].text, "Cannot create file " + target + ".");
    // Matters most where the target is the source: creating the target in the usual way would
    // empty the file before it was read.
    EXPECT_EQ(readBytes(source), before);
    EXPECT_TRUE(FileOpened);
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), source);
    // A failed copy must not leave its temporary file behind either.
    EXPECT_EQ(testing_support::temporariesIn(testing_support::privateHome()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FailedCopyTest,
    ::testing::Values(FailedCopy{"itself", [](const std::string& source) { return source; }},
                      FailedCopy{"itselfThroughALink",
                                 [](const std::string& source) {
                                     // Here the two path strings differ although they lead to the
                                     // same file, so comparing names would not notice it.
                                     const std::string link = home("link.wav");
                                     // create_symlink throws when the name is already taken, while
                                     // remove accepts a missing file.
                                     std::filesystem::remove(link);
                                     std::filesystem::create_symlink(source, link);
                                     return link;
                                 }},
                      FailedCopy{"noFolder",
                                 [](const std::string&) {
                                     // A path below a regular file cannot be created by any user,
                                     // root included, which a folder closed by its permissions
                                     // would not guarantee.
                                     std::ofstream(home("plain")) << "a file, not a folder";
                                     return home("plain") + "/copy.wav";
                                 }}),
    [](const auto& info) { return std::string(info.param.what); });

// The check above finds what a copy that dies half-way leaves, and the next
// Save As onto the same target removes it.
TEST_F(PlayerTest, ACopyKilledHalfWayLeavesATemporaryFileThatTheNextSaveAsRemoves)
{
    const std::string source = wav("long.wav", 3000, 44100);
    const std::string target = home("halfway.wav");
    std::ofstream(target) << "the old copy";
    // The copy runs in a process that kills itself after one chunk. The streams' destructors never
    // run there, so nothing finishes the copy or tidies up after it.
    ASSERT_TRUE(testing_support::runUntilKilled([&] {
        TFileStream in(source, fmOpenRead | fmShareExclusive);
        TFileStream out(target, fmCreate | fmShareExclusive);
        std::vector<char> chunk(61440);
        in.ReadBuffer(chunk.data(), std::ssize(chunk));
        out.WriteBuffer(chunk.data(), std::ssize(chunk));
        testing_support::killSelf();
    }));
    const std::set<std::string> left = testing_support::temporariesIn(testing_support::privateHome());
    // Has to stop the test when it fails, because the next line dereferences the first element.
    // Only the start of the name is checked: a dot, the target's name and a fixed part, with the
    // rest left open.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with(".halfway.wav.sonetta-")) << *left.begin();
    // The old copy is untouched because the chunk went into the temporary file and not into the
    // target.
    EXPECT_EQ(readBytes(target), "the old copy");

    startWith({source});
    driver.chooseFile(target);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(readBytes(target), readBytes(source));
    EXPECT_EQ(testing_support::temporariesIn(testing_support::privateHome()), std::set<std::string>{});
}

TEST_F(PlayerTest, CopySizesAroundTheBuffer)
{
    // An empty file, exactly one buffer, one byte more, and 3145728 bytes, which is 51 full
    // buffers of 61440 and a rest of 12288.
    for (const std::size_t size : {std::size_t{0}, std::size_t{61440}, std::size_t{61441}, std::size_t{3 << 20}}) {
        std::vector<unsigned char> bytes(size);
        // i * 31 alone repeats every 256 bytes, and 61440 is a multiple of 256, so all buffers
        // would look alike. Adding i / 61440 shifts each one: byte 0 is 0 and byte 61440 is 1. A
        // buffer written twice or out of order then shows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(i * 31 + i / 61440);
        const auto source = testing_support::writeBytes("size.bin", bytes);
        // Called without a player. The target name is the same each time, so every size after the
        // first also replaces an existing copy.
        CopyWaveFile(source.string(), home("size.copy"));
        EXPECT_EQ(readBytes(home("size.copy")), readBytes(source)) << size;
    }
}

TEST_F(PlayerTest, ASourceThatCannotBeOpenedAgainAfterSaveAsIsReportedWithItsReason)
{
    const std::string source = wav("vanishing.wav", 1000);
    startWith({source});
    // Another program replaces the file while the player holds it: the name now
    // leads to something that cannot be played, so the reopen after the copy fails.
    const std::string target = home("elsewhere.wav");
    // Three renames swap the names: the text moves to a temporary name, the waveform becomes
    // elsewhere.wav, and the text takes over the source's name. Renaming does not disturb a file
    // that is already open, so the player keeps hold of the waveform until it lets go of it for
    // the copy.
    std::ofstream(target) << "not a waveform";
    std::filesystem::rename(target, source + ".tmp");
    std::filesystem::rename(source, target);
    std::filesystem::rename(source + ".tmp", source);

    driver.chooseFile(home("saved.wav")).expect(Answer::Ok);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    // The dialog and one warning: the copy itself succeeds, so no box about the target appears.
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].caption, "Warning");
    // Not the sound card: opening never takes it. The file is what changed.
    EXPECT_EQ(driver.seen()[1].text, "Cannot play " + source + "\n\nThe file is not a waveform audio file");
    EXPECT_FALSE(FileOpened);
    EXPECT_TRUE(nothingOpenState());
    // The copy opens the source by its name and therefore gets the text, not the waveform the
    // player had held.
    EXPECT_EQ(readBytes(home("saved.wav")), "not a waveform") << "the copy is made all the same";
    Form1->popproc(nullptr);
    // With the reopen failed nothing is open, so the menu must no longer offer Save As.
    EXPECT_FALSE(Form1->SaveAs1->Visible);
}
