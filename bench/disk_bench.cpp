// The user-interface thread on a slow disk, for bench/disk: a 10 ms timer runs on
// it while the player works, and the longest gap between two of its ticks is how
// long the window could not answer.
//
//     disk_bench copy SOURCE TARGET   Save As's copy routine, as Save As... runs it
//     disk_bench play FILE            the player started on FILE, then Stop, Play,
//                                     Rewind and slider steps, as a user presses them
//     disk_bench start FILE [CONFIG]  the start-up with FILE on the command line:
//                                     the settings read (from CONFIG, when given)
//                                     and the open, up to the window
//     disk_bench exit FILE CONFIG     Exit's settings write into CONFIG
//
// Prints key=value pairs: stall_max_ms (the longest gap less the timer's own 10 ms),
// stall_at_s (when it ended), ticks, and for the copy, the start and Exit their seconds.

#include "Unit2/Unit2.h"
#include "sonetta/sonetta.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The 10 ms timer and the longest gap between its ticks.
class StallMeter {
public:
    StallMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.setTimerType(Qt::PreciseTimer);
    }

    void start()
    {
        m_last = m_start = Clock::now();
        m_timer.start(10);
    }

    void stop()
    {
        tick();
        m_timer.stop();
    }

    double stallMs() const { return std::max(0.0, m_longest - 10.0); }
    // When the longest gap ended, in seconds from the start.
    double stallAt() const { return m_longestAt; }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
        if (gap > m_longest) {
            m_longest = gap;
            m_longestAt = std::chrono::duration<double>(now - m_start).count();
        }
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    Clock::time_point m_start;
    Clock::time_point m_last;
    double m_longest = 0;
    double m_longestAt = 0;
    int m_ticks = 0;
};

// The settings folder: CONFIG as given (its file written beforehand by the
// caller), else one of the run's own.
void useOwnSettings(const char* given = nullptr)
{
    if (given) {
        setenv("XDG_CONFIG_HOME", given, 1);
        return;
    }
    const auto config = std::filesystem::temp_directory_path() / ("sonetta-disk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ofstream(config / "SONETTA.INI") << "[Other]\nShowSlider=1\nMoveMode=0\n";
}

// The start-up with FILE on the command line, measured from before the main
// form is made (which reads the settings and opens the file) to the window.
int start(char** argv, const char* file, const char* config)
{
    useOwnSettings(config);
    std::vector<char*> arguments {argv[0], const_cast<char*>(file), nullptr};
    int count = 2;
    TApplication application(count, arguments.data());
    Application->Title = "Sonetta 1.2 ";
    StallMeter meter;
    meter.start();
    const Clock::time_point begun = Clock::now();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    meter.stop();
    std::printf("seconds=%.2f stall_max_ms=%.1f stall_at_s=%.2f ticks=%d opened=%d\n", seconds, meter.stallMs(),
                meter.stallAt(), meter.ticks(), FileOpened ? 1 : 0);
    return 0;
}

// Exit, whose settings write goes to CONFIG, measured from the press to the end.
int exitStep(char** argv, const char* file, const char* config)
{
    useOwnSettings(config);
    std::vector<char*> arguments {argv[0], const_cast<char*>(file), nullptr};
    int count = 2;
    TApplication application(count, arguments.data());
    Application->Title = "Sonetta 1.2 ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    StallMeter meter;
    Clock::time_point pressed;
    QTimer::singleShot(500, [&] {
        meter.start();
        pressed = Clock::now();
        Form1->ExitBtn->Click();
    });
    Application->Run();
    meter.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    std::printf("seconds=%.2f stall_max_ms=%.1f stall_at_s=%.2f ticks=%d\n", seconds, meter.stallMs(), meter.stallAt(),
                meter.ticks());
    return 0;
}

int copy(char** argv, const char* source, const char* target)
{
    int count = 1;
    TApplication application(count, argv);
    StallMeter meter;
    int status = 0;
    double seconds = 0;
    QTimer::singleShot(0, [&] {
        meter.start();
        const Clock::time_point start = Clock::now();
        try {
            CopyWaveFile(source, target);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "disk_bench: %s\n", e.what());
            status = 1;
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        meter.stop();
        Application->Terminate();
    });
    Application->Run();
    std::printf("seconds=%.2f stall_max_ms=%.1f stall_at_s=%.2f ticks=%d\n", seconds, meter.stallMs(), meter.stallAt(),
                meter.ticks());
    return status;
}

int play(char** argv, const char* file)
{
    useOwnSettings();
    std::vector<char*> arguments {argv[0], const_cast<char*>(file), nullptr};
    int count = 2;
    TApplication application(count, arguments.data());
    Application->Title = "Sonetta 1.2 ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);

    // The presses, each a second or so after the one before, as a user makes them.
    StallMeter meter;
    std::vector<std::function<void()>> presses {
        [] { Form1->StopBtnClick(nullptr); },
        [] { Form1->PlayBtnClick(nullptr); },
        [] { Form1->RewBtnClick(nullptr); },
    };
    for (int step = 1; step <= 6; ++step) {
        presses.push_back([step] {
            Form1->TrackBar1->Position = Form1->TrackBar1->Max * step / 8;
            Form1->slidechange(nullptr);
        });
    }
    std::size_t next = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (next < presses.size()) {
            presses[next++]();
            return;
        }
        meter.stop();
        presser.stop();
        Application->Terminate();
    });
    // Start-up opens the file (its header is read on the UI thread, as any Open is);
    // the measure begins once the strip plays.
    QTimer::singleShot(1500, [&] {
        meter.start();
        presser.start(700);
    });
    Application->Run();
    std::printf("stall_max_ms=%.1f stall_at_s=%.2f ticks=%d presses=%zu\n", meter.stallMs(), meter.stallAt(),
                meter.ticks(), next);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SONETTA_AUDIO_OUTPUT", "sdl", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc == 4 && std::string(argv[1]) == "copy")
        return copy(argv, argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "play")
        return play(argv, argv[2]);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "start")
        return start(argv, argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc == 4 && std::string(argv[1]) == "exit")
        return exitStep(argv, argv[2], argv[3]);
    std::fprintf(stderr, "usage: disk_bench copy SOURCE TARGET | play FILE | start FILE [CONFIG] | exit FILE CONFIG\n");
    return 2;
}
