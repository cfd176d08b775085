// A disk that stops answering (the tests' FUSE file system, its reads or writes
// held): opening a file in each way, the settings read at start and written at
// Exit, and a copy whose write never returns. The strip keeps answering, a
// window says what it waits for, Cancel ends the wait at once, and what the
// program leaves (its state, the disk) is as a cancelled command leaves it.

#include "player_fixture.h"

#include "support/private_home.h"
#include "support/slow_disk.h"
#include "vcl/dispatch.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using testing_support::Answer;
using testing_support::SlowDisk;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The UI thread's answer while a command runs: the longest gap between the
// ticks of a 10 ms timer, and what the modal window of the wait showed.
struct Watched {
    std::chrono::milliseconds longestGap {0};
    std::set<std::string> captions;
    std::set<std::string> texts;
};

class Watch {
public:
    explicit Watch(Watched& into) : m_into(into)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_last = Clock::now();
        m_timer.start(10);
    }
    ~Watch()
    {
        tick();
        m_timer.stop();
    }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        m_into.longestGap = std::max(m_into.longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last));
        m_last = now;
        look(QApplication::activeModalWidget(), m_into);
    }

public:
    static void look(QWidget* window, Watched& into)
    {
        if (!window)
            return;
        into.captions.insert(window->windowTitle().toStdString());
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible())
                into.texts.insert(label->text().toStdString());
    }

private:
    Watched& m_into;
    QTimer m_timer;
    Clock::time_point m_last;
};

class StalledDiskTest : public PlayerTest {
protected:
    void SetUp() override
    {
        if (!disk.usable())
            GTEST_SKIP() << disk.whyNot();
    }

    void TearDown() override
    {
        // A worker let go finishes its call once the disk answers again.
        disk.set({});
        PlayerTest::TearDown();
        if (settingsMoved)
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    }

    void stall(bool reads, bool writes)
    {
        SlowDisk::Settings s;
        s.stallReads = reads;
        s.stallWrites = writes;
        disk.set(s);
    }

    // A file on the slow disk, written behind it.
    std::string onDisk(const std::string& name, int milliseconds)
    {
        const std::string local = wav(name, milliseconds);
        std::filesystem::copy_file(local, disk.backing() / name, std::filesystem::copy_options::overwrite_existing);
        return (disk.path() / name).string();
    }

    // The settings folder on the slow disk, for this test: the disk's top, or a
    // folder below it that is not there yet.
    void settingsOnDisk(const std::string& below = {})
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        oldConfig = config ? config : "";
        settingsMoved = true;
        setenv("XDG_CONFIG_HOME", (below.empty() ? disk.path() : disk.path() / below).c_str(), 1);
    }

    // The answer the driver gives the wait's window: a Cancel, or none (the
    // disk answers again a second after the window shows).
    void answerWait(bool cancel, Watched& watched)
    {
        if (cancel) {
            driver.expect(Answer::Escape).when([&](QWidget* window) {
                Watch::look(window, watched);
                return true;
            });
            return;
        }
        // Ok asks nothing of a wait's window: it goes when the wait ends.
        driver.expect(Answer::Ok).when([&, shown = Clock::time_point()](QWidget* window) mutable {
            Watch::look(window, watched);
            if (shown == Clock::time_point())
                shown = Clock::now();
            if (Clock::now() - shown < 1s)
                return false;
            disk.set({});
            return true;
        });
    }

    SlowDisk disk;
    std::string oldConfig;
    bool settingsMoved = false;
};

enum class Way { CommandLine, OpenDialog, Drop };

struct OpenCase {
    const char* name;
    Way way;
    bool cancel; // Cancel in the window; otherwise the disk answers again
};

