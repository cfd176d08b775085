// The transport buttons and the device's notifications, on SDL's dummy output.

#include "player_fixture.h"

#include "vcl/dispatch.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

using testing_support::Answer;

// Starts the whole player on generated wav files and checks that the buttons and the media device
// agree after each click, natural end or failure. A test scripts its message boxes in `driver`
// before the step that raises them, calls startWith, which sets the file playing, then clicks and
// reads the outcome. End-of-play notifications are handled only while events are, so tests pass
// through waitFor or pump before relying on them. Stopped means Play enabled and Stop disabled,
// whether the device has paused or run out.
TEST_F(PlayerTest, AFilePlayedToItsEndCanBePlayedAgainFromTheStart)
{
    startWith({wav("short.wav", 1000)});
    // Played to its end (on a loaded machine it may be over before startWith
    // returns): the stopped state, with the position at the end.
    ASSERT_TRUE(waitFor([] { return stoppedState(); }));
    EXPECT_EQ(Form1->MediaPlayer1->Position.get(), Form1->MediaPlayer1->Length.get());

    click(Form1->PlayBtn);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    EXPECT_LT(Form1->MediaPlayer1->Position.get(), 200);
}

TEST_F(PlayerTest, StopPausesAndPlayContinuesFromThere)
{
    startWith({wav("long.wav", 5000)});
    pump(300);
    click(Form1->StopBtn);
    EXPECT_TRUE(stoppedState());
    EXPECT_EQ(Form1->MediaPlayer1->Mode.get(), mpPaused);
    EXPECT_FALSE(StartedFromCommandLine);
    const int paused = Form1->MediaPlayer1->Position;
    EXPECT_GT(paused, 0);
    // Events keep running here, so a device that only looked paused would have moved on by the
    // next check.
    pump(200);
    EXPECT_EQ(Form1->MediaPlayer1->Position.get(), paused);

    click(Form1->PlayBtn);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    // Equality is allowed because the check follows the click at once, perhaps before any more
    // sound has been played.
    EXPECT_GE(Form1->MediaPlayer1->Position.get(), paused);
}

TEST_F(PlayerTest, RewindWhilePlayingRestartsAndTheLateNotificationChangesNothing)
{
    startWith({wav("rewind.wav", 5000)});
    // Longer than the 300 checked below, so a rewind that merely kept playing would fail that
    // check.
    pump(400);
    click(Form1->RewBtn);
    EXPECT_TRUE(playing());
    EXPECT_LT(Form1->MediaPlayer1->Position.get(), 300);
    EXPECT_FALSE(StartedFromCommandLine);

    // The interrupted play's notification arrives now and finds the device playing.
    pump(200);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
}

TEST_F(PlayerTest, AnOutputThatCannotBeOpenedGivesOneBusyWarningAndKeepsTheFileOpen)
{
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string driverName = saved ? saved : "dummy";
    setenv("SDL_AUDIODRIVER", "no-such-output", 1);
    driver.expect(Answer::Ok);
    startWith({wav("busy.wav", 1000)});
    // Restored ahead of the first ASSERT, since a failing one leaves the test and later tests
    // would inherit the unusable output.
    setenv("SDL_AUDIODRIVER", driverName.c_str(), 1);

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].caption, "Warning");
    EXPECT_EQ(driver.seen()[0].text, "Sound Card Busy!");
    EXPECT_TRUE(FileOpened);
    EXPECT_TRUE(stoppedState());

    click(Form1->PlayBtn);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    EXPECT_LT(Form1->MediaPlayer1->Position.get(), 200);
}

