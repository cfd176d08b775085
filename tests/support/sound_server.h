#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

// A private PulseAudio server with one null sink, reachable only through its own
// socket in the private HOME, for tests that play through a real sound server.
// start() points PULSE_SERVER at it; the destructor ends it.
class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer() { stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Empty on success, else what went wrong.
    std::string start();
    // Ends the server at once, as a crash would.
    void kill();
    // Stops the server where it is (SIGSTOP), as one that hangs: its socket and
    // connections stay, nothing answers. continueAnswering() lets it go on.
    void stopAnswering();
    void continueAnswering();
    void stop();
    bool running() const { return m_pid > 0; }

    // What `pactl` prints for the arguments, through this server.
    std::string pactl(const std::string& arguments) const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_dir;
    std::string m_socket;
};

} // namespace testing_support
