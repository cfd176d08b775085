// The measuring half of bench/device: writes the test files, times opening and
// the start of playing, plays a file through the waveform audio device, and runs
// any command while recording its processor time and peak memory.
//
//   device_bench write FILE BYTES [RATE CHANNELS float]
//                                        a 44.1 kHz stereo 16-bit WAV with BYTES of samples,
//                                        or one at RATE with CHANNELS, in 32-bit float if asked
//   device_bench open FILE COUNT         open times: the first with the file out of the cache
//   device_bench latency FILE COUNT      Play to the first sample handed to the output
//   device_bench play FILE               plays to the end, or until SIGINT/SIGTERM
//   device_bench run SECONDS CMD...      runs CMD, interrupts it after SECONDS, reports its usage
//   device_bench waits FILE COUNT [PID]  the longest single command in COUNT rounds of Play, Pause,
//                                        Stop and seek; with PID (the sound server's), the server is
//                                        stopped with SIGSTOP after the first play

#include "first_sample_watch.h"

#include "mci/wave_device.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int writeFile(const char* path, long long bytes, int rate = 44100, int channels = 2, bool isFloat = false)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    const long long frames = bytes / (channels * (isFloat ? 4 : 2));
    constexpr long long kBlock = 16384;
    std::vector<float> block(static_cast<std::size_t>(channels * kBlock));
    for (long long done = 0; done < frames;) {
        const long long n = std::min<long long>(kBlock, frames - done);
        for (long long f = 0; f < n; ++f) {
            // A quiet sawtooth: the content does not matter, only that it is not silence.
            const float sample = static_cast<float>(((done + f) * 64) % 8192 - 4096) / 32768.0f;
            std::fill_n(block.begin() + f * channels, channels, sample);
        }
        // libsndfile converts to the file's format (16-bit: scaled, as written).
        if (sf_writef_float(file, block.data(), n) != n) {
            std::fprintf(stderr, "cannot write %s\n", path);
            sf_close(file);
            return 1;
        }
        done += n;
    }
    sf_close(file);
    return 0;
}

// Drops the file's pages from the cache, so that the next open reads the disk.
void evictFromCache(const char* path)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

int openTimes(const char* path, int count)
{
    evictFromCache(path);
    std::vector<double> warm;
    double cold = 0;
    for (int i = 0; i <= count; ++i) {
        mci::WaveDevice device(nullptr);
        const auto start = Clock::now();
        const mci::Error error = device.open(path);
        const double ms = msSince(start);
        if (error != mci::Error::None) {
            std::fprintf(stderr, "open failed: %s\n", mci::errorText(error).c_str());
            return 1;
        }
        if (i == 0)
            cold = ms;
        else
            warm.push_back(ms);
    }
    std::printf("open_cold_ms=%.3f open_median_ms=%.3f open_max_ms=%.3f\n", cold, median(warm),
                *std::max_element(warm.begin(), warm.end()));
    return 0;
}

