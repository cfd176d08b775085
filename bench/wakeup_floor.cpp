// The floor under any program that wakes ten times a second: nothing but the
// wakeup, a poll() with a 100 ms timeout and no descriptors, as the player's
// slider timer does when there is nothing to show. bench/gui and
// bench/slider_cost.py measure it the same way and in the same run as the
// player, so that a paused player's figure can be read against what the
// machine charges for the bare wakeups.
//
//     wakeup_floor [SECONDS]   (default: until it is ended)

#include <poll.h>

#include <chrono>
#include <cstdlib>

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seconds <= 0 || std::chrono::steady_clock::now() < end)
        poll(nullptr, 0, 100);
    return 0;
}
