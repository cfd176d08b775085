/*
 * Exercises TMediaPlayer through its commands and properties by playing short generated WAV files,
 * mostly against SDL's dummy audio driver, so no sound hardware is needed. The fixture gives each
 * test a fresh player whose OnNotify handler records a count and the state it sees on delivery.
 * Notifications travel as posted events, so none arrives until a test runs the event loop or calls
 * deliverPosted; the tests issue commands, check the state at once, then deliver and count.
 * Setting Notify leaves a choice for a following command, so many expected counts depend on where
 * it is set relative to Play. The audio output is picked by process-wide environment variables,
 * which SetUp puts back.
 */
#include "vcl/media_player.h"

#include "vcl/exceptions.h"

#include "support/files.h"
#include "support/private_home.h"
#include "support/sound_server.h"
#include "support/wav_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Only a guard against a hang; no result depends on it.
constexpr int kTimeoutMs = 10000;

// The duration becomes a frame count at 44100 frames per second: 200 ms gives 8820. The LL suffix
// keeps the product in 64 bits, since a 32-bit int would overflow from about 48.7 seconds. The
// spec's own rate is left at its default, so the duration holds only while that default is 44100
// Hz.
std::string wavFile(const std::string& name, int ms)
{
    testing_support::WavSpec spec;
    spec.frames = 44100LL * ms / 1000;
    return testing_support::writeWav(name, spec).string();
}

// ADD_FAILURE is reached only if the operation returns normally. An exception of another type is
// not caught here and fails the calling test through gtest.
void expectNoDevice(const std::function<void()>& operation)
{
    try {
        operation();
        ADD_FAILURE() << "no exception";
    } catch (const EMCIDeviceError& e) {
        EXPECT_EQ(e.Message(), "No MCI device open");
    }
}

class MediaPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The environment outlives a test, and some tests select another output or driver, so both
        // variables are set again before each player is created.
        setenv("SONETTA_AUDIO_OUTPUT", "sdl", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        player = std::make_unique<TMediaPlayer>(nullptr);
        player->DeviceType = dtWaveAudio;
        player->Visible = false;
        // Runs at delivery, not when the outcome arose. The vectors grow together, so index i in
        // each describes the same notification. Mode is the player's current mode, which may
        // already belong to a later command.
        player->OnNotify = [this](TObject* sender) {
            EXPECT_EQ(sender, player.get());
            ++notified;
            modesSeen.push_back(player->Mode);
            outcomesSeen.push_back(player->NotifyValue);
            messagesSeen.push_back(player->ErrorMessage);
            insideModal.push_back(QApplication::activeModalWidget() != nullptr);
        };
    }

    void open(const std::string& name, int ms)
    {
        player->FileName = wavFile(name, ms);
        player->Open();
    }

    // The count is the total since the fixture was built, not since this call. qWaitFor handles
    // events while it waits, which is what lets the notifications arrive; it returns false on
    // timeout, so callers assert the result.
    bool waitForNotifications(int count)
    {
        return QTest::qWaitFor([&] { return notified >= count; }, kTimeoutMs);
    }
    // Watches the mode only, for plays that are expected not to notify. A notification could still
    // be queued when this returns, so call deliverPosted before checking that there was none.
    bool waitWhilePlaying()
    {
        return QTest::qWaitFor([&] { return player->Mode != mpPlaying; }, kTimeoutMs);
    }
    // Delivers what has been posted so far: the notifications of commands that
    // have returned are all there by now.
    void deliverPosted() { QCoreApplication::sendPostedEvents(player->eventTarget()); }

    std::unique_ptr<TMediaPlayer> player;
    // Running total for the whole test. SetUp does not reset it, which matters where a test calls
    // SetUp a second time.
    int notified = 0;
    std::vector<TMPModes> modesSeen;
    std::vector<TMPNotifyValues> outcomesSeen;
    std::vector<std::string> messagesSeen;
    std::vector<bool> insideModal;
};

