// The waveform audio device and the files it is given: broken, odd and unusual
// files each fail to open with their own error or play what is there; a file
// cut short while it plays, or one that may not be read, or that a link another
// user planted in a shared folder leads to.

#include "mci/wave_device.h"

#include "device_helpers.h"

#include "support/private_home.h"
#include "support/unprivileged.h"
#include "support/wav_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace device_tests;
using testing_support::WavSpec;

namespace {

// Broken, odd and unusual files: each one either fails to open with its own
// error, or opens and plays what is there to the end. Never a crash or a hang.
struct FileCase {
    const char* name;
    std::function<std::string()> make;
    Error expected; // Error::None: it plays
    std::int64_t lengthMs = -1;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class WaveDeviceFiles : public WaveDeviceTest, public testing::WithParamInterface<FileCase> {};

TEST_P(WaveDeviceFiles, OpenFailsWithItsErrorOrPlaysWhatIsThere)
{
    const FileCase& c = GetParam();
    const Error opened = device.open(c.make());
    ASSERT_EQ(opened, c.expected) << mci::errorText(opened);
    if (c.expected != Error::None) {
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(device.play(true), Error::NotOpen);
        EXPECT_TRUE(recorder.outcomes().empty());
        return;
    }
    if (c.lengthMs >= 0) {
        EXPECT_EQ(device.length(), c.lengthMs);
    }
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Successful});
    EXPECT_EQ(device.position(), device.length());

    // And once more from the middle, which every encoding must be able to reach.
    const std::int64_t middle = device.length() / 2;
    ASSERT_EQ(device.seek(middle), Error::None);
    EXPECT_EQ(device.position(), middle);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.outcomes().back(), Outcome::Successful);
    EXPECT_EQ(device.position(), device.length());
}

