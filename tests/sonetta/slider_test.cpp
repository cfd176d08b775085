// The position slider: the timer's copies of the position, and seeking by moving it.

#include "player_fixture.h"

#include "vcl/dispatch.h"

#include <QTest>
#include <QWidget>

using testing_support::Answer;

namespace {

// Selects the slider row without the title bar. The settings are read while the window is created,
// so a test has to write this text before startWith; without it the row stays hidden and Timer1
// does not run.
const char* const kSliderShown = "[Other]\nShowSlider=1\nMoveMode=0\n";

void press(TControl* control, Qt::Key key)
{
    QTest::keyClick(control->widget(), key);
}

} // namespace

// The thumb is only a copy of the device's position, taken at a tick, so it may lag behind the
// device but not lead it. Once the player is paused both have to stand still, which also shows
// that a tick's own move of the thumb is not taken for a seek.
TEST_F(PlayerTest, TicksCopyThePositionWhilePlayingAndNeverSeek)
{
    writeSettings(kSliderShown);
    startWith({wav("ticks.wav", 5000)});
    showStrip();
    ASSERT_TRUE(waitFor([] { return Form1->TrackBar1->Position > 200; }));
    EXPECT_LE(Form1->TrackBar1->Position.get(), Form1->MediaPlayer1->Position.get());

    click(Form1->StopBtn);
    // Both values are taken after the pause, so they can be compared exactly with the ones read
    // after further ticks.
    const int thumb = Form1->TrackBar1->Position;
    const int device = Form1->MediaPlayer1->Position;
    pump(300);
    EXPECT_EQ(Form1->TrackBar1->Position.get(), thumb) << "the thumb moves while paused";
    EXPECT_EQ(Form1->MediaPlayer1->Position.get(), device) << "a tick moved the device";
    EXPECT_EQ(Form1->MediaPlayer1->Mode.get(), mpPaused);
}

// No settings are written here, so the row is hidden and the thumb stays at 0 while the file plays
// on. Clicking Slider1 starts the timer, and its ticks then copy the device's current position.
TEST_F(PlayerTest, AHiddenRowStopsTheTimerAndShowingItCatchesUp)
{
    startWith({wav("hidden.wav", 5000)});
    showStrip();
    EXPECT_FALSE(Form1->Timer1->Enabled);
    pump(300);
    EXPECT_EQ(Form1->TrackBar1->Position.get(), 0);

    Form1->Slider1->Click();
    EXPECT_TRUE(Form1->Timer1->Enabled);
    EXPECT_TRUE(waitFor([] { return Form1->TrackBar1->Position > 250; }));
}

// Whatever the device was doing, moving the thumb plays from the new place.
enum class Before { Playing, Paused, Ended };

class SeekTest : public PlayerTest, public ::testing::WithParamInterface<Before> {};

TEST_P(SeekTest, MovingTheThumbPlaysFromThere)
{
    writeSettings(kSliderShown);
    // Long enough to be still playing or paused when the thumb moves, also on a
    // loaded machine; short where it is to end first.
    startWith({wav("seek.wav", GetParam() == Before::Ended ? 600 : 5000)});
    showStrip();
    switch (GetParam()) {
    case Before::Playing:
        ASSERT_TRUE(playing());
        break;
    case Before::Paused:
        click(Form1->StopBtn);
        ASSERT_EQ(Form1->MediaPlayer1->Mode.get(), mpPaused);
        break;
    case Before::Ended:
        // The end of the file has to be handled by the program as well as reached by the device,
        // so the test waits for the stopped state of the buttons before it looks at Mode.
        ASSERT_TRUE(waitFor([] { return stoppedState(); }));
        ASSERT_EQ(Form1->MediaPlayer1->Mode.get(), mpStopped);
        break;
    }

    // The assignment only places the thumb; the key press is the user's move that seeks. From 300
    // the Right key steps to 301, which in the 600 ms file of the Ended case still leaves 299 ms
    // to play.
    Form1->TrackBar1->Position = 300;
    Form1->TrackBar1->SetFocus();
    press(Form1->TrackBar1, Qt::Key_Right);
    EXPECT_EQ(Form1->TrackBar1->Position.get(), 301);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(playingState());
    // Not an exact match, because the device may already have played on from 301 by the time it is
    // read.
    EXPECT_GE(Form1->MediaPlayer1->Position.get(), 301);
    EXPECT_TRUE(Form1->Timer1->Enabled);
}

