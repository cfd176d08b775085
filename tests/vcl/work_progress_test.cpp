// RunWithProgress: a job on a worker while the UI thread runs its modal loop;
// its window after half a second, Cancel that ends the wait at once and lets the
// job go, an exception carried back, and the program quitting meanwhile.

#include "support/modal_driver.h"
#include "vcl/application.h"
#include "vcl/exceptions.h"
#include "vcl/work_progress.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

using testing_support::Answer;
using testing_support::ModalDriver;
using namespace std::chrono_literals;

namespace {

class WorkProgressTest : public testing::Test {
protected:
    int argc = 1;
    char arg0[16] = "vcl_test";
    char* argv[2] = {arg0, nullptr};
    TApplication app {argc, argv};

    static TWaitInfo opening()
    {
        TWaitInfo wait;
        wait.Caption = "Opening";
        wait.Text = "Opening long.wav";
        wait.Detail = "/music/long.wav";
        return wait;
    }
};

// What a job blocked in a call holds: released by the test, as a disk that answers again.
struct Held {
    std::binary_semaphore release {0};
    std::atomic<bool> returned {false};
};

// The longest gap between the ticks of a 10 ms timer while `run` ran.
template <typename Run>
std::chrono::milliseconds longestGap(Run&& run)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration longest {};
    Clock::time_point last = Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    run();
    tick.stop();
    longest = std::max(longest, Clock::now() - last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

TEST_F(WorkProgressTest, AQuickJobShowsNoWindowAndReturnsItsResult)
{
    ModalDriver driver;
    auto result = std::make_shared<int>(0);
    RunWithProgress(opening(), [result](TWorkProgress&) { *result = 42; });
    EXPECT_EQ(*result, 42);
    EXPECT_TRUE(driver.seen().empty());
}

TEST_F(WorkProgressTest, ALongWaitShowsWhatIsAwaitedAndTheUiThreadRunsMeanwhile)
{
    ModalDriver driver;
    std::string text;
    driver.expect(Answer::Escape).when([&](QWidget* window) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && text.empty())
                text = label->text().toStdString();
        return true;
    });
    TWaitInfo wait = opening();
    wait.Cancellable = false; // Escape changes nothing: the job runs to its end
    const std::chrono::milliseconds gap =
        longestGap([&] { RunWithProgress(wait, [](TWorkProgress&) { std::this_thread::sleep_for(900ms); }); });
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].caption, "Opening");
    EXPECT_EQ(text, "Opening long.wav");
    // The UI thread never waited on the job beyond the quick look.
    EXPECT_LT(gap.count(), 300);
}

struct FailureCase {
    const char* name;
    std::chrono::milliseconds takes; // before the job raises
};