TEST_F(PlayerTest, APlayThatDoesNotStartIsReportedInsteadOfShownAsPlaying)
{
    // This first play needs the working output: it ends without a box, so both scripted answers
    // are left for the clicks.
    startWith({wav("later.wav", 300)});
    ASSERT_TRUE(waitFor([] { return stoppedState(); }));

    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string driverName = saved ? saved : "dummy";
    setenv("SDL_AUDIODRIVER", "no-such-output", 1);
    driver.expect(Answer::Ok).expect(Answer::Ok);
    click(Form1->PlayBtn);
    EXPECT_TRUE(stoppedState());
    click(Form1->RewBtn);
    EXPECT_TRUE(stoppedState());
    setenv("SDL_AUDIODRIVER", driverName.c_str(), 1);

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 2u);
    for (const auto& box : driver.seen())
        EXPECT_EQ(box.text, "Sound Card Busy!");
}

// A file with nothing to play plays to its end at once, whichever way it is
// played: no box (the driver fails the test on any), the stopped state.
TEST_F(PlayerTest, AFileWithoutSamplesEndsAtOnceAtEveryPlayWithoutABox)
{
    writeSettings("[Other]\nShowSlider=1\nMoveMode=0\n");
    const std::string empty =
        testing_support::writeBytes("no samples.wav", testing_support::wavHeaderAndData(1, 8000, 16, 0, 0)).string();
    startWith({empty});
    showStrip();
    EXPECT_TRUE(FileOpened);
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 0);
    // Start-up has an empty action because startWith has already played the file; the slider entry
    // fires the handler without moving the slider.
    const std::vector<std::pair<const char*, std::function<void()>>> plays = {
        {"start-up", [] {}},
        {"Play", [] { click(Form1->PlayBtn); }},
        {"Rewind", [] { click(Form1->RewBtn); }},
        {"the slider", [] { vcl::fire(Form1->TrackBar1->OnChange, Form1->TrackBar1); }},
    };
    for (const auto& [what, play] : plays) {
        play();
        pump(100); // the end notification is handled
        EXPECT_TRUE(stoppedState()) << what;
        EXPECT_NE(Form1->MediaPlayer1->Mode.get(), mpPlaying) << what;
    }
    // The message is evaluated only on failure, when there is a box, so front() is not called on
    // an empty list.
    EXPECT_TRUE(driver.seen().empty()) << driver.seen().front().text;
}

// Another program cuts the file short: the play that runs into the cut says so.
TEST_F(PlayerTest, AFileCutShortIsReportedWhenThePlayRunsIntoTheCut)
{
    const std::string path = wav("cut short.wav", 300);
    startWith({path});
    // The start-up play must be over before the cut, or it could run into it with no answer
    // scripted.
    ASSERT_TRUE(waitFor([] { return stoppedState(); }));
    // 800 bytes are 400 samples of 16 bits, or 50 ms at 8000 Hz, while the header still announces
    // the full 300 ms.
    std::filesystem::resize_file(path, 44 + 800); // in place: 50 ms of sound are left

    driver.expect(Answer::Ok);
    click(Form1->PlayBtn);
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].caption, "Warning");
    EXPECT_EQ(driver.seen()[0].text,
              "Cannot go on playing " + path + "\n\nThe file ended early: it was cut short while it played");
    EXPECT_TRUE(stoppedState());
    EXPECT_TRUE(FileOpened);
}

TEST_F(PlayerTest, RewindWithNothingOpenShowsTheErrorBoxAndTheProgramGoesOn)
{
    // Starting without a file brings up a dialog and then a box; they take the first two places in
    // seen(), so Rewind's box is at index 2.
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    showStrip();

    driver.expect(Answer::Ok);
    click(Form1->RewBtn);
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 3u);
    const auto& box = driver.seen()[2];
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.text, "No MCI device open.");
    EXPECT_EQ(box.icon, testing_support::BoxIcon::Critical);
    // Both buttons disabled tells nothing open from stopped, where Play is enabled.
    EXPECT_FALSE(Form1->PlayBtn->Enabled);
    EXPECT_FALSE(Form1->StopBtn->Enabled);
    EXPECT_FALSE(Application->Terminated());
}
