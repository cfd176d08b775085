#include "mci/wave_device.h"

#include "mci/time_units.h"

#include "device_helpers.h"

#include "support/output_watch.h"
#include "support/private_home.h"
#include "support/wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace device_tests;
using testing_support::WavSpec;

namespace {

TEST(WaveDeviceClosed, CommandsNeedAnOpenFileAndStatusRequestsAnswerQuietly)
{
    Recorder recorder;
    mci::WaveDevice device(recorder.callback());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.play(true), Error::NotOpen);
    EXPECT_EQ(device.pause(true), Error::NotOpen);
    EXPECT_EQ(device.resume(true), Error::NotOpen);
    EXPECT_EQ(device.stop(true), Error::NotOpen);
    EXPECT_EQ(device.seek(0, true), Error::NotOpen);
    EXPECT_EQ(device.close(true), Error::NotOpen);
    EXPECT_EQ(device.position(), 0);
    EXPECT_EQ(device.length(), 0);
    EXPECT_EQ(device.mode(), Mode::NotReady);
    EXPECT_TRUE(recorder.outcomes().empty()) << "a refused command reports nothing";
}

TEST(WaveDeviceErrors, EveryCodeHasItsOwnSentenceAndUnknownCodesSaySo)
{
    std::vector<std::string> texts;
    for (int code = 1; code <= static_cast<int>(Error::FileEndedEarly); ++code) {
        const std::string text = mci::errorText(code);
        EXPECT_NE(text, "Unknown error code") << code;
        EXPECT_NE(text.back(), '.') << "the error box adds the full stop: " << text;
        texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << "two codes share a text";
    EXPECT_EQ(mci::errorText(static_cast<int>(Error::FileEndedEarly) + 1), "Unknown error code");
    EXPECT_EQ(mci::errorText(-7), "Unknown error code");
}

// Length and position for headers that claim absurd frame counts: frame * 1000
// overflowed for 2^60 frames and gave a negative length.
TEST(WaveDeviceTimeUnits, ConvertWithoutOverflowAndSaturateWhereTheResultDoesNotFit)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t frames;
        int rate;
        std::int64_t ms;
    };
    for (const Case& c : {Case {13230, 44100, 300}, Case {44099, 44100, 999}, Case {std::int64_t {1} << 60, 44100,
                                                                                      26143344775665464},
                          Case {kMax, 1000, kMax}, Case {kMax, 768000, 12009599006321322}, Case {-5, 44100, 0},
                          Case {1000, 0, 0}}) {
        EXPECT_EQ(mci::framesToMs(c.frames, c.rate), c.ms) << c.frames << " frames at " << c.rate;
    }
    // Frames from milliseconds are rounded up, so that they convert back the same.
    EXPECT_EQ(mci::msToFrames(300, 44100), 13230);
    EXPECT_EQ(mci::msToFrames(1, 44100), 45);
    EXPECT_EQ(mci::framesToMs(mci::msToFrames(26143344775665464, 44100), 44100), 26143344775665464);
    EXPECT_EQ(mci::msToFrames(std::int64_t {1} << 62, 44100), kMax);
    EXPECT_EQ(mci::msToFrames(-1, 44100), 0);
}

TEST_F(WaveDeviceTest, PlaysToTheEndWithOneSuccessfulNotificationAndPositionExactlyAtTheLength)
{
    // 44100 Hz does not divide into milliseconds evenly: 13230 frames are 300 ms.
    ASSERT_EQ(device.open(wav("end.wav", 300)), Error::None);
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_EQ(device.position(), 0);
    EXPECT_EQ(device.length(), 300);

    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    std::int64_t last = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t now = device.position();
        EXPECT_GE(now, last) << "the position ran backwards";
        EXPECT_LE(now, 300);
        last = now;
        return device.mode() != Mode::Playing;
    }));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_EQ(device.position(), device.length());

    // From the start again: the same file plays a second time.
    ASSERT_EQ(device.seek(0), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes(), (std::vector {Outcome::Successful, Outcome::Successful}));
    EXPECT_EQ(device.position(), 300);
}

