// The sample chime that scripts/run plays on a fresh build: a real 16-bit PCM
// waveform file of a few seconds, loud enough to hear, never clipped, and
// starting and ending in silence so that it neither clicks nor pops.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

TEST(Chime, IsAFewSecondsOfCleanSixteenBitPcm)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(SONETTA_CHIME_WAV, SFM_READ, &info));
    ASSERT_TRUE(file) << SONETTA_CHIME_WAV << ": " << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    const double seconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 5.0);

    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(sf_readf_short(file.get(), samples.data(), info.frames), info.frames);
    int peak = 0;
    for (short s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 16000) << "loud enough to hear";
    EXPECT_LT(peak, 32767) << "not clipped";

    // It starts from silence and fades back to it.
    const auto channels = static_cast<std::size_t>(info.channels);
    for (std::size_t i = 0; i < channels; ++i)
        EXPECT_LT(std::abs(samples[i]), 100) << "first frame, channel " << i;
    for (std::size_t i = 0; i < 20 * channels; ++i)
        EXPECT_LT(std::abs(samples[samples.size() - 1 - i]), 100) << "end, sample " << i << " from the last";
}

} // namespace
