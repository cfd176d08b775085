// Writes the sample chime that a fresh build plays: three seconds of a soft
// bell arpeggio on a major triad, 16-bit PCM, 44.1 kHz, stereo.
// The sound is synthesised here, so the program ships no recorded audio.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 3.0;
constexpr double kPeak = 0.89; // about −1 dB below full scale
constexpr double kAttack = 0.004;
constexpr double kFadeOut = 0.3;

// One partial of a struck bell: its frequency as a multiple of the note's, its
// loudness, and how fast it dies away (the time to fall to 1/e). The upper
// partials sit slightly off the harmonic series and fade first, which is what
// makes the tone ring like a bell rather than buzz like an organ.
struct Partial {
    double ratio;
    double amplitude;
    double decay;
};
constexpr Partial kPartials[] = {
    {0.5, 0.12, 1.6}, {1.0, 1.0, 1.1}, {2.0, 0.42, 0.6}, {3.01, 0.18, 0.36}, {4.17, 0.08, 0.22},
};

// C major, rising: C5, E5, G5 and C6, each struck a little later and placed a
// little further to the right.
struct Note {
    double frequency;
    double start;
    double pan; // 0 = left, 1 = right
    double loudness;
};
constexpr Note kNotes[] = {
    {523.25, 0.00, 0.30, 1.0},
    {659.26, 0.18, 0.45, 0.9},
    {783.99, 0.36, 0.60, 0.85},
    {1046.50, 0.54, 0.70, 0.8},
};

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }

    const auto frames = static_cast<std::size_t>(kSeconds * kSampleRate);
    std::vector<double> left(frames, 0.0);
    std::vector<double> right(frames, 0.0);
    for (const Note& note : kNotes) {
        const double leftGain = std::cos(note.pan * std::numbers::pi / 2.0) * note.loudness;
        const double rightGain = std::sin(note.pan * std::numbers::pi / 2.0) * note.loudness;
        const auto first = static_cast<std::size_t>(note.start * kSampleRate);
        for (std::size_t i = first; i < frames; ++i) {
            const double t = static_cast<double>(i - first) / kSampleRate;
            // A short raised-cosine onset, so the strike has no click.
            const double onset = t < kAttack ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / kAttack) : 1.0;
            double value = 0.0;
            for (const Partial& p : kPartials)
                value += p.amplitude * std::exp(-t / p.decay)
                         * std::sin(2.0 * std::numbers::pi * note.frequency * p.ratio * t);
            left[i] += onset * leftGain * value;
            right[i] += onset * rightGain * value;
        }
    }

    // Fade the tail to exact silence, then scale the loudest sample to kPeak.
    const auto fadeFrames = static_cast<std::size_t>(kFadeOut * kSampleRate);
    for (std::size_t k = 0; k < fadeFrames; ++k) {
        const double gain = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(k + 1) / fadeFrames);
        left[frames - fadeFrames + k] *= gain;
        right[frames - fadeFrames + k] *= gain;
    }
    double loudest = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        loudest = std::max({loudest, std::abs(left[i]), std::abs(right[i])});
    const double scale = loudest > 0.0 ? kPeak / loudest : 0.0;

    std::vector<short> samples(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i * 2] = static_cast<short>(std::lround(left[i] * scale * 32767.0));
        samples[i * 2 + 1] = static_cast<short>(std::lround(right[i] * scale * 32767.0));
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(argv[1], SFM_WRITE, &info));
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const auto written = sf_writef_short(file.get(), samples.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(file.get()));
        return 1;
    }
    // Closing writes the final header sizes, so its failure matters too.
    if (sf_close(file.release()) != 0) {
        std::fprintf(stderr, "cannot finish %s\n", argv[1]);
        return 1;
    }
    return 0;
}
