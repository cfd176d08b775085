#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Test waveform files, written with libsndfile into the private HOME.

struct WavSpec {
    int sampleRate = 44100;
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::int64_t frames = 44100 / 4;
};

// The signal of every fixture: a sawtooth that never holds a silent frame, in
// 8-bit or in 16-bit terms, so that played sound can be told from the silence
// an output adds around it.
std::int16_t fixtureSample(std::int64_t frame, int channel);

// Writes `name` (a file in the private HOME) with the fixture signal in the
// given format and returns its path.
std::filesystem::path writeWav(const std::string& name, const WavSpec& spec);

// The bytes an output opened in the file's own format receives: unsigned 8-bit
// or signed 16-bit little-endian interleaved samples of the fixture signal.
std::vector<unsigned char> fixtureBytes(const WavSpec& spec);

// Writes any bytes, for broken files.
std::filesystem::path writeBytes(const std::string& name, const std::vector<unsigned char>& bytes);

// A plain 44-byte PCM WAV header with the given fields followed by `dataBytes`
// of sample data, whatever the header claims; for files that lie about themselves.
std::vector<unsigned char> wavHeaderAndData(int channels, std::uint32_t sampleRate, int bitsPerSample,
                                            std::uint32_t claimedDataBytes, std::size_t dataBytes);

} // namespace testing_support
