// Writes the fuzz targets' seed corpus: small waveform files of every variant
// the device reads (through libsndfile), and a few settings files. The files it
// writes are kept in tests/fuzz/seeds; run it again only to change them:
//   fuzz_make_seeds tests/fuzz/seeds

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

struct WaveSeed {
    const char* name;
    int format;
    int channels;
    int frames;
};

// 8 kHz and a few dozen frames keep each file at a few hundred bytes; the
// compressed encodings get one block or so.
const WaveSeed kWaveSeeds[] = {
    {"pcm_u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 64},
    {"pcm_16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 64},
    {"pcm_16_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 32},
    {"pcm_24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48},
    {"pcm_32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 32},
    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 32},
    {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 16},
    {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 64},
    {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 64},
    {"ima_adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 100},
    {"ms_adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 100},
    {"gsm610.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 320},
    {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 32},
    {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 64},
    {"w64.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, 32},
};

bool writeWave(const fs::path& path, const WaveSeed& seed)
{
    SF_INFO info {};
    info.samplerate = 8000;
    info.channels = seed.channels;
    info.format = seed.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    if ((seed.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double smallest = 1.0; // the lowest bit rate: the smallest file
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &smallest, sizeof smallest);
    }
    std::vector<short> samples(static_cast<std::size_t>(seed.frames * seed.channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(12000 * std::sin(static_cast<double>(i) * 0.3));
    const bool ok = sf_writef_short(file, samples.data(), seed.frames) == seed.frames;
    return sf_close(file) == 0 && ok;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }

// MPEG layer III in a WAV file (format tag 0x55), which libsndfile decodes too:
// libsndfile writes the MPEG stream, the RIFF chunks around it are written here.
bool writeMpegWave(const fs::path& path)
{
    const fs::path stream = path.string() + ".mp3";
    if (!writeWave(stream, {"", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 576}))
        return false;
    const std::string mpeg = readAll(stream);
    fs::remove(stream);
    // MPEGLAYER3WAVEFORMAT: the common fields, then id, flags, block size,
    // frames per block and codec delay.
    const std::string fmt = le16(0x55) + le16(1) + le32(8000) + le32(1000) + le16(1) + le16(0) + le16(12)
                            + le16(1) + le32(2) + le16(144) + le16(1) + le16(1393);
    const std::string body = "WAVEfmt " + le32(static_cast<unsigned>(fmt.size())) + fmt + "data"
                             + le32(static_cast<unsigned>(mpeg.size())) + mpeg;
    writeAll(path, "RIFF" + le32(static_cast<unsigned>(body.size())) + body);
    return true;
}

// Settings files: plain ones are written with the program's own entry; the
// others name the entry first, as "section\0key\0value\0" before the file.
struct ProfileSeed {
    const char* name;
    std::string bytes;
};

const ProfileSeed kProfileSeeds[] = {
    {"exit.ini", "[Other]\nShowSlider=1\nMoveMode=0\n"},
    {"crlf_comments.ini", "; Sonetta\r\n[Window]\r\nShowSlider=7\r\n\r\n[Other]\r\nmovemode = 1   ; old\r\n"},
    {"odd_lines.ini", "  [ Other ]  ; note\n  ShowSlider  =  \"1 2\"  \nKey\n[Unclosed\n; c\n\0\xff=\xfe\n[Last]\nk=v"s},
    {"new_key.ini", "Other\0MoveMode\0" "1\0[Other]\nShowSlider=0\n"s},
    {"new_section.ini", "Window\0Left\0" "20\0[Other]\nShowSlider=0"s},
    {"key_without_equals.ini", "Other\0ShowSlider\0" "0\0[other]\r\nSHOWSLIDER  \r\n[Other]\r\n"s},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEEDS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path waves = root / "wave_file";
    const fs::path profiles = root / "profile";
    fs::create_directories(waves);
    fs::create_directories(profiles);

    bool ok = true;
    for (const WaveSeed& seed : kWaveSeeds)
        ok = writeWave(waves / seed.name, seed) && ok;
    ok = writeMpegWave(waves / "mpeg_layer3.wav") && ok;
    // A file cut off in its data, as an interrupted download leaves it.
    const std::string whole = readAll(waves / "pcm_16.wav");
    writeAll(waves / "truncated.wav", whole.substr(0, whole.size() - 50));

    for (const ProfileSeed& seed : kProfileSeeds)
        writeAll(profiles / seed.name, seed.bytes);
    return ok ? 0 : 1;
}
