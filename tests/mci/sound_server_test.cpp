// The waveform audio device through a real sound server: a private PulseAudio
// server with a null sink, which paces the sound as a sound card would. What a
// dummy output cannot show is checked here: the position is what has been
// heard (not what has been handed over, which runs seconds ahead), a pause
// stops the sound at the server, a seek drops what the server still held, and
// a server that goes away ends the play with a failure.

#include "mci/wave_device.h"

#include "device_helpers.h"

#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace device_tests;
using testing_support::SoundServer;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t msSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

class SoundServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SONETTA_AUDIO_OUTPUT", "pulse", 1);
        const std::string failure = server.start();
        ASSERT_EQ(failure, "") << "no private sound server for the test";
    }
    void TearDown() override { device.close(); }

    // The sink inputs the server lists, as pactl prints them.
    std::string streams() const { return server.pactl("list sink-inputs"); }
    // Commands do not wait for the server's answer: what they asked for shows
    // there a moment later.
    bool serverShows(const std::string& text) const
    {
        return waitUntil([&] { return streams().find(text) != std::string::npos; });
    }

    SoundServer server;
    Recorder recorder;
    mci::WaveDevice device {recorder.callback()};
};

TEST_F(SoundServerTest, PlaysInRealTimeWithThePositionAtWhatHasBeenHeard)
{
    ASSERT_EQ(device.open(wav("paced.wav", 800, 2)), Error::None);
    const auto start = SteadyClock::now();
    ASSERT_EQ(device.play(true), Error::None);
    std::int64_t last = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t now = device.position();
        const std::int64_t elapsed = msSince(start);
        EXPECT_GE(now, last) << "the position ran backwards";
        // The server takes two seconds at once: a position of what was handed
        // over would run far ahead of the clock.
        EXPECT_LE(now, elapsed + 20) << "the position ran ahead of the sound";
        last = now;
        return device.mode() != Mode::Playing;
    }));
    const std::int64_t took = msSince(start);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_GE(took, 750) << "the play ended before the sound could have been heard";
    EXPECT_LT(took, 3000);
    EXPECT_EQ(device.position(), 800);
    EXPECT_EQ(device.mode(), Mode::Stopped);
}

TEST_F(SoundServerTest, PauseCorksTheStreamAndKeepsThePlaceAndPlayGoesOnFromIt)
{
    ASSERT_EQ(device.open(wav("pause.wav", 3000, 2)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(device.pause(), Error::None);
    const std::int64_t paused = device.position();
    EXPECT_GT(paused, 100);
    EXPECT_LE(paused, 650);
    EXPECT_TRUE(serverShows("Corked: yes")) << streams();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(device.position(), paused) << "the place moved while paused";

    const auto resumed = SteadyClock::now();
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_TRUE(serverShows("Corked: no")) << streams();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    // The rest of the file, no less (the pause skipped nothing), and no more
    // than the sink's own latency on top (a null sink claims up to two seconds).
    EXPECT_GE(msSince(resumed), 3000 - paused - 50) << "paused at " << paused;
    EXPECT_LT(msSince(resumed), 3000 - paused + 2500) << "paused at " << paused;
}

TEST_F(SoundServerTest, ASeekDropsWhatTheServerHeldAndPlaysFromTheNewPlace)
{
    ASSERT_EQ(device.open(wav("seek.wav", 4000, 2)), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(device.seek(3000), Error::None);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Aborted});
    EXPECT_EQ(device.position(), 3000);

    const auto restarted = SteadyClock::now();
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes()[1], Outcome::Successful);
    // One second is left. Had the two seconds the server held before the seek
    // been played first, this would take three.
    EXPECT_GE(msSince(restarted), 950);
    EXPECT_LT(msSince(restarted), 2200);
    EXPECT_EQ(device.position(), 4000);
}

