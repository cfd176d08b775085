// A waveform file as anyone might hand it to the player: the fuzzed bytes are
// opened as the device opens a file, its format and length asked, every frame
// read in the chunks the device's reader thread reads, a seek made to the
// middle; with SONETTA_FUZZ_PLAY=1 the device also plays it for a moment on
// SDL's dummy driver. Whatever the bytes, nothing may crash, hang or leak, a
// refusal is an error code, and an opened file behaves as a file: reads return
// no more than asked, a seek lands where it was asked, a play ends with one
// notification.

#include "fuzz_support.h"
#include "mci/errors.h"
#include "mci/sound_file.h"
#include "mci/wave_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using fuzz_support::require;
using namespace std::chrono_literals;

bool g_play = false;

// The device's reader reads a quarter of its ring at a time, and the ring holds
// two seconds of sound, at least 64 KiB and at most 16 MiB, in a power of two.
std::int64_t readerChunkFrames(const mci::WaveFormat& format)
{
    const std::size_t twoSeconds = static_cast<std::size_t>(format.sampleRate) * format.bytesPerFrame() * 2;
    std::size_t ring = 1;
    while (ring < std::clamp<std::size_t>(twoSeconds, 64 * 1024, 16 * 1024 * 1024))
        ring <<= 1;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(ring / 4) / format.bytesPerFrame());
}

void readAsTheReaderDoes(mci::SoundFile& file)
{
    const mci::WaveFormat& format = file.format();
    const std::int64_t chunkFrames = readerChunkFrames(format);
    static std::vector<std::byte> chunk;
    chunk.resize(static_cast<std::size_t>(chunkFrames * format.bytesPerFrame()));

    std::int64_t frame = 0;
    while (frame < format.frames) {
        const std::int64_t want = std::min(chunkFrames, format.frames - frame);
        const std::int64_t got = file.read(chunk.data(), want);
        require(got <= want, "a read returned more frames than asked");
        if (got <= 0)
            break; // a read error, or data that ends before the header said
        frame += got;
    }

    const std::int64_t middle = format.frames / 2;
    if (file.seek(middle)) {
        const std::int64_t want = std::min(chunkFrames, format.frames - middle);
        require(file.read(chunk.data(), want) <= want, "a read after a seek returned more frames than asked");
    }
}

void playForAMoment(mci::WaveDevice& device, const std::atomic<int>& notifications)
{
    const int before = notifications.load();
    const mci::Error error = device.play(true);
    if (error != mci::Error::None) {
        require(notifications.load() == before, "a refused play sent a notification");
        require(device.mode() == mci::Mode::Stopped, "a refused play left the device playing");
        return;
    }
    const auto until = std::chrono::steady_clock::now() + 30ms;
    while (device.mode() == mci::Mode::Playing && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    require(device.position() <= device.length(), "the position passed the length");
    require(device.stop() == mci::Error::None, "a stop was refused");
    require(device.mode() == mci::Mode::Stopped, "a stop left the device playing");
    require(notifications.load() == before + 1, "a notifying play did not end with exactly one notification");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* play = std::getenv("SONETTA_FUZZ_PLAY");
    g_play = play && std::string(play) == "1";
    // Never the desktop's sound output, whatever the environment says.
    setenv("SONETTA_AUDIO_OUTPUT", "sdl", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fuzz_support::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz_support::scratchFile("input.wav");
    fuzz_support::writeScratch(path, std::string_view(reinterpret_cast<const char*>(data), size));

    mci::SoundFile file;
    const mci::Error opened = file.open(path);
    std::atomic<int> notifications {0};
    mci::WaveDevice device([&](mci::Outcome, mci::Error) { notifications.fetch_add(1); });
    if (opened != mci::Error::None) {
        require(!file.isOpen(), "a refused file stays open");
        require(device.open(path) == opened, "the device refuses a file otherwise than the file does");
        require(!device.isOpen() && device.mode() == mci::Mode::NotReady, "a refused open left the device open");
        return 0;
    }

    const mci::WaveFormat format = file.format();
    require(format.channels >= 1 && format.channels <= 8, "an opened file has a channel count out of range");
    require(format.sampleRate >= 1000 && format.sampleRate <= 768000, "an opened file has a rate out of range");
    require(format.frames >= 0, "an opened file has a negative length");
    readAsTheReaderDoes(file);
    file.close();

    require(device.open(path) == mci::Error::None, "the device refuses a file that opens");
    require(device.mode() == mci::Mode::Stopped && device.position() == 0, "an opened device is not stopped at 0");
    // Any frame count a header claims has a length, saturated where it does not fit.
    const std::int64_t length = device.length();
    require(length >= 0, "a negative length");
    require(device.seek(length / 2) == mci::Error::None, "a seek to the middle was refused");
    require(device.position() == length / 2, "a seek did not land where it was asked");
    if (length < std::numeric_limits<std::int64_t>::max())
        require(device.seek(length + 1) == mci::Error::OutOfRange, "a seek past the end was accepted");
    if (g_play)
        playForAMoment(device, notifications);
    require(device.close() == mci::Error::None, "a close was refused");
    return 0;
}
