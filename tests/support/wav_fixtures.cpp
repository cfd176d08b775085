/*
 * Produces test audio in two independent ways from one deterministic signal, so that what a player
 * outputs can be compared byte for byte. fixtureSample is the common source: writeWav encodes it
 * through libsndfile, while fixtureBytes packs the same samples by hand. For malformed input,
 * wavHeaderAndData builds an image in memory and writeBytes puts it on disk. Files land in
 * privateHome(), and an existing file of the same name is replaced.
 */
#include "support/wav_fixtures.h"

#include "support/private_home.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

void put16(std::vector<unsigned char>& v, std::size_t at, std::uint32_t x)
{
    v[at] = static_cast<unsigned char>(x);
    v[at + 1] = static_cast<unsigned char>(x >> 8);
}

// Low half first gives the little-endian order of WAV fields: 0x12345678 is stored as 78 56 34 12.
// The vector must already reach at + 3, since nothing here grows it.
void put32(std::vector<unsigned char>& v, std::size_t at, std::uint32_t x)
{
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}

// Every other subformat counts as 16-bit in fixtureBytes, so a 24-bit or float spec would get two
// bytes per sample there.
bool isEightBit(const WavSpec& spec)
{
    const int sub = spec.format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8;
}

} // namespace

std::int16_t fixtureSample(std::int64_t frame, int channel)
{
    // Steps of 97 over the 16-bit range, the channels apart; values near zero
    // (silence in 8-bit terms too) are lifted away from it.
    int value = static_cast<int>((frame * 97 + channel * 5003) % 60000) - 30000;
    // Frame 309 of channel 0 gives 29973 - 30000 = -27 and becomes 700. Its high byte is then 2,
    // so it stays off the midpoint in 8-bit form too.
    if (value > -512 && value < 512)
        value = 700 + channel;
    return static_cast<std::int16_t>(value);
}

std::filesystem::path writeWav(const std::string& name, const WavSpec& spec)
{
    const std::filesystem::path path = privateHome() / name;
    SF_INFO info {};
    info.samplerate = spec.sampleRate;
    info.channels = spec.channels;
    info.format = spec.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) reports why the last open failed.
    if (!file)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    std::vector<short> block(static_cast<std::size_t>(4096 * spec.channels));
    for (std::int64_t done = 0; done < spec.frames;) {
        // The last block may be short: 11025 frames go out as 4096, 4096 and 2833.
        const std::int64_t n = std::min<std::int64_t>(4096, spec.frames - done);
        for (std::int64_t f = 0; f < n; ++f)
            for (int c = 0; c < spec.channels; ++c)
                block[static_cast<std::size_t>(f * spec.channels + c)] = fixtureSample(done + f, c);
        // The count is in frames, not samples; libsndfile converts the shorts to the format in
        // spec.
        sf_writef_short(file, block.data(), n);
        done += n;
    }
    sf_close(file);
    return path;
}

std::vector<unsigned char> fixtureBytes(const WavSpec& spec)
{
    const bool eightBit = isEightBit(spec);
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(spec.frames * spec.channels * (eightBit ? 1 : 2)));
    for (std::int64_t f = 0; f < spec.frames; ++f) {
        for (int c = 0; c < spec.channels; ++c) {
            const std::int16_t s = fixtureSample(f, c);
            if (eightBit) {
                // Unsigned 8-bit audio is centred on 128: -30000 >> 8 is -118 and is stored as 10,
                // and 700 becomes 130.
                bytes.push_back(static_cast<unsigned char>((s >> 8) + 128));
            } else {
                bytes.push_back(static_cast<unsigned char>(s & 0xFF));
                bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
            }
        }
    }
    return bytes;
}

std::filesystem::path writeBytes(const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::filesystem::path path = privateHome() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open makes the write fail as well, so one check covers both.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::vector<unsigned char> wavHeaderAndData(int channels, std::uint32_t sampleRate, int bitsPerSample,
                                            std::uint32_t claimedDataBytes, std::size_t dataBytes)
{
    std::vector<unsigned char> v(44 + dataBytes);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    std::copy_n("RIFF", 4, v.begin());
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44. It follows the claimed
    // length, so both size fields tell the same story even when dataBytes differs.
    put32(v, 4, 36 + claimedDataBytes);
    std::copy_n("WAVEfmt ", 8, v.begin() + 8);
    put32(v, 16, 16);
    put16(v, 20, 1); // PCM
    put16(v, 22, static_cast<std::uint32_t>(channels));
    put32(v, 24, sampleRate);
    // Bytes per second: 44100 Hz in 16-bit stereo has a block of 4 bytes and gives 176400.
    put32(v, 28, sampleRate * blockAlign);
    put16(v, 32, blockAlign);
    put16(v, 34, static_cast<std::uint32_t>(bitsPerSample));
    std::copy_n("data", 4, v.begin() + 36);
    put32(v, 40, claimedDataBytes);
    // The filler runs from 64 to 124, so it holds neither 0 nor the 8-bit midpoint 128.
    for (std::size_t i = 0; i < dataBytes; ++i)
        v[44 + i] = static_cast<unsigned char>(0x40 + i % 61);
    return v;
}

} // namespace testing_support