TEST_F(WaveDeviceTest, PlayWithoutNotificationEndsQuietly)
{
    ASSERT_EQ(device.open(wav("quiet.wav", 150)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.mode() == Mode::Stopped; }));
    EXPECT_EQ(device.position(), 150);
    // A notifying stop afterwards is the only report.
    ASSERT_EQ(device.stop(true), Error::None);
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
}

struct Interruption {
    const char* name;
    std::function<Error(mci::WaveDevice&)> command;
    std::vector<Outcome> expected; // the play's report first, then the command's own
    Mode modeAfter;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class WaveDeviceInterruption : public WaveDeviceTest, public testing::WithParamInterface<Interruption> {};

TEST_P(WaveDeviceInterruption, TheInterruptedPlayReportsAndTheCommandOnlyWhenAsked)
{
    // Long enough that no command below can come after the natural end.
    ASSERT_EQ(device.open(wav("long.wav", 3000)), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_EQ(GetParam().command(device), Error::None);
    EXPECT_EQ(device.mode(), GetParam().modeAfter);
    ASSERT_TRUE(recorder.waitFor(GetParam().expected.size()));
    EXPECT_EQ(recorder.outcomes(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WaveDeviceInterruption,
    testing::Values(
        Interruption {"Pause", [](mci::WaveDevice& d) { return d.pause(false); }, {Outcome::Aborted}, Mode::Paused},
        Interruption {"PauseNotifying", [](mci::WaveDevice& d) { return d.pause(true); },
                      {Outcome::Aborted, Outcome::Successful}, Mode::Paused},
        Interruption {"Stop", [](mci::WaveDevice& d) { return d.stop(false); }, {Outcome::Aborted}, Mode::Stopped},
        Interruption {"StopNotifying", [](mci::WaveDevice& d) { return d.stop(true); },
                      {Outcome::Aborted, Outcome::Successful}, Mode::Stopped},
        Interruption {"Seek", [](mci::WaveDevice& d) { return d.seek(1000, false); }, {Outcome::Aborted},
                      Mode::Stopped},
        Interruption {"SeekNotifying", [](mci::WaveDevice& d) { return d.seek(1000, true); },
                      {Outcome::Aborted, Outcome::Successful}, Mode::Stopped},
        Interruption {"Close", [](mci::WaveDevice& d) { return d.close(false); }, {Outcome::Aborted}, Mode::NotReady},
        // A second notifying play takes over the report; the first is superseded.
        Interruption {"PlayNotifying",
                      [](mci::WaveDevice& d) {
                          const Error e = d.play(true);
                          return e != Error::None ? e : d.stop(false);
                      },
                      {Outcome::Superseded, Outcome::Aborted}, Mode::Stopped},
        // A quiet second play leaves the first one's report where it was.
        Interruption {"PlayQuietly",
                      [](mci::WaveDevice& d) {
                          const Error e = d.play(false);
                          return e != Error::None ? e : d.stop(false);
                      },
                      {Outcome::Aborted}, Mode::Stopped}),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

TEST_F(WaveDeviceTest, PauseHoldsThePlaceAndResumeOrPlayContinuesFromIt)
{
    ASSERT_EQ(device.open(wav("pause.wav", 600)), Error::None);
    ASSERT_EQ(device.resume(true), Error::NotPaused);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() >= 100; }));

    ASSERT_EQ(device.pause(), Error::None);
    EXPECT_EQ(device.mode(), Mode::Paused);
    const std::int64_t held = device.position();
    EXPECT_GE(held, 100);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(device.position(), held) << "the position moved while paused";
    }

    ASSERT_EQ(device.resume(true), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    EXPECT_GE(device.position(), held);
    EXPECT_EQ(device.resume(true), Error::NotPaused) << "resume refuses unless paused";

    // A play while paused continues as well, rather than starting over.
    ASSERT_EQ(device.pause(), Error::None);
    const std::int64_t heldAgain = device.position();
    EXPECT_GE(heldAgain, held);
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    EXPECT_GE(device.position(), heldAgain);

    ASSERT_TRUE(recorder.waitFor(3));
    EXPECT_EQ(recorder.outcomes(), (std::vector {Outcome::Aborted, Outcome::Aborted, Outcome::Successful}));
    EXPECT_EQ(device.position(), 600);
}

TEST_F(WaveDeviceTest, SeekStopsPlayingAndSetsThePlace)
{
    ASSERT_EQ(device.open(wav("seek.wav", 2000)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.seek(1234), Error::None);
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_EQ(device.position(), 1234);

    ASSERT_EQ(device.play(false), Error::None);
    EXPECT_GE(device.position(), 1234) << "play starts at the new place";
    ASSERT_EQ(device.stop(), Error::None);
    EXPECT_GE(device.position(), 1234);

    ASSERT_EQ(device.seek(2000), Error::None);
    EXPECT_EQ(device.position(), 2000) << "the end is a place like any other";
    const std::int64_t before = device.position();
    EXPECT_EQ(device.seek(2001, true), Error::OutOfRange);
    EXPECT_EQ(device.seek(-1, true), Error::OutOfRange);
    EXPECT_EQ(device.position(), before);

    // Playing from the end is over at once.
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_EQ(device.mode(), Mode::Stopped);
}

TEST_F(WaveDeviceTest, WithoutAnOutputOpenSucceedsAndPlayFailsUntilTheOutputIsBack)
{
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    ASSERT_EQ(device.open(wav("nooutput.wav", 300)), Error::None);
    EXPECT_EQ(device.play(true), Error::OutputUnavailable);
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_EQ(device.position(), 0);
    EXPECT_EQ(device.play(true), Error::OutputUnavailable) << "and again, as often as asked";

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful}) << "the failed plays reported nothing";
}

TEST_F(WaveDeviceTest, DestroyedWhilePlayingItStopsAndReportsNothing)
{
    Recorder own;
    {
        mci::WaveDevice playing(own.callback());
        ASSERT_EQ(playing.open(wav("destroy.wav", 2000)), Error::None);
        ASSERT_EQ(playing.play(true), Error::None);
        ASSERT_TRUE(waitUntil([&] { return playing.position() > 0; }));
    }
    EXPECT_TRUE(own.outcomes().empty());
}

// The reader thread ends a play that runs out by itself, while the commanding
// thread may already be destroying the device: the two meet on nothing else.
TEST_F(WaveDeviceTest, DestroyedJustAsItsPlayEndsByItselfItReportsNothing)
{
    Recorder own;
    {
        mci::WaveDevice playing(own.callback());
        ASSERT_EQ(playing.open(wav("ends.wav", 50)), Error::None);
        ASSERT_EQ(playing.play(false), Error::None);
        ASSERT_TRUE(waitUntil([&] { return playing.mode() == Mode::Stopped; }));
    }
    EXPECT_TRUE(own.outcomes().empty());
}

// The slider sends pause, seek and play for every step of a drag. The output of
// the interrupted play is kept for the next one, which starts at the new place.
TEST_F(WaveDeviceTest, PlaysSoonAfterASeekOrAStopTakeTheOutputBackAndStartAtTheNewPlace)
{
    ASSERT_EQ(device.open(wav("slider.wav", 1500)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() > 0; }));
    const std::int64_t opened = testing_support::outputCounts().opened;

