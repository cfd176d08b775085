// The measuring half of bench/slider.
//
//   slider_bench seek FILE COUNT   from the slider's commands (pause, seek, play) to
//                                  the first sample of the new place handed to the output,
//                                  and how long the three commands themselves take
//   slider_bench lag FILE SECONDS  the thumb's lag behind the device's position while
//                                  the player plays FILE with its slider row shown

#include "first_sample_watch.h"

#include "Unit2/Unit2.h"
#include "mci/wave_device.h"
#include "sonetta/sonetta.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

int seekLatency(const char* file, int count)
{
    bench::FirstSampleWatch& watch = bench::FirstSampleWatch::installed();
    mci::WaveDevice device([](auto&&...) {}); // nobody waits for the notifications
    if (device.open(file) != mci::Error::None || device.play() != mci::Error::None) {
        std::fprintf(stderr, "cannot play %s\n", file);
        return 1;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> place(0, device.length() - 1000);
    std::vector<double> latencies;
    std::vector<double> steps;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // What the slider's handler sends, in its order.
        watch.reset();
        const auto start = Clock::now();
        device.pause();
        device.seek(place(random));
        device.play();
        steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::optional<std::chrono::nanoseconds> latency;
        for (int wait = 0; wait < 2000 && !(latency = watch.since(start)); ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!latency) {
            std::fprintf(stderr, "no sample reached the output\n");
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(*latency).count());
    }
    std::printf("seek_to_first_sample_median_ms=%.2f p90_ms=%.2f max_ms=%.2f step_median_ms=%.2f step_p90_ms=%.2f "
                "step_max_ms=%.2f\n",
                percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 1.0),
                percentile(steps, 0.5), percentile(steps, 0.9), percentile(steps, 1.0));
    return 0;
}

int thumbLag(int argc, char** argv, const char* file, int seconds)
{
    // The player as it starts, with the slider row from its settings file.
    const auto config = std::filesystem::temp_directory_path() / ("sonetta-slider-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ofstream(config / "SONETTA.INI") << "[Other]\nShowSlider=1\nMoveMode=0\n";

    std::vector<char*> arguments{argv[0], const_cast<char*>(file), nullptr};
    int count = 2;
    TApplication application(count, arguments.data());
    Application->Title = "Sonetta 1.2 ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);

    // Sample at times unrelated to the timer's period.
    std::vector<double> lags;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (Form1->MediaPlayer1->Mode == mpPlaying)
            lags.push_back(Form1->MediaPlayer1->Position - Form1->TrackBar1->Position);
    });
    sampler.start(37);
    QTimer::singleShot(seconds * 1000, [] { Application->Terminate(); });
    Application->Run();
    std::filesystem::remove_all(config);
    (void)argc;

    std::printf("thumb_lag_median_ms=%.1f p99_ms=%.1f max_ms=%.1f samples=%zu timer_ms=%d\n",
                percentile(lags, 0.5), percentile(lags, 0.99), percentile(lags, 1.0), lags.size(),
                Form1->Timer1->Interval.get());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "seek")
        return seekLatency(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "lag")
        return thumbLag(argc, argv, argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: slider_bench seek FILE COUNT | lag FILE SECONDS\n");
    return 2;
}
