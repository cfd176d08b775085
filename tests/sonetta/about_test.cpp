// The About window: shown over a disabled strip, hidden again by OK or any close.

#include "player_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

TEST_F(PlayerTest, AboutShowsTheWindowCentredOverADisabledStrip)
{
    startWith({wav("about.wav", 3000)});
    showStrip();
    Form1->About1->Click();

    EXPECT_TRUE(Form2->Visible);
    EXPECT_FALSE(Form1->Enabled);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Half the leftover space goes on each side: a 400 wide window on a 1920 wide screen lands at
    // 760. A window larger than the screen is held at 0, not pushed off its edge.
    EXPECT_EQ(Form2->Left.get(), std::max(0, (screen.width() - Form2->Width) / 2));
    EXPECT_EQ(Form2->Top.get(), std::max(0, (screen.height() - Form2->Height) / 2));

    // The strip takes no input meanwhile, and playback goes on.
    click(Form1->StopBtn);
    EXPECT_TRUE(playing());

    click(Form2->okbtn);
    EXPECT_FALSE(Form2->Visible);
    EXPECT_TRUE(Form1->Enabled);
    // The same click that did nothing above now stops playback, which shows that the disabled
    // strip was what held it back.
    click(Form1->StopBtn);
    EXPECT_FALSE(playing());
}

TEST_F(PlayerTest, AboutOpensAgainWhereItWasLeft)
{
    startWith({wav("again.wav", 1000)});
    showStrip();
    Form1->About1->Click();
    // Centring a second time would overwrite these values, so finding them after reopening shows
    // that the position is kept.
    Form2->Left = 40;
    Form2->Top = 50;
    click(Form2->okbtn);
    Form1->About1->Click();
    EXPECT_EQ(Form2->Left.get(), 40);
    EXPECT_EQ(Form2->Top.get(), 50);
}

TEST_F(PlayerTest, ClosingTheAboutWindowAnyOtherWayActsAsOk)
{
    startWith({wav("close.wav", 1000)});
    showStrip();
    Form1->About1->Click();
    testing_support::sendCloseRequest(Form2->window());
    QApplication::processEvents();
    EXPECT_FALSE(Form2->Visible);
    EXPECT_TRUE(Form1->Enabled);
    // Closing this window must hide it without ending the application.
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(PlayerTest, AFileEndingWhileAboutIsShownLeavesTheStoppedState)
{
    startWith({wav("ends.wav", 1500)});
    showStrip();
    Form1->About1->Click();
    ASSERT_TRUE(playing()) << "the file ended before the About window was shown";
    EXPECT_TRUE(waitFor([] { return stoppedState(); }, 10000));
    // The end of playback resets the player but leaves the window open.
    EXPECT_TRUE(Form2->Visible);
}

// After OK the focus is where the strip stands now: Stop's goes to Play when the
// file ended meanwhile; the slider gets its own back without running OnEnter,
// which only the user's entering the slider runs.
TEST_F(PlayerTest, AfterAboutTheFocusComesBackToTheControlThatHasItsPlace)
{
    writeSettings("[Other]\nShowSlider=1\nMoveMode=0\n");
    startWith({wav("focus.wav", 1500)});
    showStrip();
    QApplication::setActiveWindow(Form1->window());
    ASSERT_EQ(Form1->ActiveControl.get(), Form1->StopBtn);
    Form1->About1->Click();
    ASSERT_TRUE(waitFor([] { return stoppedState(); }, 10000));
    click(Form2->okbtn);
    EXPECT_EQ(Form1->ActiveControl.get(), Form1->PlayBtn);

    QApplication::setActiveWindow(Form1->window());
    Form1->ExitBtn->SetFocus();
    QTest::keyClick(Form1->ExitBtn->widget(), Qt::Key_Tab);
    ASSERT_TRUE(Form1->TrackBar1->Focused());
    StartedFromCommandLine = true;
    Form1->About1->Click();
    click(Form2->okbtn);
    QApplication::setActiveWindow(Form1->window());
    EXPECT_TRUE(Form1->TrackBar1->Focused());
    EXPECT_TRUE(StartedFromCommandLine);
}