    for (const std::int64_t place : {900, 200, 1100}) {
        ASSERT_EQ(device.pause(), Error::None);
        ASSERT_EQ(device.seek(place), Error::None);
        EXPECT_EQ(device.mode(), Mode::Stopped) << "stopped, although the output is still there";
        EXPECT_EQ(device.position(), place);
        ASSERT_EQ(device.play(false), Error::None);
        EXPECT_EQ(device.mode(), Mode::Playing);
        EXPECT_GE(device.position(), place);
    }
    // A seek while playing and a stop keep it as well.
    ASSERT_EQ(device.seek(1000), Error::None);
    EXPECT_EQ(device.position(), 1000);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.stop(), Error::None);
    std::int64_t last = device.position();
    EXPECT_GE(last, 1000);
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(testing_support::outputCounts().opened, opened) << "a play soon after a seek or a stop opened a new output";

    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t now = device.position();
        EXPECT_GE(now, last) << "the position ran backwards";
        last = now;
        return device.mode() != Mode::Playing;
    }));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_EQ(device.position(), device.length());

    // The end keeps it too.
    ASSERT_EQ(device.seek(1400), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(testing_support::outputCounts().opened, opened);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(device.position(), device.length());
}

// The threads of this process, by their ids.
// The readers' threads, by the name they carry: the outputs' threads come and go
// with the outputs (one kept a moment too long on a loaded machine is closed, and
// the next play opens another), which is not the reader's business.
std::set<std::string> readerThreadIds()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == mci::kReaderThreadName)
            ids.insert(entry.path().filename().string());
    }
    return ids;
}

