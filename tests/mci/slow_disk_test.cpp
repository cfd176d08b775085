// The device on a slow disk: no command waits for a read. A file on the test's
// own FUSE file system is opened while reads are quick, then its reads are
// stalled; every command must return at once, and once the read is released the
// play ends or goes on as it would have.

#include "device_helpers.h"

#include "support/slow_disk.h"

#include <filesystem>
#include <optional>

namespace device_tests {
namespace {

using testing_support::SlowDisk;

// What a command may take while the disk holds a read. The stall lasts until the
// test lifts it (3 s at the latest), so a command that waited for the disk would
// take that long. The bound tells the two apart with room for a loaded machine
// or a sanitizer build; what a command really takes on a slow disk (a few
// milliseconds) is bench/disk's to measure.
constexpr auto kCommandBound = 1000ms;

template <typename Command>
std::chrono::milliseconds timed(Command&& command)
{
    const auto start = std::chrono::steady_clock::now();
    command();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class SlowDiskDevice : public WaveDeviceTest {
protected:
    void SetUp() override
    {
        WaveDeviceTest::SetUp();
        if (!disk.usable())
            GTEST_SKIP() << disk.whyNot();
        // A play waits (within its own bound) for an output that is still
        // closing; the last test's must not count against this one's commands.
        ASSERT_TRUE(waitForOutputsReleased());
    }

    // A tone of `ms` written beside the mount, and its name through the mount.
    std::string slowWav(const std::string& name, int ms)
    {
        wav((disk.backing() / name).string(), ms);
        return (disk.path() / name).string();
    }

    // A stall is lifted after a few seconds whatever happens, so that a command
    // that does wait for the disk fails its bound instead of hanging the test.
    void stallReads(bool stalled)
    {
        SlowDisk::Settings settings;
        settings.stallReads = stalled;
        disk.set(settings);
        if (stalled && !m_watchdog.joinable()) {
            m_watchdog = std::jthread([this](std::stop_token stop) {
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock guard(mutex);
                if (!never.wait_for(guard, stop, 3s, [] { return false; }))
                    if (!stop.stop_requested())
                        disk.set(SlowDisk::Settings());
            });
        }
    }

    void TearDown() override
    {
        m_watchdog.request_stop();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    // Blocks until the reader is inside a read that the disk holds: the play's
    // position cannot move while its first buffers are not read, and the ring
    // empties while a later read waits.
    void settle() { std::this_thread::sleep_for(100ms); }

    SlowDisk disk;
    std::jthread m_watchdog;
};

// Play, then one more command, each while the first read of the play is held.
struct StalledCommand {
    const char* name;
    std::function<Error(mci::WaveDevice&)> command;
    // After the release: the notifications, and the mode the device ends in.
    std::vector<Outcome> outcomes;
    Mode after;
};

void PrintTo(const StalledCommand& c, std::ostream* os) { *os << c.name; }

class StalledRead : public SlowDiskDevice, public testing::WithParamInterface<StalledCommand> {};

TEST_P(StalledRead, EveryCommandReturnsAtOnceAndThePlayEndsRightOnceTheReadIsReleased)
{
    const StalledCommand& c = GetParam();
    ASSERT_EQ(device.open(slowWav("stalled.wav", 300)), Error::None);
    stallReads(true);

    Error played = Error::None;
    EXPECT_LT(timed([&] { played = device.play(true); }), kCommandBound) << "Play waited for the disk";
    ASSERT_EQ(played, Error::None);
    EXPECT_EQ(device.mode(), Mode::Playing);
    settle();
    EXPECT_EQ(device.position(), 0) << "nothing can be heard before the first read";

    Error result = Error::None;
    EXPECT_LT(timed([&] { result = c.command(device); }), kCommandBound) << c.name << " waited for the disk";
    EXPECT_EQ(result, Error::None);

    stallReads(false);
    ASSERT_TRUE(recorder.waitFor(c.outcomes.size()));
    ASSERT_TRUE(waitUntil([&] { return device.mode() == c.after; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.outcomes(), c.outcomes) << "no report from the reader that was let go";
    EXPECT_EQ(device.mode(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StalledRead,
    testing::Values(
        // Nothing more: the play starts once the read returns and runs to its end.
        StalledCommand {"Nothing", [](mci::WaveDevice&) { return Error::None; }, {Outcome::Successful}, Mode::Stopped},
        // The Stop button pauses; a resume then plays on to the end.
        StalledCommand {"Pause", [](mci::WaveDevice& d) { return d.pause(false); }, {Outcome::Aborted}, Mode::Paused},
        StalledCommand {"Stop", [](mci::WaveDevice& d) { return d.stop(false); }, {Outcome::Aborted}, Mode::Stopped},
        // Rewind: a seek to the start and a new play, whose read waits its turn.
        StalledCommand {"Rewind",
                        [](mci::WaveDevice& d) {
                            const Error seek = d.seek(0);
                            return seek != Error::None ? seek : d.play(true);
                        },
                        {Outcome::Aborted, Outcome::Successful}, Mode::Stopped},
        // A slider step: pause, seek, play.
        StalledCommand {"SliderStep",
                        [](mci::WaveDevice& d) {
                            d.pause(false);
                            const Error seek = d.seek(150);
                            return seek != Error::None ? seek : d.play(true);
                        },
                        {Outcome::Aborted, Outcome::Successful}, Mode::Stopped},
        StalledCommand {"Close", [](mci::WaveDevice& d) { return d.close(false); }, {Outcome::Aborted}, Mode::NotReady}),
    [](const testing::TestParamInfo<StalledCommand>& info) { return std::string(info.param.name); });

// A read that takes two seconds is no different: no command waits for it, and
// a device destroyed meanwhile reports nothing and leaves the reader to finish.
TEST_F(SlowDiskDevice, ADeviceDestroyedDuringASlowReadReturnsAtOnceAndReportsNothing)
{
    SlowDisk::Settings slow;
    slow.readDelayMs = 2000;
    Recorder own;
    std::optional<mci::WaveDevice> playing(std::in_place, own.callback());
    ASSERT_EQ(playing->open(slowWav("destroyed.wav", 300)), Error::None);
    disk.set(slow);
    ASSERT_EQ(playing->play(true), Error::None);
    settle();
    EXPECT_LT(timed([&] { playing.reset(); }), kCommandBound);
    // The reader finishes its read against the file it still holds.
    std::this_thread::sleep_for(2200ms);
    EXPECT_TRUE(own.outcomes().empty());
}

// A file cut short while a read waits ends as a file cut short during any play:
// the play that a seek started after the held read has its turn at the file
// once the read returns, and finds the data gone.
TEST_F(SlowDiskDevice, AFileCutShortWhileItsReadIsHeldEndsEarly)
{
    ASSERT_EQ(device.open(slowWav("cut.wav", 6000)), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() > 0; }));
    stallReads(true);
    // The ring holds two seconds and is refilled when half of it is heard.
    std::this_thread::sleep_for(1200ms);
    std::filesystem::resize_file(disk.backing() / "cut.wav", 44 + 3 * 44100 * 2);
    EXPECT_LT(timed([&] { device.seek(500); }), kCommandBound);
    EXPECT_LT(timed([&] { device.play(true); }), kCommandBound);
    stallReads(false);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes(), (std::vector {Outcome::Aborted, Outcome::Failure}));
    EXPECT_EQ(recorder.reasons().back(), Error::FileEndedEarly);
    EXPECT_EQ(device.mode(), Mode::Stopped);
}

} // namespace
} // namespace device_tests