TEST_F(SoundServerTest, AServerThatGoesAwayEndsThePlayWithAFailureAndANewOnePlaysAgain)
{
    ASSERT_EQ(device.open(wav("lost.wav", 5000, 2)), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    std::this_thread::sleep_for(300ms);
    server.kill();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Failure});
    EXPECT_EQ(recorder.reasons(), std::vector {Error::OutputLost});
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_LT(device.position(), 1000);

    // No server at all: the play is refused at once and nothing changes.
    EXPECT_EQ(device.play(true), Error::OutputUnavailable);
    EXPECT_EQ(device.mode(), Mode::Stopped);

    ASSERT_EQ(server.start(), "");
    ASSERT_EQ(device.seek(4700), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes()[1], Outcome::Successful);
    EXPECT_EQ(device.position(), 5000);
}

// A server that stops answering (SIGSTOP: its socket and our connection stay,
// nothing answers) holds no command up. The bounds are generous: a command that
// does not wait takes well under a millisecond, and Play gives up on a server
// after two seconds; the old ways took 200 ms per pause and froze Play
// for good.
constexpr auto kNoWait = 150ms;
constexpr auto kPlayDecides = 3s;

template <typename Command>
std::chrono::milliseconds timed(Command command)
{
    const auto start = SteadyClock::now();
    command();
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

TEST_F(SoundServerTest, AServerThatStopsAnsweringWhilePlayingHoldsNoCommandUp)
{
    ASSERT_EQ(device.open(wav("hang.wav", 4000, 2)), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    std::this_thread::sleep_for(300ms);
    server.stopAnswering();

    struct Step {
        const char* name;
        std::function<Error()> command;
        Mode modeAfter;
    };
    // With the output still there, each command uses what it already knows.
    const Step withOutput[] = {
        {"pause", [&] { return device.pause(); }, Mode::Paused},
        {"play, which resumes", [&] { return device.play(true); }, Mode::Playing},
        {"stop", [&] { return device.stop(); }, Mode::Stopped},
        {"seek", [&] { return device.seek(1000); }, Mode::Stopped},
        {"play on the output kept after the seek", [&] { return device.play(true); }, Mode::Playing},
        {"seek while playing", [&] { return device.seek(2000); }, Mode::Stopped},
    };
    for (const Step& step : withOutput) {
        Error result = Error::None;
        EXPECT_LT(timed([&] { result = step.command(); }), kNoWait) << step.name;
        EXPECT_EQ(result, Error::None) << step.name;
        EXPECT_EQ(device.mode(), step.modeAfter) << step.name;
        EXPECT_LT(timed([&] { (void)device.position(); }), kNoWait) << step.name;
    }
    const std::size_t reported = recorder.outcomes().size();

    // Once the kept output is gone, a play needs the server: it fails, soon, and
    // as often as asked.
    ASSERT_TRUE(waitForOutputsReleased());
    for (int attempt = 0; attempt < 2; ++attempt) {
        Error result = Error::None;
        EXPECT_LT(timed([&] { result = device.play(true); }), kPlayDecides) << attempt;
        EXPECT_EQ(result, Error::OutputUnavailable) << attempt;
        EXPECT_EQ(device.mode(), Mode::Stopped) << attempt;
        EXPECT_EQ(device.position(), 2000) << attempt;
    }
    EXPECT_LT(timed([&] { EXPECT_EQ(device.close(), Error::None); }), kNoWait);
    EXPECT_EQ(recorder.outcomes().size(), reported) << "a play that failed reported something";

    server.continueAnswering();
    ASSERT_EQ(device.open(wav("hang.wav", 4000, 2)), Error::None);
    ASSERT_EQ(device.seek(3700), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(reported + 1));
    EXPECT_EQ(recorder.outcomes().back(), Outcome::Successful);
    EXPECT_EQ(device.position(), 4000);

    // The attempts given up on while the server hung leave nothing behind on it
    // once it answers again: no stream of ours outlives its output.
    ASSERT_TRUE(waitForOutputsReleased());
    EXPECT_TRUE(waitUntil([&] { return streams().find("Sink Input") == std::string::npos; })) << streams();
}

// Connects to the test's server's socket until it refuses a caller for a full
// queue (EAGAIN): the connections it holds are the callers queued ahead of
// the next one. Empty where it never refuses so.
std::vector<int> fillQueueOfCallers()
{
    std::string_view address = std::getenv("PULSE_SERVER");
    address.remove_prefix(std::string_view("unix:").size());
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    address.copy(where.sun_path, std::min(address.size(), sizeof where.sun_path - 1));
    std::vector<int> queued;
    for (int attempt = 0; attempt < 512; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) {
            queued.push_back(fd);
            continue;
        }
        const bool full = fd >= 0 && errno == EAGAIN;
        if (fd >= 0)
            ::close(fd);
        if (full)
            return queued;
        break;
    }
    for (const int fd : queued)
        ::close(fd);
    return {};
}

// Many programs asking a server that has just started: its socket refuses a
// further caller at once while more are queued than it has taken in. Such a
// server is slow, not gone: the play asks again until it is taken in, within
// its deadline. A socket that nobody listens on any more is given up on at once.
TEST_F(SoundServerTest, AServerWithAFullQueueOfCallersIsAskedAgainAndOneGoneIsNot)
{
    ASSERT_EQ(device.open(wav("queued.wav", 600, 2)), Error::None);
    server.stopAnswering();
    const std::vector<int> queued = fillQueueOfCallers();
    if (queued.empty()) {
        server.continueAnswering();
        GTEST_SKIP() << "the server's socket never refused a caller for a full queue";
    }
    std::thread takesCallersAgain([&] {
        std::this_thread::sleep_for(400ms);
        server.continueAnswering();
    });
    Error result = Error::OutputUnavailable;
    const auto took = timed([&] { result = device.play(true); });
    takesCallersAgain.join();
    for (const int fd : queued)
        ::close(fd);
    EXPECT_EQ(result, Error::None) << "refused after " << took.count() << " ms";
    EXPECT_GE(took, 300ms) << "played before the server took any caller in";
    EXPECT_LT(took, kPlayDecides);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});

    // Killed, the server leaves its socket behind with nobody listening.
    ASSERT_TRUE(waitForOutputsReleased());
    ASSERT_EQ(device.seek(0), Error::None);
    server.kill();
    EXPECT_LT(timed([&] { result = device.play(true); }), kNoWait);
    EXPECT_EQ(result, Error::OutputUnavailable);
}

