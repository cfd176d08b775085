// Save As onto a slow disk: the copy runs in the background with its progress
// window, the strip keeps working, and Cancel leaves the target as it was.

#include "player_fixture.h"

#include "support/slow_disk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using testing_support::Answer;
using testing_support::SlowDisk;

namespace {

// What the progress window showed while the copy ran, sampled as the user sees it.
struct ProgressSeen {
    std::chrono::milliseconds after {-1}; // from the start of the command to the window
    std::set<std::string> texts;          // every text its labels showed
    bool cancelOffered = false;
    int ticks = 0;                        // ticks of a 10 ms timer while the command ran
    int paints = 0;                       // paints of the strip meanwhile
};

// Counts the paints of every part of the strip's window.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && receiver->isWidgetType()
            && static_cast<QWidget*>(receiver)->window() == Form1->window())
            ++paints;
        return false;
    }
};

class SaveProgressTest : public PlayerTest {
protected:
    void SetUp() override
    {
        if (!disk.usable())
            GTEST_SKIP() << disk.whyNot();
        // About 2.5 s for the copy of the source below.
        SlowDisk::Settings slow;
        slow.writeRate = 400'000;
        disk.set(slow);
    }

    // Records what the progress window shows, if it is up.
    static void look(QWidget* window, ProgressSeen& seen, std::chrono::steady_clock::time_point start)
    {
        if (!window || window->windowTitle() != QStringLiteral("Saving a copy"))
            return;
        if (seen.after.count() < 0)
            seen.after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible())
                seen.texts.insert(label->text().toStdString());
        for (const QPushButton* button : window->findChildren<QPushButton*>())
            // Shown: it may already be greyed.
            seen.cancelOffered = seen.cancelOffered || button->isVisible();
    }

    // Runs Save As (the driver picks the target), watching the window and the strip meanwhile.
    ProgressSeen saveAs()
    {
        ProgressSeen seen;
        saveAs(seen);
        return seen;
    }
    void saveAs(ProgressSeen& seen)
    {
        start = std::chrono::steady_clock::now();
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++seen.ticks;
            Form1->window()->update();
            look(QApplication::activeModalWidget(), seen, start);
        });
        tick.start(10);
        Form1->SaveAs1->Click();
        tick.stop();
        qApp->removeEventFilter(&counter);
        seen.paints = counter.paints;
    }

    // Handles events until `holds` does, for 10 s at most.
    template <typename Holds>
    static bool eventually(Holds&& holds)
    {
        for (int i = 0; i < 1000; ++i) {
            if (holds())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return holds();
    }

    std::string onDisk(const std::string& name) const { return (disk.path() / name).string(); }
    std::string behind(const std::string& name) const { return (disk.backing() / name).string(); }

    SlowDisk disk;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

struct CancelCase {
    const char* name;
    Answer answer;        // how the user cancels
    bool existingTarget;  // a file of that name is there already
};

class CancelledCopy : public SaveProgressTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledCopy, LeavesTheTargetAsItWasWithoutAnErrorBoxAndHoldsTheSourceAgain)
{
    const CancelCase& c = GetParam();
    const std::string source = wav("long.wav", 60000);
    startWith({source});
    const std::string target = onDisk("copy.wav");
    if (c.existingTarget)
        std::ofstream(behind("copy.wav")) << "the copy made last week";
    // Cancel closes the window at once: what it showed is looked at as it is answered.
    ProgressSeen seen;
    driver.chooseFile(target).expect(c.answer).when([&](QWidget* window) {
        look(window, seen, start);
        return true;
    });
    saveAs(seen);
    ASSERT_TRUE(driver.waitUntilDone());
    // The window went with the Cancel, while the copy was still writing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ASSERT_EQ(driver.seen().size(), 2u) << "no box after the cancel";
    EXPECT_EQ(driver.seen()[1].caption, "Saving a copy");
    // Not before its half second (a short copy shows no window), and while the
    // copy (about 26 s) still runs. The upper bound is the copy's, not the half
    // second's: a loaded machine may hold the UI thread's timer back by a second.
    EXPECT_GE(seen.after.count(), 400);
    EXPECT_LT(seen.after.count(), 5000);
    EXPECT_TRUE(seen.texts.count("Copying to copy.wav")) << "the target's name";
    EXPECT_TRUE(seen.cancelOffered);
    if (c.existingTarget)
        EXPECT_EQ(readBytes(behind("copy.wav")), "the copy made last week");
    else
        EXPECT_FALSE(std::filesystem::exists(behind("copy.wav")));
    // The copy, let go, removes its temporary at its next chunk.
    EXPECT_TRUE(eventually([&] { return testing_support::temporariesIn(disk.backing()).empty(); }));
    EXPECT_TRUE(FileOpened);
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), source);
    EXPECT_TRUE(stoppedState());
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelledCopy,
                         testing::Values(CancelCase {"escapeNewFile", Answer::Escape, false},
                                         CancelCase {"escapeExistingFile", Answer::Escape, true},
                                         CancelCase {"closeBoxExistingFile", Answer::CloseBox, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the copy runs the strip is drawn and its timers run, but it takes no input.
TEST_F(SaveProgressTest, TheStripRepaintsAndTakesNoInputWhileTheCopyRuns)
{
    const std::string source = wav("busy.wav", 60000);
    startWith({source});
    showStrip();
    const std::string target = onDisk("busy-copy.wav");
    bool clicked = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // Once the copy has begun (its target is on the disk), and before its
        // window shows, the strip is not blocked by a modal window, so only the
        // layer's own rule keeps this click out. (Before, the Save dialog is up
        // and the file closed: a slow machine may take that long to answer it.)
        if (testing_support::temporariesIn(disk.backing()).empty() && !std::filesystem::exists(behind("busy-copy.wav")))
            return;
        clicker.stop();
        const bool enabledBefore = Form1->PlayBtn->Enabled;
        click(Form1->PlayBtn);
        clicked = Form1->PlayBtn->Enabled == enabledBefore && !playing();
    });
    clicker.start(5);
    // The window stays up a while, so that the ticks and paints counted below
    // come from a copy that ran long enough, however loaded the machine is.
    QElapsedTimer up;
    driver.chooseFile(target).expect(Answer::Escape).when([&](QWidget*) {
        if (!up.isValid())
            up.start();
        return up.elapsed() >= 1500;
    });
    const ProgressSeen seen = saveAs();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_TRUE(clicked) << "the click played the file, or came before the copy";
    EXPECT_GT(seen.ticks, 40);
    // Qt folds repaint requests together; several rounds of them were painted.
    EXPECT_GT(seen.paints, 2);
    // "1.0 MB of 1.0 MB" style, in whatever the window showed last.
    bool counted = false;
    for (const std::string& text : seen.texts)
        counted = counted || text.find(" of ") != std::string::npos;
    EXPECT_TRUE(counted);
}