TEST_F(MediaPlayerTest, WithoutADeviceEveryOperationThatNeedsOneRaisesAndTheRestAnswer)
{
    EXPECT_EQ(player->FileName.get(), "");
    EXPECT_FALSE(player->AutoOpen);
    EXPECT_TRUE(player->AutoRewind);
    EXPECT_FALSE(player->Shareable);
    EXPECT_FALSE(player->DeviceOpen);

    expectNoDevice([&] { player->Play(); });
    expectNoDevice([&] { player->Pause(); });
    expectNoDevice([&] { player->Stop(); });
    expectNoDevice([&] { player->Rewind(); });
    expectNoDevice([&] { (void)player->Length.get(); });
    // Writing Position needs a device and raises, while reading it further down answers 0 without
    // one.
    expectNoDevice([&] { player->Position = 10; });

    EXPECT_NO_THROW(player->Close());
    EXPECT_NE(player->Mode, mpPlaying);
    EXPECT_EQ(player->Position, 0);
    player->Notify = true;
    deliverPosted();
    EXPECT_EQ(notified, 0);
}

// The volume needs no device, keeps within 0..1, and holds for the next file; the
// tags are the open file's own, and none without one.
TEST_F(MediaPlayerTest, TheVolumeHoldsForEveryFileAndTheTagsAreTheOpenFilesOwn)
{
    EXPECT_EQ(player->Volume, 1.0);
    // Each pair is the value set and the value read back: 3.0 is held to 1.0 and -2.0 to 0.0. The
    // last pair leaves 0.25, which the rest of the test expects to survive opening and closing
    // files.
    for (const auto& [set, reads] : {std::pair {0.4, 0.4}, {3.0, 1.0}, {-2.0, 0.0}, {0.25, 0.25}}) {
        player->Volume = set;
        EXPECT_EQ(player->Volume, reads) << set;
    }
    // NaN compares false with both bounds, so a plain range clamp would let it through; the
    // previous volume has to stay.
    player->Volume = std::nan("");
    EXPECT_EQ(player->Volume, 0.25) << "not a number changes nothing";

    const std::string plain = wavFile("untagged.wav", 200);
    const std::string tagged = (testing_support::privateHome() / "tagged.wav").string();
    {
        // Written with libsndfile directly because the file needs tags. 4410 mono samples at 44100
        // Hz make 100 ms of audio.
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(tagged.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_set_string(file, SF_STR_TITLE, "Evening Song");
        sf_set_string(file, SF_STR_ARTIST, "The Testers");
        sf_set_string(file, SF_STR_ALBUM, "Null Sink Sessions");
        const std::vector<short> samples(4410, 1000);
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    // Joins the three tags so one comparison covers them; "||" means all three are empty.
    const auto tags = [&] { return player->Title.get() + "|" + player->Artist.get() + "|" + player->Album.get(); };
    EXPECT_EQ(tags(), "||");
    player->FileName = tagged;
    player->Open();
    EXPECT_EQ(tags(), "Evening Song|The Testers|Null Sink Sessions");
    EXPECT_EQ(player->Volume, 0.25);
    // The tagged file is still open here, so the empty result after Open shows that its tags do
    // not leak into the next file.
    player->FileName = plain;
    player->Open();
    EXPECT_EQ(tags(), "||");
    player->Close();
    EXPECT_EQ(tags(), "||");
    EXPECT_EQ(player->Volume, 0.25);
}

TEST_F(MediaPlayerTest, AFailedOpenRaisesTheDeviceTextAndLeavesNoDeviceOpen)
{
    open("first.wav", 200);
    EXPECT_TRUE(player->DeviceOpen);
    EXPECT_EQ(player->Length, 200);

    // Set while the first file is still open. The failed Open keeps the new name, records the
    // error in Error and ErrorMessage as well as raising it, and does not fall back to the first
    // file.
    player->FileName = (testing_support::privateHome() / "missing.wav").string();
    try {
        player->Open();
        FAIL() << "the open succeeded";
    } catch (const EMCIDeviceError& e) {
        EXPECT_EQ(e.Message(), "The file does not exist");
    }
    EXPECT_NE(player->Error, 0);
    EXPECT_EQ(player->ErrorMessage.get(), "The file does not exist");
    EXPECT_EQ(player->FileName.get(), (testing_support::privateHome() / "missing.wav").string());
    EXPECT_FALSE(player->DeviceOpen);
    expectNoDevice([&] { player->Play(); }); // the first file was closed first
}

TEST_F(MediaPlayerTest, PlayedToTheEndItNotifiesOnceStopsAtTheLengthAndTheNextPlayStartsOver)
{
    open("end.wav", 300);
    EXPECT_EQ(player->Mode, mpStopped);
    player->Play();
    // Set after Play, this is a choice for the next command. The running play reports its end by
    // default, so one notification is expected, not two; the second Play below then takes the
    // choice.
    player->Notify = true;
    EXPECT_EQ(player->Mode, mpPlaying);
    EXPECT_EQ(player->Error, 0);

    ASSERT_TRUE(waitForNotifications(1));
    // Flushes once more after the wait, so a duplicate notification would show up in the count.
    deliverPosted();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(modesSeen, std::vector {mpStopped});
    EXPECT_EQ(outcomesSeen, std::vector {nvSuccessful});
    EXPECT_EQ(player->Position, player->Length);

    // Position equals Length: Play rewinds first.
    player->Play();
    player->Notify = true;
    EXPECT_EQ(player->Mode, mpPlaying);
    // Had Play not rewound, the position would still equal the length of 300 ms.
    EXPECT_LT(player->Position, player->Length);
    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(modesSeen, (std::vector {mpStopped, mpStopped}));
    EXPECT_EQ(player->Position, 300);
}

struct Interruption {
    const char* name;
    std::function<void(TMediaPlayer&)> command;
    TMPModes modeAfter;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the object's raw
// bytes.
void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class MediaPlayerInterruption : public MediaPlayerTest,
                                public testing::WithParamInterface<std::tuple<Interruption, bool>> {};

TEST_P(MediaPlayerInterruption, TheInterruptedPlayNotifiesAndTheCommandOnlyWhenAsked)
{
    const auto& [interruption, askForNotification] = GetParam();
    // Three seconds is far longer than the commands take, so the play is still running when it is
    // interrupted. No events are handled until deliverPosted, which keeps the reports in the order
    // they were posted.
    open("long.wav", 3000);
    player->Play();
    if (askForNotification)
        player->Notify = true;
    interruption.command(*player);
    EXPECT_EQ(player->Mode, interruption.modeAfter);
    deliverPosted();
    // Stop with Notify set gives two: nvAborted from the play, then nvSuccessful from Stop.
    // Without it only the aborted play reports.
    EXPECT_EQ(notified, askForNotification ? 2 : 1);
    // The interrupted play reports first, then the command itself.
    const std::vector<TMPNotifyValues> expected =
        askForNotification ? std::vector {nvAborted, nvSuccessful} : std::vector {nvAborted};
    EXPECT_EQ(outcomesSeen, expected);
}

// Three commands times two choices make six cases, named like PauseNotifying or SeekQuietly. gtest
// requires these names to be unique and alphanumeric, so a new Interruption needs a name of that
// kind.
INSTANTIATE_TEST_SUITE_P(
    Commands, MediaPlayerInterruption,
    testing::Combine(testing::Values(Interruption {"Pause", [](TMediaPlayer& p) { p.Pause(); }, mpPaused},
                                     Interruption {"Stop", [](TMediaPlayer& p) { p.Stop(); }, mpStopped},
                                     Interruption {"Seek", [](TMediaPlayer& p) { p.Position = 1000; }, mpStopped}),
                     testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Notifying" : "Quietly");
    });

TEST_F(MediaPlayerTest, APendingFalseChoiceSuppressesOneNotification)
{
    open("quiet.wav", 200);
    player->Notify = false;
    player->Play();
    // No notification is expected, so the end of the play is seen through Mode; the flush that
    // follows would reveal one posted at the end.
    ASSERT_TRUE(waitWhilePlaying());
    deliverPosted();
    EXPECT_EQ(notified, 0);

    player->Play(); // the choice was used up: this one notifies again
    ASSERT_TRUE(waitForNotifications(1));
}

TEST_F(MediaPlayerTest, RewindAndStatusRequestsNeitherNotifyNorUseUpTheChoice)
{
    open("rewind.wav", 3000);
    player->Notify = true;
    player->Rewind();
    (void)player->Position.get();
    (void)player->Length.get();
    (void)player->Mode.get();
    deliverPosted();
    EXPECT_EQ(notified, 0);
    player->Stop(); // does not notify by default: only the kept choice makes it
    deliverPosted();
    EXPECT_EQ(notified, 1);

    // Rewind while playing: only the interrupted play notifies.
    player->Play();
    // This choice passes over Rewind untouched and is taken by the Stop below. The count therefore
    // goes from 1 to 2 for the interrupted play, then to 3 for Stop.
    player->Notify = true;
    player->Rewind();
    EXPECT_EQ(player->Mode, mpStopped);
    EXPECT_EQ(player->Position, 0);
    deliverPosted();
    EXPECT_EQ(notified, 2);
    player->Stop();
    deliverPosted();
    EXPECT_EQ(notified, 3);
}

TEST_F(MediaPlayerTest, PausePausesThenResumesAndPlayContinuesFromThePausedPlace)
{
    open("pause.wav", 1000);
    player->Play();
    // Playing at least 100 ms first makes a restart visible, since a position back near 0 would
    // fall below the held one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Position >= 100; }, kTimeoutMs));

    player->Pause();
    EXPECT_EQ(player->Mode, mpPaused);
    const int held = player->Position;
    EXPECT_GE(held, 100);

    player->Pause();
    EXPECT_EQ(player->Mode, mpPlaying) << "a second Pause resumes";
    // At least, not equal, because the position may already have moved on since playing resumed.
    EXPECT_GE(player->Position, held);

    player->Pause();
    const int heldAgain = player->Position;
    player->Play();
    EXPECT_EQ(player->Mode, mpPlaying);
    EXPECT_GE(player->Position, heldAgain) << "Play continues, it does not start over";
    player->Stop();
    EXPECT_GE(player->Position, heldAgain);
}

TEST_F(MediaPlayerTest, SettingThePositionStopsPlaying)
{
    open("seek.wav", 2000);
    player->Play();
    player->Position = 500;
    EXPECT_EQ(player->Mode, mpStopped);
    // Exact because the player is stopped. After Play the position moves, so only a lower bound
    // can be checked.
    EXPECT_EQ(player->Position, 500);
    player->Play();
    EXPECT_GE(player->Position, 500);
}

TEST_F(MediaPlayerTest, WithoutSoundOutputPlayRaisesNothingAndTheModeStaysStoppedUntilTheOutputIsBack)
{
    // Replaces the driver chosen in SetUp. The later switch back to "dummy" is picked up by the
    // next Play without reopening the file.
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    open("nooutput.wav", 200);
    EXPECT_NO_THROW(player->Play());
    // Taken by the second Play, not by Stop. Stop does not notify by default, so the aborted play
    // alone makes the count 1.
    player->Notify = true;
    EXPECT_EQ(player->Mode, mpStopped);
    EXPECT_NE(player->Error, 0);
    EXPECT_EQ(player->ErrorMessage.get(), "The sound output is in use or not available");

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    player->Play();
    EXPECT_EQ(player->Error, 0);
    EXPECT_EQ(player->Mode, mpPlaying);
    player->Stop(); // only the play that did start reports, as aborted
    deliverPosted();
    EXPECT_EQ(notified, 1) << "the failed play posted something";
}

// The reason of a failed play comes with its notification: a play started before
// the notification is delivered (a slider step, a quick Rewind) records its own
// result, and the handler still reads why the earlier one failed.
TEST_F(MediaPlayerTest, AFailureFollowedAtOnceByAnotherPlayIsDeliveredWithItsOwnReason)
{
    const std::string path = wavFile("cut.wav", 1000);
    // Keeps the full contents so the file can be restored under the same path while the player has
    // it open.
    const std::string whole = testing_support::readBytes(path);
    player->FileName = path;
    player->Open();
    // 44 bytes of header plus 4410 samples of two bytes each. Only the data is shortened; the
    // header still declares the full 1000 ms, so the play runs out of data before its expected
    // end.
    std::filesystem::resize_file(path, 44 + 8820); // cut short in place: 100 ms are left
    player->Play();
    player->Notify = true;
    // Waits without handling events, so the failure's notification stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (player->Mode == mpPlaying && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(player->Mode, mpPlaying);
    ASSERT_EQ(notified, 0);

    testing_support::writeFileBytes(path, whole); // whole again: this play is carried out
    player->Play();
    // The new play has cleared Error while the failure's notification is still queued, so the
    // message checked below must have travelled with that notification.
    EXPECT_EQ(player->Error, 0);
    EXPECT_EQ(player->Mode, mpPlaying);
    deliverPosted();
    ASSERT_EQ(outcomesSeen, std::vector {nvFailure});
    EXPECT_EQ(messagesSeen, std::vector<std::string> {"The file ended early: it was cut short while it played"});
}

// A sound server that stops answering (SIGSTOP) never stops the event loop: a
// timer goes on firing between the commands and during them, none of which
// keeps the thread (Play, which needs the server, waits for it on a worker
// under the modal loop, and gives up after two seconds).
// Once the server answers again, Play plays.
TEST_F(MediaPlayerTest, ASoundServerThatStopsAnsweringNeverStopsTheEventLoop)
{
    // As a local, the server is destroyed before the fixture's player; the Close at the end of the
    // test means no file is open by then.
    testing_support::SoundServer server;
    ASSERT_EQ(server.start(), "") << "the tests need pulseaudio (scripts/deps installs it)";
    setenv("SONETTA_AUDIO_OUTPUT", "pulse", 1);
    open("hang.wav", 2000);
    // Frozen only after the file is open, so the commands below are what meet the silent server.
    server.stopAnswering();

    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // restart returns the milliseconds since the previous tick, so the maximum is the longest
        // time the event loop went without firing the timer.
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    timer.start(10);
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"Play", [&] { player->Play(); }},   {"Pause", [&] { player->Pause(); }},
        {"Stop", [&] { player->Stop(); }},   {"seek", [&] { player->Position = 500; }},
        {"Rewind", [&] { player->Rewind(); }}, {"Play", [&] { player->Play(); }},
        {"Close", [&] { player->Close(); }},
    };
    for (const auto& [name, command] : commands) {
        // Read before the command, so ticks fired while Play waits under its modal loop count too.
        // Three new ticks show that the loop is alive.
        const int before = ticks;
        command();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > before + 2; }, kTimeoutMs)) << "after " << name;
        // Converted to std::string because comparing two const char pointers would compare
        // addresses.
        if (std::string(name) == "Play") {
            EXPECT_NE(player->Mode, mpPlaying);
            EXPECT_EQ(player->ErrorMessage.get(), "The sound output is in use or not available");
        }
    }
    // Half of the two seconds Play waits before giving up, so a Play that blocked this thread
    // while waiting would exceed it.
    EXPECT_LT(longestGap, 1000) << "the timer stood still for that long";
    server.continueAnswering();

    open("hang.wav", 2000);
    player->Play();
    EXPECT_EQ(player->Mode, mpPlaying);
    EXPECT_EQ(player->Error, 0);
    player->Close();
}