// The slider's steps, a stop and a play that ran to its end start no reader:
// the one reader is kept, parked, between the plays of one file. (A reader that
// a command finds inside a read is let go and the next play starts another, so
// each step waits until its play has started and the short file is read: from
// then on the reader makes no file call.) Readers of earlier tests may still be
// ending; only one that appears counts.
TEST_F(WaveDeviceTest, PlaysOfOneFileShareTheirReaderThread)
{
    ASSERT_EQ(device.open(wav("steps.wav", 1500)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() > 0; }));
    // One step first, so that the releaser's thread is there already.
    ASSERT_EQ(device.pause(), Error::None);
    ASSERT_EQ(device.seek(100), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    const auto readIn = [&](std::int64_t place) {
        ASSERT_TRUE(waitUntil([&] { return device.position() > place || device.mode() != Mode::Playing; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    readIn(100);
    const std::set<std::string> before = readerThreadIds();
    ASSERT_FALSE(before.empty()) << "a reader for the playing file";

    for (const std::int64_t place : {900, 200, 1100, 1400}) {
        ASSERT_EQ(device.pause(), Error::None);
        ASSERT_EQ(device.seek(place), Error::None);
        ASSERT_EQ(device.play(false), Error::None);
        EXPECT_EQ(device.mode(), Mode::Playing);
        readIn(place);
    }
    ASSERT_TRUE(waitUntil([&] { return device.mode() == Mode::Stopped; })) << "the last play did not end";
    EXPECT_EQ(device.position(), device.length());
    ASSERT_EQ(device.seek(1300), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() > 1300; }));
    ASSERT_EQ(device.stop(), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    const std::set<std::string> after = readerThreadIds();
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
        << "a play started a reader of its own";
}

// SDL waits for an output to drain when it is closed: that is the device's own
// thread's business, never the commanding thread's, whichever way playing ends.
TEST_F(WaveDeviceTest, NoCommandClosesTheOutputItself)
{
    ASSERT_EQ(device.open(wav("drain.wav", 2000)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.stop(), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.seek(1900), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(1)) << "the end";
    ASSERT_EQ(device.seek(0), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.close(), Error::None);
    {
        mci::WaveDevice destroyed(nullptr);
        ASSERT_EQ(destroyed.open(wav("destroyed.wav", 2000)), Error::None);
        ASSERT_EQ(destroyed.play(false), Error::None);
    }
    ASSERT_TRUE(waitForOutputsReleased());
    EXPECT_EQ(testing_support::outputCounts().closedOnThisThread, 0);
}

// Another program can have the output soon after playing stops, though the file
// stays open; and a kept output is no excuse for a play to succeed when the
// environment now names an output that a fresh open would not find.
TEST_F(WaveDeviceTest, AKeptOutputIsReleasedSoonAndNeverStandsInForAMissingOne)
{
    ASSERT_EQ(device.open(wav("grace.wav", 2000)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    ASSERT_EQ(device.stop(), Error::None);
    ASSERT_TRUE(waitForOutputsReleased()) << "the stopped output was not released";
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.mode(), Mode::Stopped);

    const std::int64_t opened = testing_support::outputCounts().opened;
    ASSERT_EQ(device.play(false), Error::None);
    EXPECT_EQ(testing_support::outputCounts().opened, opened + 1) << "played without an output";
    ASSERT_EQ(device.stop(), Error::None);

    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    EXPECT_EQ(device.play(true), Error::OutputUnavailable);
    EXPECT_EQ(device.mode(), Mode::Stopped);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(device.play(false), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    EXPECT_TRUE(recorder.outcomes().empty());
}

// SONETTA_AUDIO_OUTPUT keeps the device to the output it names; unset, the sound
// server comes first and SDL where no server answers. Here no server answers
// (PULSE_SERVER names a socket that is not there) and SDL has its dummy driver.
// A kept output is taken back only while the switch names what it was opened as.
// A name that is no output's is tried as unset.
TEST_F(WaveDeviceTest, TheOutputSwitchNamesTheOnlyOutputAndUnsetTriesEachInTurn)
{
    struct Case {
        const char* output; // null: unset
        Error play;
    };
    setenv("PULSE_SERVER", "unix:/nonexistent/sonetta-no-server", 1);
    ASSERT_EQ(device.open(wav("switch.wav", 2000)), Error::None);
    for (const Case& c : {Case {nullptr, Error::None}, Case {"sdl", Error::None}, Case {"pulse", Error::OutputUnavailable},
                          Case {"no-such-output", Error::None}, Case {"", Error::None}}) {
        if (c.output)
            setenv("SONETTA_AUDIO_OUTPUT", c.output, 1);
        else
            unsetenv("SONETTA_AUDIO_OUTPUT");
        const char* name = c.output ? c.output : "(unset)";
        EXPECT_EQ(device.play(false), c.play) << name;
        EXPECT_EQ(device.mode(), c.play == Error::None ? Mode::Playing : Mode::Stopped) << name;
        // Stopped, the output is kept for the next case's play to take back or refuse.
        ASSERT_EQ(device.stop(), Error::None);
    }
    unsetenv("PULSE_SERVER");
}

// A typo in the switch is named on standard error, in one line with the values it
// takes, once however often Play is pressed; the play goes on as if it were unset.
TEST_F(WaveDeviceTest, AnUnknownOutputNameIsReportedOnceAndPlaysAsUnset)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/sonetta-no-server", 1);
    ASSERT_EQ(device.open(wav("typo.wav", 2000)), Error::None);
    setenv("SONETTA_AUDIO_OUTPUT", "puls", 1);
    testing::internal::CaptureStderr();
    const Error first = device.play(false);
    const Error stopped = device.stop();
    const Error second = device.play(false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, Error::None);
    EXPECT_EQ(stopped, Error::None);
    EXPECT_EQ(second, Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const char* word : {"SONETTA_AUDIO_OUTPUT", "\"puls\"", "\"pulse\"", "\"sdl\""})
        EXPECT_NE(said.find(word), std::string::npos) << word << " not in: " << said;
    ASSERT_EQ(device.stop(), Error::None);
    setenv("SONETTA_AUDIO_OUTPUT", "sdl", 1);
    unsetenv("PULSE_SERVER");
}

// SDL's disk driver writes what the device hands to the output into a file, at
// real-time pace; the device opens it in the file's own format, so with the
// silence that the driver adds around (and during a pause) taken out, what was
// played is the file's samples, byte for byte.
struct DiskCase {
    const char* name;
    int channels;
    int format;
    bool pauseHalfway;
    int sampleRate = 22050;
    int frames = 22050 / 4;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class WaveDeviceDiskOutput : public WaveDeviceTest, public testing::WithParamInterface<DiskCase> {};

// What the disk driver wrote, without the silent frames. The driver writes its
// file to the end only once the output is closed, which the device leaves to
// its own thread.
std::vector<unsigned char> soundWritten(const std::string& played, std::size_t frameBytes, unsigned char silence)
{
    EXPECT_TRUE(waitForOutputsReleased());
    const std::vector<unsigned char> output = headOf(played, SIZE_MAX);
    EXPECT_EQ(output.size() % frameBytes, 0u);
    std::vector<unsigned char> sound;
    for (std::size_t at = 0; at + frameBytes <= output.size(); at += frameBytes) {
        const auto frame = output.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::any_of(frame, frame + static_cast<std::ptrdiff_t>(frameBytes), [&](unsigned char b) { return b != silence; }))
            sound.insert(sound.end(), frame, frame + static_cast<std::ptrdiff_t>(frameBytes));
    }
    return sound;
}

TEST_P(WaveDeviceDiskOutput, PlaysTheFileSamplesExactly)
{
    const DiskCase& c = GetParam();
    WavSpec spec;
    spec.sampleRate = c.sampleRate;
    spec.channels = c.channels;
    spec.format = c.format;
    spec.frames = c.frames;
    const std::string file = testing_support::writeWav(std::string(c.name) + ".wav", spec).string();
    const std::string played = (testing_support::privateHome() / (std::string(c.name) + ".raw")).string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

    ASSERT_EQ(device.open(file), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    if (c.pauseHalfway) {
        ASSERT_TRUE(waitUntil([&] { return device.position() >= 100 || device.mode() != Mode::Playing; }));
        ASSERT_EQ(device.pause(), Error::None);
        std::this_thread::sleep_for(30ms); // the driver writes silence meanwhile
        ASSERT_EQ(device.play(true), Error::None);
    }
    ASSERT_TRUE(recorder.waitFor(c.pauseHalfway ? 2 : 1));
    EXPECT_EQ(recorder.outcomes().back(), Outcome::Successful);
    EXPECT_EQ(device.position(), device.length());
    ASSERT_EQ(device.close(), Error::None);

    const bool eightBit = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    const std::size_t frameBytes = static_cast<std::size_t>(c.channels * (eightBit ? 1 : 2));
    const unsigned char silence = eightBit ? 0x80 : 0x00;
    const std::vector<unsigned char> sound = soundWritten(played, frameBytes, silence);
    const std::vector<unsigned char> expected = testing_support::fixtureBytes(spec);
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected) << "the played bytes differ from the file's samples";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveDeviceDiskOutput,
    testing::Values(DiskCase {"Pcm8Mono", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
                    DiskCase {"Pcm8Stereo", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
                    DiskCase {"Pcm16Mono", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
                    DiskCase {"Pcm16Stereo", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
                    DiskCase {"Pcm16StereoPausedHalfway", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
                    DiskCase {"Pcm8MonoPausedHalfway", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
                    // Longer than the reader's ring (two seconds, rounded up), with
                    // 12-byte frames, one of which straddles the ring's end.
                    DiskCase {"Pcm16SixChannelsPastTheRingsEnd", 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, 8000,
                              8000 * 3}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A play that takes the output back after a seek plays the new place and
// nothing of what the interrupted play had read ahead.
TEST_F(WaveDeviceTest, APlayThatTakesTheOutputBackPlaysOnlyTheNewPlace)
{
    WavSpec spec;
    spec.sampleRate = 22050;
    spec.channels = 2;
    spec.frames = 22050 / 4;
    const std::string file = testing_support::writeWav("seek_back.wav", spec).string();
    const std::string played = (testing_support::privateHome() / "seek_back.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

    ASSERT_EQ(device.open(file), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    const std::int64_t opened = testing_support::outputCounts().opened;
    ASSERT_TRUE(waitUntil([&] { return device.position() >= 100 || device.mode() != Mode::Playing; }));
    ASSERT_EQ(device.pause(), Error::None);
    ASSERT_EQ(device.seek(0), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(testing_support::outputCounts().opened, opened) << "the seek closed the output";
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_EQ(device.close(), Error::None);

    // What the first play handed over, then the whole file from its start.
    const std::vector<unsigned char> sound = soundWritten(played, 4, 0x00);
    const std::vector<unsigned char> expected = testing_support::fixtureBytes(spec);
    ASSERT_GT(sound.size(), expected.size());
    const auto head = static_cast<std::ptrdiff_t>(sound.size() - expected.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + head, expected.begin())) << "the first play's part";
    EXPECT_TRUE(std::equal(sound.begin() + head, sound.end(), expected.begin(), expected.end()))
        << "the play after the seek";
}

} // namespace

namespace {

// Through SDL the volume is a gain on the samples, on the sound server's scale
// (the amplitude goes with the volume's cube): what the disk driver wrote is the
// file scaled by it. The volume holds across files, and sets outside 0..1 are
// taken to the nearer end, so nothing is ever amplified.
struct GainCase {
    const char* name;
    int format;
    double volume;  // what is set
    double gain;    // the factor on the amplitude that follows
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class WaveDeviceGain : public WaveDeviceTest, public testing::WithParamInterface<GainCase> {};

TEST_P(WaveDeviceGain, TheDiskOutputHasTheFileScaledByTheVolume)
{
    const GainCase& c = GetParam();
    WavSpec spec;
    spec.sampleRate = 22050;
    spec.channels = 1;
    spec.format = c.format;
    spec.frames = 22050 / 8;
    const std::string file = testing_support::writeWav(std::string(c.name) + ".wav", spec).string();
    const std::string played = (testing_support::privateHome() / (std::string(c.name) + ".raw")).string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);

    // Set before any file is open, and kept by the open.
    device.setVolume(c.volume);
    ASSERT_EQ(device.open(file), Error::None);
    EXPECT_EQ(device.volume(), std::clamp(c.volume, 0.0, 1.0));
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_EQ(device.close(), Error::None);

    const bool eightBit = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    const std::size_t sampleBytes = eightBit ? 1 : 2;
    const unsigned char silence = eightBit ? 0x80 : 0x00;
    std::vector<unsigned char> scaled = testing_support::fixtureBytes(spec);
    for (std::size_t at = 0; at + sampleBytes <= scaled.size(); at += sampleBytes) {
        if (eightBit) {
            scaled[at] = static_cast<unsigned char>(std::lround(128 + (scaled[at] - 128) * c.gain));
        } else {
            std::int16_t v;
            std::memcpy(&v, &scaled[at], 2);
            v = static_cast<std::int16_t>(std::lround(v * c.gain));
            std::memcpy(&scaled[at], &v, 2);
        }
    }
    // The samples that scaled down to silence are taken out on both sides.
    std::vector<unsigned char> expected;
    for (std::size_t at = 0; at + sampleBytes <= scaled.size(); at += sampleBytes) {
        const bool silent = std::all_of(scaled.begin() + static_cast<std::ptrdiff_t>(at),
                                        scaled.begin() + static_cast<std::ptrdiff_t>(at + sampleBytes),
                                        [&](unsigned char b) { return b == silence; });
        if (!silent)
            expected.insert(expected.end(), scaled.begin() + static_cast<std::ptrdiff_t>(at),
                            scaled.begin() + static_cast<std::ptrdiff_t>(at + sampleBytes));
    }
    const std::vector<unsigned char> sound = soundWritten(played, sampleBytes, silence);
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected) << "the played samples are not the file's scaled by " << c.gain;
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, WaveDeviceGain,
    testing::Values(GainCase {"Pcm16Half", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 0.125},
                    GainCase {"Pcm8Half", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.5, 0.125},
                    GainCase {"Pcm16Silent", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0, 0.0},
                    GainCase {"Pcm16AboveOneIsFull", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.5, 1.0},
                    GainCase {"Pcm8BelowZeroIsSilent", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, -1.0, 0.0}),
    [](const testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

} // namespace