int startLatencies(const char* path, int count)
{
    std::vector<double> latencies;
    bench::FirstSampleWatch& watch = bench::FirstSampleWatch::installed();
    mci::WaveDevice device(nullptr);
    if (mci::Error error = device.open(path); error != mci::Error::None) {
        std::fprintf(stderr, "open failed: %s\n", mci::errorText(error).c_str());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        device.seek(0);
        watch.reset();
        const auto called = Clock::now();
        if (mci::Error error = device.play(false); error != mci::Error::None) {
            std::fprintf(stderr, "play failed: %s\n", mci::errorText(error).c_str());
            return 1;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!watch.since(called) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto latency = watch.since(called);
        device.stop();
        if (!latency) {
            std::fprintf(stderr, "no sample reached the output\n");
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(*latency).count());
    }
    std::printf("first_sample_median_ms=%.3f first_sample_max_ms=%.3f\n", median(latencies),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}

int play(const char* path)
{
    // The end of the play arrives as SIGUSR1 from the device's notification, an
    // interruption as SIGINT or SIGTERM; the main thread sleeps until either.
    sigset_t wakeSignals;
    sigemptyset(&wakeSignals);
    sigaddset(&wakeSignals, SIGINT);
    sigaddset(&wakeSignals, SIGTERM);
    sigaddset(&wakeSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &wakeSignals, nullptr); // the device's threads inherit the mask

    mci::WaveDevice device([](mci::Outcome, mci::Error) { kill(getpid(), SIGUSR1); });
    if (mci::Error error = device.open(path); error != mci::Error::None) {
        std::fprintf(stderr, "open failed: %s\n", mci::errorText(error).c_str());
        return 1;
    }
    // The marker lets a system-call trace find the moment of Play.
    static const char kMarker[] = "device_bench: play\n";
    if (write(STDERR_FILENO, kMarker, sizeof kMarker - 1) < 0)
        return 1;
    if (mci::Error error = device.play(true); error != mci::Error::None) {
        std::fprintf(stderr, "play failed: %s\n", mci::errorText(error).c_str());
        return 1;
    }
    int signal = 0;
    sigwait(&wakeSignals, &signal);
    device.close();
    return 0;
}

int run(double seconds, char** command)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    if (child < 0)
        return 1;
    int status = 0;
    rusage usage {};
    bool interrupted = false;
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        const double elapsed = msSince(start) / 1000;
        if (!interrupted && elapsed >= seconds) {
            kill(child, SIGINT);
            interrupted = true;
        } else if (elapsed >= seconds + 10) {
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("cpu_s=%.6f maxrss_kib=%ld wall_s=%.3f\n", cpu, usage.ru_maxrss, msSince(start) / 1000);
    return 0;
}

// The commanding thread's longest wait: every command timed on its own, as the
// buttons and the slider send them, with pauses between like a user's and now
// and then one long enough that the next play needs a fresh output. A command
// that has not returned after kHung is reported as such and the process ends.
int commandWaits(const char* path, int rounds, pid_t server)
{
    constexpr auto kHung = std::chrono::seconds(10);
    mci::WaveDevice device([](auto&&...) {}); // nobody waits for the notifications
    if (mci::Error error = device.open(path); error != mci::Error::None) {
        std::fprintf(stderr, "open failed: %s\n", mci::errorText(error).c_str());
        return 1;
    }
    double longest = 0;
    std::string longestCall = "none";
    std::atomic<std::int64_t> callStarted {0}; // steady-clock nanoseconds, 0 between calls
    std::atomic<const char*> callName {""};
    std::thread([&] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::int64_t started = callStarted.load();
            if (started != 0 && Clock::now().time_since_epoch().count() - started
                                    > std::chrono::nanoseconds(kHung).count()) {
                std::printf("longest_wait_ms=>%lld longest_call=%s(hung)\n",
                            static_cast<long long>(std::chrono::milliseconds(kHung).count()), callName.load());
                std::fflush(stdout);
                _exit(0);
            }
        }
    }).detach();
    const auto timed = [&](const char* name, const std::function<void()>& call) {
        callName = name;
        const auto start = Clock::now();
        callStarted = start.time_since_epoch().count();
        call();
        callStarted = 0;
        const double ms = msSince(start);
        if (ms > longest) {
            longest = ms;
            longestCall = name;
        }
    };
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int64_t> place(0, std::max<std::int64_t>(0, device.length() - 1));

    if (server > 0) {
        timed("play", [&] { device.play(true); });
        pause(200);
        kill(server, SIGSTOP);
    }
    for (int i = 0; i < rounds; ++i) {
        timed("play", [&] { device.play(true); });
        pause(30);
        timed("pause", [&] { device.pause(); });
        pause(10);
        timed("play", [&] { device.play(true); });
        pause(30);
        timed("stop", [&] { device.stop(); });
        timed("seek", [&] { device.seek(place(random)); });
        timed("play", [&] { device.play(true); });
        pause(20);
        timed("seek", [&] { device.seek(place(random)); });
        timed("status", [&] { (void)device.position(); (void)device.mode(); });
        if (i % 4 == 3)
            pause(500); // longer than the output is kept after a stop
    }
    timed("close", [&] { device.close(); });
    if (server > 0)
        kill(server, SIGCONT);
    std::printf("longest_wait_ms=%.2f longest_call=%s\n", longest, longestCall.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return writeFile(argv[2], std::atoll(argv[3]));
    if (mode == "write" && (argc == 6 || argc == 7))
        return writeFile(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                         argc == 7 && std::string(argv[6]) == "float");
    if (mode == "open" && argc == 4)
        return openTimes(argv[2], std::atoi(argv[3]));
    if (mode == "latency" && argc == 4)
        return startLatencies(argv[2], std::atoi(argv[3]));
    if (mode == "play" && argc == 3)
        return play(argv[2]);
    if (mode == "waits" && (argc == 4 || argc == 5))
        return commandWaits(argv[2], std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0);
    if (mode == "run" && argc >= 4)
        return run(std::atof(argv[2]), argv + 3);
    std::fprintf(stderr, "usage: see the top of device_bench.cpp\n");
    return 2;
}
