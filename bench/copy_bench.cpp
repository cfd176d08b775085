// Copies SOURCE to TARGET with the player's own copy routine, as Save As... does
// (in the background, with the application's modal loop running meanwhile), and
// prints the wall time in seconds and the peak resident memory in KiB.
//
//     copy_bench SOURCE TARGET

#include "sonetta/sonetta.h"
#include "vcl/application.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_bench SOURCE TARGET\n");
        return 2;
    }
    // No window shows for a copy under half a second; a longer one shows its
    // progress window on a screen of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int count = 1;
    TApplication application(count, argv);
    const auto start = std::chrono::steady_clock::now();
    try {
        CopyWaveFile(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy_bench: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", elapsed.count(), usage.ru_maxrss);
    return 0;
}