class OpenOnAStalledDisk : public StalledDiskTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOnAStalledDisk, TheStripAnswersAWindowSaysWhatItWaitsForAndCancelLeavesNothingOpen)
{
    const OpenCase& c = GetParam();
    const std::string file = onDisk("stalled.wav", 3000);
    Watched watched;
    if (c.way == Way::CommandLine) {
        stall(true, false);
        answerWait(c.cancel, watched);
        startWith({file});
    } else {
        startWith({wav("first.wav", 60000)});
        ASSERT_TRUE(playing());
        stall(true, false);
        if (c.way == Way::OpenDialog)
            driver.chooseFile(file);
        answerWait(c.cancel, watched);
        Watch watch(watched);
        if (c.way == Way::OpenDialog)
            Form1->O1->Click();
        else
            vcl::dispatch([&] { Form1->FormDropFile(nullptr, file); });
    }
    ASSERT_TRUE(driver.waitUntilDone());

    EXPECT_TRUE(watched.captions.count("Opening a file"));
    EXPECT_TRUE(watched.texts.count("Opening stalled.wav"));
    if (c.way != Way::CommandLine) {
        EXPECT_LT(watched.longestGap.count(), 300) << "the strip stood still";
    }
    if (c.cancel) {
        // As a cancelled dialog: no box, nothing open, nothing offered.
        EXPECT_EQ(driver.seen().size(), c.way == Way::OpenDialog ? 2u : 1u) << "no box after the cancel";
        EXPECT_FALSE(FileOpened);
        EXPECT_FALSE(Form1->MediaPlayer1->DeviceOpen);
        EXPECT_TRUE(nothingOpenState());
    } else {
        EXPECT_TRUE(FileOpened);
        EXPECT_TRUE(playing());
        EXPECT_TRUE(playingState());
        EXPECT_EQ(Form1->TrackBar1->Max, 3000);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenOnAStalledDisk,
                         testing::Values(OpenCase {"commandLineCancelled", Way::CommandLine, true},
                                         OpenCase {"commandLineAnswered", Way::CommandLine, false},
                                         OpenCase {"openDialogCancelled", Way::OpenDialog, true},
                                         OpenCase {"openDialogAnswered", Way::OpenDialog, false},
                                         // The desktop's OpenUri opens as a drop does.
                                         OpenCase {"dropCancelled", Way::Drop, true},
                                         OpenCase {"dropAnswered", Way::Drop, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
    const char* name;
    bool atExit; // the write at Exit; otherwise the read at start
    bool cancel;
};

class SettingsOnAStalledDisk : public StalledDiskTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsOnAStalledDisk, CancelReadsAsNoFileOrFailsTheWriteAndTheProgramGoesOn)
{
    const SettingsCase& c = GetParam();
    settingsOnDisk();
    const std::string path = (disk.path() / "SONETTA.INI").string();
    std::ofstream(disk.backing() / "SONETTA.INI") << "[Other]\nShowSlider=1\nMoveMode=0\n";
    Watched watched;
    if (!c.atExit) {
        stall(true, false);
        answerWait(c.cancel, watched);
        driver.expect(Answer::Escape); // the open dialog of a start without a file
        driver.expect(Answer::CloseBox); // "You did not specify a file to play!": go on
        startWith({});
        ASSERT_TRUE(driver.waitUntilDone());
        EXPECT_TRUE(watched.captions.count("Reading settings"));
        EXPECT_TRUE(watched.texts.count("Reading settings (" + path + ")"));
        // Cancelled: as if there were no settings file.
        EXPECT_EQ(ShowSlider, !c.cancel);
        EXPECT_EQ(Form1->Left, c.cancel ? 20 : 1);
        EXPECT_EQ(Form1->Top, c.cancel ? 1 : 20);
        return;
    }
    startWith({wav("exit.wav", 60000)});
    ASSERT_TRUE(ShowSlider);
    ShowSlider = false;
    stall(false, true);
    answerWait(c.cancel, watched);
    if (c.cancel)
        driver.expect(Answer::Ok); // "Unable to write to PATH"
    {
        Watch watch(watched);
        click(Form1->ExitBtn);
        ASSERT_TRUE(driver.waitUntilDone());
    }
    EXPECT_LT(watched.longestGap.count(), 300) << "the strip stood still";
    EXPECT_TRUE(watched.captions.count("Saving settings"));
    EXPECT_TRUE(watched.texts.count("Saving settings (" + path + ")"));
    if (c.cancel) {
        ASSERT_EQ(driver.seen().size(), 2u);
        EXPECT_EQ(driver.seen()[1].text, "Unable to write to " + path + ".");
        pump(100);
        EXPECT_FALSE(Application->Terminated()) << "a failed Exit goes on";
    } else {
        EXPECT_TRUE(waitFor([] { return Application->Terminated(); }));
        EXPECT_EQ(readBytes((disk.backing() / "SONETTA.INI").string()), "[Other]\nShowSlider=0\nMoveMode=0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, SettingsOnAStalledDisk,
                         testing::Values(SettingsCase {"readCancelled", false, true},
                                         SettingsCase {"readAnswered", false, false},
                                         SettingsCase {"writeCancelled", true, true},
                                         SettingsCase {"writeAnswered", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings folder is missing and making it does not return (a share that
// stopped answering): the start waits for it as for the settings file, and a
// Cancel starts without settings.
class SettingsFolderOnAStalledDisk : public StalledDiskTest, public testing::WithParamInterface<bool> {};

TEST_P(SettingsFolderOnAStalledDisk, TheStartWaitsWithAWindowAndCancelStartsWithoutSettings)
{
    const bool cancel = GetParam();
    settingsOnDisk("config");
    SlowDisk::Settings s;
    s.stallMkdir = true;
    disk.set(s);
    Watched watched;
    answerWait(cancel, watched);
    driver.expect(Answer::Escape);   // the open dialog of a start without a file
    driver.expect(Answer::CloseBox); // "You did not specify a file to play!": go on
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_TRUE(watched.captions.count("Looking for the settings folder"));
    EXPECT_FALSE(ShowSlider);
    EXPECT_EQ(Form1->Left, 20);
    EXPECT_EQ(Form1->Top, 1);
    if (!cancel) {
        EXPECT_TRUE(std::filesystem::is_directory(disk.backing() / "config"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SettingsFolderOnAStalledDisk, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "cancelled" : "answered"); });

// A copy whose write never returns: Cancel closes its window at once, another
// Open and Save As work meanwhile, and the copy removes its temporary once its
// write returns.
TEST_F(StalledDiskTest, ACopyWhoseWriteNeverReturnsIsLetGoAndCleansUpWhenTheDiskAnswers)
{
    const std::string source = wav("source.wav", 60000);
    startWith({source});
    std::ofstream(disk.backing() / "copy.wav") << "the copy made last week";
    stall(false, true);
    Watched watched;
    driver.chooseFile((disk.path() / "copy.wav").string());
    answerWait(true, watched);
    const auto cancelled = [&] {
        Watch watch(watched);
        Form1->SaveAs1->Click();
        return Clock::now();
    }();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_LT(watched.longestGap.count(), 300) << "the strip stood still";
    EXPECT_TRUE(watched.captions.count("Saving a copy"));
    EXPECT_EQ(driver.seen().size(), 2u) << "no box after the cancel";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(FileOpened);
    EXPECT_TRUE(stoppedState());
    EXPECT_LT(Clock::now() - cancelled, 1s);

    // Meanwhile: another file opens and is copied.
    const std::string other = wav("other.wav", 2000);
    const std::string otherCopy = (testing_support::privateHome() / "other-copy.wav").string();
    driver.chooseFile(other);
    Form1->O1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_TRUE(FileOpened);
    driver.chooseFile(otherCopy);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(readBytes(otherCopy), readBytes(other));
    std::filesystem::remove(otherCopy);

    // The stalled write still holds its temporary; once it returns, the copy
    // stops and removes it, and the old file is as it was.
    EXPECT_EQ(testing_support::temporariesIn(disk.backing()).size(), 1u);
    disk.set({});
    EXPECT_TRUE(waitFor([&] { return testing_support::temporariesIn(disk.backing()).empty(); }, 10000));
    EXPECT_EQ(readBytes((disk.backing() / "copy.wav").string()), "the copy made last week");
}

} // namespace