INSTANTIATE_TEST_SUITE_P(States, SeekTest, ::testing::Values(Before::Playing, Before::Paused, Before::Ended),
                         [](const auto& info) {
                             switch (info.param) {
                             case Before::Playing: return "playing";
                             case Before::Paused: return "paused";
                             default: return "ended";
                             }
                         });

// The right end is Max, here 2000, which is also the length of the file, so nothing is left to
// play from there. The player starts over instead: the thumb still reads 2000 while the device
// reads less than 300.
TEST_F(PlayerTest, TheRightEndPlaysFromTheStart)
{
    writeSettings(kSliderShown);
    startWith({wav("end.wav", 2000)});
    showStrip();
    Form1->TrackBar1->SetFocus();
    press(Form1->TrackBar1, Qt::Key_End);
    EXPECT_EQ(Form1->TrackBar1->Position.get(), 2000);
    EXPECT_TRUE(playing());
    EXPECT_LT(Form1->MediaPlayer1->Position.get(), 300);
}

TEST_F(PlayerTest, TheRangeFollowsTheLastFileOpened)
{
    // The answers are queued before startWith because the dialog and the box after it appear
    // during the start.
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(Form1->TrackBar1->Min.get(), 0);
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 10);

    OpenAndPlay(wav("long.wav", 3000));
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 3000);
    // With no settings the timer is off, so no tick overwrites this value. Opening the 1000 ms
    // file then lowers Max below it, and the thumb is pulled from 2500 to 1000.
    Form1->TrackBar1->Position = 2500;
    OpenAndPlay(wav("short.wav", 1000));
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 1000);
    EXPECT_EQ(Form1->TrackBar1->Position.get(), 1000);

    driver.expect(Answer::Ok);
    OpenAndPlay(wav("gone.wav", 10) + ".missing");
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(Form1->TrackBar1->Max.get(), 1000) << "a failed open keeps the range";
}

TEST_F(PlayerTest, MovingTheThumbWithNothingOpenShowsTheErrorAndTheTimerRunsAgain)
{
    writeSettings(kSliderShown);
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    showStrip();

    driver.expect(Answer::Ok);
    Form1->TrackBar1->Position = 5;
    // Assigning Position does not run the handler, so the change event is fired by hand, and just
    // once.
    vcl::fire(Form1->TrackBar1->OnChange, Form1->TrackBar1);
    ASSERT_TRUE(driver.waitUntilDone());
    // The three entries are the cancelled file dialog, the box closed by its close box, and the
    // error of the seek at index 2.
    ASSERT_EQ(driver.seen().size(), 3u);
    EXPECT_EQ(driver.seen()[2].text, "No MCI device open.");
    EXPECT_TRUE(Form1->Timer1->Enabled);
    EXPECT_FALSE(Form1->PlayBtn->Enabled);
    EXPECT_FALSE(Form1->StopBtn->Enabled);
}

TEST_F(PlayerTest, ASeekThatCannotPlayIsReportedAndTheTimerRunsAgain)
{
    writeSettings(kSliderShown);
    startWith({wav("seekbusy.wav", 3000)});
    showStrip();
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string, since the pointer from getenv may no longer be valid after the setenv
    // below.
    const std::string driverName = saved ? saved : "dummy";
    click(Form1->StopBtn);
    // Paused keeps the output; a stop by seeking releases it, and it cannot come back.
    setenv("SDL_AUDIODRIVER", "no-such-output", 1);
    driver.expect(Answer::Ok);
    Form1->TrackBar1->Position = 1000;
    vcl::fire(Form1->TrackBar1->OnChange, Form1->TrackBar1);
    // Put back before the first ASSERT, which could leave the test early and let the tests after
    // it run without an audio output.
    setenv("SDL_AUDIODRIVER", driverName.c_str(), 1);

    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Sound Card Busy!");
    EXPECT_TRUE(stoppedState());
    EXPECT_TRUE(Form1->Timer1->Enabled);
}

TEST_F(PlayerTest, GivingTheSliderTheFocusClearsTheCommandLineMark)
{
    writeSettings(kSliderShown);
    startWith({wav("focus.wav", 3000)});
    showStrip();
    ASSERT_TRUE(StartedFromCommandLine);
    // The focus starts on the last button of the strip, so that a single Tab takes it to the
    // slider.
    Form1->ExitBtn->SetFocus();
    QTest::keyClick(Form1->ExitBtn->widget(), Qt::Key_Tab);
    EXPECT_TRUE(Form1->TrackBar1->Focused());
    EXPECT_FALSE(StartedFromCommandLine);
}
