// TTimer: defaults, a new period on every switch-on, ticks inside modal loops, and
// an exception in OnTimer reaching the error box.

#include "support/modal_driver.h"
#include "vcl/application.h"
#include "vcl/exceptions.h"
#include "vcl/message_box.h"
#include "vcl/timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::Answer;
using testing_support::ModalDriver;

namespace {

class TimerTest : public testing::Test {
protected:
    int argc = 1;
    char arg0[16] = "vcl_test";
    char* argv[2] = {arg0, nullptr};
    TApplication app{argc, argv};
    TTimer timer{nullptr};
};

TEST_F(TimerTest, StartsEnabledWithOneSecond)
{
    EXPECT_EQ(timer.Interval, 1000);
    EXPECT_TRUE(timer.Enabled);
}

TEST_F(TimerTest, TicksWhileEnabledAndStopsWhenSwitchedOff)
{
    int ticks = 0;
    timer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    };
    timer.Interval = 5;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 10000));
    timer.Enabled = false;
    const int stoppedAt = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, stoppedAt);

    timer.Interval = 0;   // never ticks, also when switched on
    timer.Enabled = true;
    QTest::qWait(30);
    EXPECT_EQ(ticks, stoppedAt);
}

// Off and on again: the first tick comes a whole period after the switch-on, not
// at the end of the period that was running. Only a lower bound is checked, which a
// slow machine cannot break.
TEST_F(TimerTest, SwitchingOnStartsANewPeriod)
{
    QElapsedTimer clock;
    bool armed = false;
    qint64 firstTick = -1;
    timer.OnTimer = [&](TObject*) {
        if (armed && firstTick < 0)
            firstTick = clock.elapsed();
    };
    timer.Interval = 400;
    QTest::qWait(300);   // most of the first period has gone
    timer.Enabled = false;
    timer.Enabled = true;
    clock.start();
    armed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstTick >= 0; }, 10000));
    EXPECT_GE(firstTick, 350);
}

TEST_F(TimerTest, TicksAndPostedEventsRunWhileAModalBoxIsOpen)
{
    int ticksDuringBox = 0;
    bool postedRanDuringBox = false;
    timer.Interval = 5;
    timer.OnTimer = [&](TObject*) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Closes the box itself once it has seen a few ticks inside it.
        if (++ticksDuringBox == 3 && postedRanDuringBox)
            box->buttons().first()->click();
    };
    QMetaObject::invokeMethod(
        qApp, [&] { postedRanDuringBox = QApplication::activeModalWidget() != nullptr; },
        Qt::QueuedConnection);
    // Should the ticks never come, the watchdog answers instead and the test fails.
    QTimer::singleShot(10000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->buttons().first()->click();
    });
    MessageDlg("waiting", mtInformation, {mbOK}, 0);
    EXPECT_GE(ticksDuringBox, 3);
    EXPECT_TRUE(postedRanDuringBox);
}

TEST_F(TimerTest, ExceptionInOnTimerShowsTheErrorBoxAndTheTimerGoesOn)
{
    app.Title = "Sonetta 1.2 ";
    int ticks = 0;
    timer.Interval = 5;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 1)
            throw EMCIDeviceError("No MCI device open");
    };
    ModalDriver driver;
    driver.expect(Answer::Ok);
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 10000));
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].caption, "Sonetta 1.2 ");
    EXPECT_EQ(driver.seen()[0].text, "No MCI device open.");
    EXPECT_TRUE(timer.Enabled);
}

} // namespace