class CarriedBack : public WorkProgressTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CarriedBack, AnExceptionThatLeftTheJobIsRaisedAgainInTheCaller)
{
    const auto takes = GetParam().takes;
    ModalDriver driver;
    TWaitInfo wait = opening();
    if (takes > 500ms) {
        wait.Cancellable = false;
        driver.expect(Answer::Escape);
    }
    try {
        RunWithProgress(wait, [takes](TWorkProgress&) {
            std::this_thread::sleep_for(takes);
            throw EFOpenError("Cannot open file /music/long.wav");
        });
        FAIL() << "nothing was raised";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file /music/long.wav");
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, CarriedBack,
                         testing::Values(FailureCase {"atOnce", 0ms}, FailureCase {"inTheLoop", 100ms},
                                         FailureCase {"withTheWindowUp", 700ms}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
    const char* name;
    Answer answer;
    bool button = false; // its Cancel button clicked instead
};

class Cancelled : public WorkProgressTest, public testing::WithParamInterface<CancelCase> {};

// The job is blocked in a call that does not return: Cancel still ends the
// wait at once, and the job ends on its own once its call returns.
TEST_P(Cancelled, EndsTheWaitAtOnceAndLetsTheJobGo)
{
    auto held = std::make_shared<Held>();
    // The button is clicked by the test itself: the driver answers by keys and close requests.
    std::unique_ptr<ModalDriver> driver;
    QTimer clicker;
    if (GetParam().button) {
        QObject::connect(&clicker, &QTimer::timeout, [] {
            if (QWidget* window = QApplication::activeModalWidget())
                for (QPushButton* button : window->findChildren<QPushButton*>())
                    if (button->isVisible() && button->text() == "Cancel")
                        button->click();
        });
        clicker.start(20);
    } else {
        driver = std::make_unique<ModalDriver>();
        driver->expect(GetParam().answer);
    }
    bool aborted = false;
    try {
        RunWithProgress(opening(), [held](TWorkProgress&) {
            held->release.acquire();
            held->returned.store(true);
        });
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    if (driver) {
        ASSERT_TRUE(driver->waitUntilDone());
    }
    EXPECT_FALSE(held->returned.load()) << "the wait ended before the job";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window closed";
    held->release.release();
    for (int i = 0; i < 500 && !held->returned.load(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(held->returned.load());
}

INSTANTIATE_TEST_SUITE_P(Answers, Cancelled,
                         testing::Values(CancelCase {"cancelButton", Answer::Escape, true}, CancelCase {"escape", Answer::Escape},
                                         CancelCase {"closeBox", Answer::CloseBox}),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that counts its bytes: Step raises EAbort in it once cancelled.
TEST_F(WorkProgressTest, ACancelledCopyStopsAtItsNextStep)
{
    auto steps = std::make_shared<std::atomic<int>>(0);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    ModalDriver driver;
    driver.expect(Answer::Escape);
    EXPECT_THROW(RunWithProgress("/tmp/copy.wav",
                                 [steps, stopped](TWorkProgress& progress) {
                                     progress.Start(1000, true);
                                     try {
                                         for (int i = 0; i < 1000; ++i) {
                                             progress.Step(1);
                                             ++*steps;
                                             std::this_thread::sleep_for(5ms);
                                         }
                                     } catch (const EAbort&) {
                                         stopped->store(true);
                                         throw;
                                     }
                                 }),
                 EAbort);
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen()[0].caption, "Saving a copy");
    for (int i = 0; i < 200 && !stopped->load(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stopped->load());
    EXPECT_LT(steps->load(), 1000);
}

// A wait with a bound of its own offers no Cancel and is always waited for.
TEST_F(WorkProgressTest, AWaitThatCannotBeCancelledShowsNoCancelAndEndsWithItsJob)
{
    TWaitInfo wait = opening();
    wait.Cancellable = false;
    ModalDriver driver;
    driver.expect(Answer::CloseBox);
    bool cancelShown = true;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QWidget* window = QApplication::activeModalWidget())
            for (const QPushButton* button : window->findChildren<QPushButton*>())
                cancelShown = button->isVisible();
    });
    look.start(50);
    int local = 0; // the caller's own object: the job is always waited for
    RunWithProgress(wait, [&local](TWorkProgress&) {
        std::this_thread::sleep_for(800ms);
        local = 7;
    });
    EXPECT_EQ(local, 7);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_FALSE(cancelShown);
}

struct QuitCase {
    const char* name;
    bool stuck;    // its write stops answering after the first chunk
    bool finished; // the job ran to its end before the wait returned
};

class QuittingDuringACopyInPlace : public WorkProgressTest, public testing::WithParamInterface<QuitCase> {};

// A copy written in place that the program quits in the middle of is finished
// while its disk answers, and let go once it has not moved for three seconds.
TEST_P(QuittingDuringACopyInPlace, IsFinishedWhileItMovesAndLetGoOnceItStops)
{
    const QuitCase& c = GetParam();
    auto held = std::make_shared<Held>();
    auto steps = std::make_shared<std::atomic<int>>(0);
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    bool aborted = false;
    std::chrono::steady_clock::time_point quit;
    QTimer::singleShot(0, [&] {
        try {
            RunWithProgress("/tmp/linked.wav", [held, steps, stuck = c.stuck](TWorkProgress& progress) {
                progress.Start(100, false);
                for (int i = 0; i < 100; ++i) {
                    progress.Step(1);
                    if (stuck && i == 1)
                        held->release.acquire();
                    std::this_thread::sleep_for(20ms);
                    ++*steps;
                }
            });
        } catch (const EAbort&) {
            aborted = true;
        }
        quit = std::chrono::steady_clock::now();
    });
    const auto started = std::chrono::steady_clock::now();
    QApplication::exec();
    EXPECT_EQ(aborted, !c.finished);
    EXPECT_EQ(steps->load() == 100, c.finished);
    if (c.stuck) {
        // Three seconds from its last step, not more.
        EXPECT_GE(quit - started, 3s);
        EXPECT_LT(quit - started, 6s);
    }
    held->release.release();
}

INSTANTIATE_TEST_SUITE_P(Disks, QuittingDuringACopyInPlace,
                         testing::Values(QuitCase {"answering", false, true}, QuitCase {"stuck", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program quitting in the middle of a wait ends it as a Cancel does.
TEST_F(WorkProgressTest, QuittingEndsTheWaitAndLetsABlockedJobGo)
{
    auto held = std::make_shared<Held>();
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    bool aborted = false;
    QTimer::singleShot(0, [&] {
        try {
            RunWithProgress(opening(), [held](TWorkProgress&) { held->release.acquire(); });
        } catch (const EAbort&) {
            aborted = true;
        }
    });
    QApplication::exec();
    EXPECT_TRUE(aborted);
    held->release.release();
}

} // namespace