// A target with another hard link is written in place: once a byte has gone
// there is no Cancel, the window says why, and the copy is completed.
TEST_F(SaveProgressTest, ACopyWrittenInPlaceOffersNoCancelAndCompletes)
{
    const std::string source = wav("inplace.wav", 60000);
    startWith({source});
    std::ofstream(behind("linked.wav")) << "an old copy with two names";
    std::filesystem::create_hard_link(behind("linked.wav"), behind("other-name.wav"));
    const std::string target = onDisk("linked.wav");
    // The first write is held, so the door closes while the window is up,
    // however quickly or slowly the copy gets there; Escape, pressed once the
    // window says so, then changes nothing.
    const std::string note = "The file is being written in place, so the copy cannot be cancelled.";
    SlowDisk::Settings held;
    held.stallWrites = true;
    disk.set(held);
    QObject releaser;
    QTimer::singleShot(1500, &releaser, [&] {
        SlowDisk::Settings slow;
        slow.writeRate = 400'000;
        disk.set(slow);
    });
    driver.chooseFile(target).expect(Answer::Escape).when([&](QWidget* window) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().toStdString() == note)
                return true;
        return false;
    });
    const ProgressSeen seen = saveAs();
    ASSERT_TRUE(driver.waitUntilDone());

    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_FALSE(seen.cancelOffered);
    EXPECT_TRUE(seen.texts.count(note));
    EXPECT_EQ(readBytes(behind("linked.wav")), readBytes(source));
    EXPECT_EQ(readBytes(behind("other-name.wav")), readBytes(source));
}

} // namespace