TEST_F(MediaPlayerTest, OnNotifyRunsWhileAModalBoxIsOpen)
{
    open("modal.wav", 200);
    player->Play();
    player->Notify = true;

    QMessageBox box(QMessageBox::Information, "Information", "Waiting for the end of the file");
    QTimer closer;
    closer.setInterval(5);
    // Polls every 5 ms and closes the box with Ok once a notification has arrived. The single shot
    // below closes it with Cancel on timeout, so exec cannot hang and its result tells the two
    // apart.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (notified > 0)
            box.done(QMessageBox::Ok);
    });
    QTimer::singleShot(kTimeoutMs, &box, [&] { box.done(QMessageBox::Cancel); });
    closer.start();
    EXPECT_EQ(box.exec(), QMessageBox::Ok) << "no notification while the box was open";
    EXPECT_EQ(notified, 1);
    // Shows that the handler ran inside the box's own event loop, not after it had closed.
    EXPECT_EQ(insideModal, std::vector {true});
}

TEST_F(MediaPlayerTest, NoNotificationReachesADestroyedComponent)
{
    open("destroy.wav", 2000);
    player->Play();
    player->Stop(); // the aborted play's notification is now queued
    player.reset();
    // Handles events, then waits a little longer, so a notification that outlived the player would
    // have the chance to arrive and be counted.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_EQ(notified, 0);

    // And one destroyed in the middle of playing.
    SetUp();
    open("destroy2.wav", 2000);
    player->Play();
    player.reset();
    QTest::qWait(20);
    EXPECT_EQ(notified, 0);
}

} // namespace