// A server that hangs before it has answered this process at all: the play gives
// up on it soon, the connection carries on, and the next play takes it back
// rather than starting over (a server that is only slow gets there in the end).
TEST_F(SoundServerTest, APlayThatGivesUpOnAServerLeavesTheAttemptToTheNextPlay)
{
    ASSERT_EQ(device.open(wav("late.wav", 600, 2)), Error::None);
    server.stopAnswering();
    Error result = Error::None;
    EXPECT_LT(timed([&] { result = device.play(true); }), kPlayDecides);
    EXPECT_EQ(result, Error::OutputUnavailable);
    EXPECT_EQ(device.mode(), Mode::Stopped);
    const std::int64_t attempts = testing_support::outputCounts().opened;

    server.continueAnswering();
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    EXPECT_EQ(testing_support::outputCounts().opened, attempts) << "the play started a new attempt";
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
}

// Mixers and the desktop's sound settings list the stream by these: the file's
// own name (not its folder), and the program's name, id and icon; through SDL's
// driver for the same server, those that SDL passes on (its 2.26 sets no role).
TEST_F(SoundServerTest, TheStreamCarriesTheFileNameAndTheProgramsNames)
{
    ASSERT_EQ(device.open(wav("A tune (take 2).wav", 3000, 2)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    for (const char* property : {"media.name = \"A tune (take 2).wav\"", "application.name = \"Sonetta\"",
                                 "application.id = \"sonetta\"", "application.icon_name = \"sonetta\"",
                                 "media.role = \"music\""})
        EXPECT_TRUE(serverShows(property)) << property << " is missing:\n" << streams();
    ASSERT_EQ(device.close(), Error::None);
    ASSERT_TRUE(waitForOutputsReleased());

    setenv("SONETTA_AUDIO_OUTPUT", "sdl", 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ASSERT_EQ(device.open(wav("Through SDL.wav", 3000, 2)), Error::None);
    ASSERT_EQ(device.play(false), Error::None);
    for (const char* property : {"media.name = \"Through SDL.wav\"", "application.name = \"Sonetta\""})
        EXPECT_TRUE(serverShows(property)) << property << " is missing through SDL:\n" << streams();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The volume is the stream's own, on the mixers' scale: a new stream is made with
// it, a set reaches the running one, and a mixer's change is read back and told.
TEST_F(SoundServerTest, TheVolumeIsTheStreamsOwnAndAMixersChangeIsReadBack)
{
    std::atomic<int> told {0};
    std::atomic<double> toldVolume {-1.0};
    mci::WaveDevice listening(recorder.callback(), [&](double volume) {
        toldVolume = volume;
        ++told;
    });
    listening.setVolume(0.5);
    ASSERT_EQ(listening.open(wav("quieter.wav", 6000, 2)), Error::None);
    ASSERT_EQ(listening.play(false), Error::None);
    EXPECT_TRUE(serverShows("32768 /  50%")) << "made at half:\n" << streams();

    listening.setVolume(0.25);
    EXPECT_TRUE(serverShows("16384 /  25%")) << "set while playing:\n" << streams();
    EXPECT_EQ(told, 0) << "our own set was told as a mixer's";

    const std::string listed = server.pactl("list short sink-inputs");
    const std::string index = listed.substr(0, listed.find('\t'));
    server.pactl("set-sink-input-volume " + index + " 30%");
    ASSERT_TRUE(waitUntil([&] { return told > 0; })) << "the mixer's change was not told";
    EXPECT_NEAR(toldVolume, 0.3, 0.001);
    EXPECT_NEAR(listening.volume(), 0.3, 0.001);

    // Through a pause and onto the next file's stream.
    ASSERT_EQ(listening.pause(), Error::None);
    ASSERT_EQ(listening.resume(false), Error::None);
    ASSERT_EQ(listening.open(wav("next.wav", 6000, 1)), Error::None);
    ASSERT_EQ(listening.play(false), Error::None);
    EXPECT_TRUE(serverShows("19660 /  30%")) << "the next stream:\n" << streams();
    ASSERT_EQ(listening.close(), Error::None);
}

// The latency the server has configured for its one sink, in microseconds.
std::int64_t configuredSinkLatency(const SoundServer& server)
{
    const std::string sinks = server.pactl("list sinks");
    const std::string key = "configured ";
    const std::size_t at = sinks.find(key);
    return at == std::string::npos ? -1 : std::atoll(sinks.c_str() + at + key.size());
}

struct Format {
    const char* name;
    int channels;
    int format;
    int sampleRate;
    const char* spec; // as the server shows the stream's format
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class SoundServerFormats : public SoundServerTest, public testing::WithParamInterface<Format> {};

// Each plays to its end in real time, and the server gets it in the file's own
// format: nothing is converted on the way.
TEST_P(SoundServerFormats, PlayInTheirOwnFormat)
{
    const Format& f = GetParam();
    ASSERT_EQ(device.open(wav(std::string(f.name) + ".wav", 400, f.channels, f.format, f.sampleRate)), Error::None);
    const auto start = SteadyClock::now();
    ASSERT_EQ(device.play(true), Error::None);
    EXPECT_NE(streams().find(f.spec), std::string::npos) << streams();
    // The server sizes the sink from what the stream asks for; a request that
    // does not fit the buffer drove it to its shortest latency (half a
    // millisecond), and the server to thousands of wakeups a second.
    EXPECT_GE(configuredSinkLatency(server), 100'000) << server.pactl("list sinks");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_GE(msSince(start), 350);
    EXPECT_EQ(device.position(), 400);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundServerFormats,
    testing::Values(Format {"u8_mono_11025", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, "u8 1ch 11025Hz"},
                    Format {"s16_stereo_44100", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "s16le 2ch 44100Hz"},
                    Format {"s24_stereo_96000", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, "s32le 2ch 96000Hz"},
                    Format {"float_6ch_48000", 6, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, "float32le 6ch 48000Hz"},
                    Format {"float_8ch_192000", 8, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, "float32le 8ch 192000Hz"},
                    Format {"ulaw_mono_8000", 1, SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, "s16le 1ch 8000Hz"}),
    [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

} // namespace