std::string bytesFile(const char* name, const std::vector<unsigned char>& bytes)
{
    return testing_support::writeBytes(name, bytes).string();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveDeviceFiles,
    testing::Values(
        FileCase {"NoName", [] { return std::string(); }, Error::NoFileName},
        FileCase {"Missing", [] { return (testing_support::privateHome() / "missing.wav").string(); },
                  Error::FileNotFound},
        FileCase {"Directory", [] { return testing_support::privateHome().string(); }, Error::IsDirectory},
        FileCase {"Fifo",
                  [] {
                      const auto path = testing_support::privateHome() / "fifo.wav";
                      mkfifo(path.c_str(), 0644);
                      return path.string();
                  },
                  Error::NotRegularFile},
        FileCase {"Empty", [] { return bytesFile("empty.wav", {}); }, Error::EmptyFile},
        FileCase {"Text", [] { return bytesFile("text.wav", {'J', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}); },
                  Error::NotWaveform},
        FileCase {"Aiff", [] { return wav("sound.aiff.wav", 100, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16); },
                  Error::NotWaveform},
        FileCase {"Flac", [] { return wav("sound.flac.wav", 100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); },
                  Error::NotWaveform},
        FileCase {"TruncatedHeader", [] { return bytesFile("truncated_header.wav", headOf(wav("t.wav", 100), 20)); },
                  Error::DamagedFile},
        FileCase {"RiffWithoutData", [] { return bytesFile("riff_only.wav", headOf(wav("r.wav", 100), 12)); },
                  Error::DamagedFile},
        FileCase {"ZeroChannels",
                  [] { return bytesFile("zero_channels.wav", testing_support::wavHeaderAndData(0, 44100, 16, 400, 400)); },
                  Error::DamagedFile},
        FileCase {"AbsurdSampleRate",
                  [] {
                      return bytesFile("absurd_rate.wav",
                                       testing_support::wavHeaderAndData(2, 2'000'000'000, 16, 400, 400));
                  },
                  Error::UnsupportedFormat},
        FileCase {"TooManyChannels",
                  [] {
                      return bytesFile("300_channels.wav", testing_support::wavHeaderAndData(300, 8000, 16, 6000, 6000));
                  },
                  Error::UnsupportedFormat},
        // 8820 bytes are 100 ms of 16-bit stereo at 22050 Hz; the header claims far more.
        FileCase {"DataChunkLargerThanTheFile",
                  [] {
                      return bytesFile("data_larger_than_file.wav",
                                       testing_support::wavHeaderAndData(2, 22050, 16, 10'000'000, 8820));
                  },
                  Error::None, 100},
        FileCase {"HeaderWithoutSamples",
                  [] { return bytesFile("no_samples.wav", testing_support::wavHeaderAndData(1, 8000, 16, 1000, 0)); },
                  Error::None, 0},
        FileCase {"Pcm8Stereo", [] { return wav("u8.wav", 120, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_U8); }, Error::None, 120},
        FileCase {"Pcm24", [] { return wav("s24.wav", 120, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24); }, Error::None, 120},
        FileCase {"Pcm32", [] { return wav("s32.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_32); }, Error::None, 120},
        FileCase {"Float", [] { return wav("f32.wav", 120, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT); }, Error::None, 120},
        FileCase {"Double", [] { return wav("f64.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE); }, Error::None, 120},
        FileCase {"MuLaw", [] { return wav("ulaw.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000); }, Error::None,
                  120},
        FileCase {"ALaw", [] { return wav("alaw.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000); }, Error::None,
                  120},
        FileCase {"ImaAdpcm", [] { return wav("ima.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050); },
                  Error::None},
        FileCase {"MsAdpcm", [] { return wav("msadpcm.wav", 120, 2, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050); },
                  Error::None},
        FileCase {"Gsm610", [] { return wav("gsm.wav", 120, 1, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000); },
                  Error::None},
        FileCase {"Extensible", [] { return wav("wavex.wav", 120, 6, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000); },
                  Error::None, 120},
        FileCase {"Rf64", [] { return wav("rf64.wav", 120, 2, SF_FORMAT_RF64 | SF_FORMAT_PCM_16); }, Error::None,
                  120},
        FileCase {"Wave64", [] { return wav("w64.wav", 120, 2, SF_FORMAT_W64 | SF_FORMAT_PCM_16); }, Error::None,
                  120},
        FileCase {"OddRate", [] { return wav("odd_rate.wav", 120, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025); },
                  Error::None, 120}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Another program cuts the file short while it plays: what was read ahead plays,
// then the play ends as a failure that says why, not as an end at full length.
TEST_F(WaveDeviceTest, AFileCutShortWhilePlayingEndsWithOneFailureThatSaysSo)
{
    const std::string path = wav("cut.wav", 6000, 2);
    ASSERT_EQ(device.open(path), Error::None);
    ASSERT_EQ(device.play(true), Error::None);
    ASSERT_TRUE(waitUntil([&] { return device.position() > 0; }));
    std::filesystem::resize_file(path, 44 + 176400); // in place: the header and a second
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.outcomes(), std::vector {Outcome::Failure});
    EXPECT_EQ(recorder.reasons(), std::vector {Error::FileEndedEarly});
    EXPECT_EQ(device.mode(), Mode::Stopped);
    EXPECT_GT(device.position(), 0);
    EXPECT_LT(device.position(), device.length()) << "the place is where the sound ended";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.outcomes().size(), 1u);
}

TEST_F(WaveDeviceTest, AFileWithoutReadPermissionFailsToOpen)
{
    const std::string path = wav("no_permission.wav", 100);
    chmod(path.c_str(), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(device.open(path), Error::AccessDenied);
        return;
    }
    // Root reads everything: look at the file as an ordinary user instead, in a
    // child process, from a folder that user may enter.
    char folder[] = "/tmp/sonetta-permission-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    const std::string moved = std::string(folder) + "/no_permission.wav";
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    EXPECT_EXIT(
        {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                std::_Exit(2);
            mci::WaveDevice child(nullptr);
            std::_Exit(child.open(moved) == Error::AccessDenied ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    unlink(moved.c_str());
    rmdir(folder);
}

// A link in a sticky folder that everyone may write leads to the user's file
// only when the user or the folder's owner made it; one that "nobody" planted
// there is not followed, whatever the machine's own setting for such folders.
TEST_F(WaveDeviceTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can watch another user plant links";
    testing_support::UnprivilegedScratch scratch;
    if (!scratch.usable())
        GTEST_SKIP() << "no unprivileged user to plant as";
    const std::string sound = wav("mine.wav", 100);
    struct Case {
        const char* name;
        mode_t folderMode;
        bool byNobody;
        Error expected;
    };
    for (const Case& c : {Case{"stranger's, sticky", 01777, true, Error::AccessDenied},
                          Case{"own, sticky", 01777, false, Error::None},
                          Case{"stranger's, not sticky", 0777, true, Error::None}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path shared = scratch.path() / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = (shared / "song.wav").string();
        const auto plant = [&] { return symlink(sound.c_str(), link.c_str()) == 0 ? 0 : 1; };
        ASSERT_EQ(c.byNobody ? scratch.run(plant) : plant(), 0);
        EXPECT_EQ(device.open(link), c.expected);
        device.close();
        std::filesystem::remove_all(shared);
    }
}

} // namespace
