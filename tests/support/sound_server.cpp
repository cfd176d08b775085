/*
 * Runs a PulseAudio server of the test's own and sends this process's clients to it. start()
 * writes the configuration of server and clients, launches the server, sets PULSE_SERVER and then
 * asks through pactl() until it answers. m_pid is positive while there is a server to signal, and
 * the other methods do nothing without one.
 */
#include "support/sound_server.h"

#include "support/child_process.h"
#include "support/private_home.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

std::string SoundServer::start()
{
    static int count = 0;
    m_dir = privateHome() / ("sound-server-" + std::to_string(++count));
    std::filesystem::create_directories(m_dir / "runtime");
    m_socket = (m_dir / "native").string();
    const std::string config = (m_dir / "server.pa").string();
    {
        std::ofstream pa(config);
        // The sink is loaded before the last line names it as the default.
        pa << "load-module module-null-sink sink_name=tests rate=48000 channels=2\n"
           << "load-module module-native-protocol-unix socket=" << m_socket << " auth-anonymous=1\n"
           << "set-default-sink tests\n";
    }
    {
        std::ofstream client(m_dir / "client.conf");
        client << "autospawn = no\n";
    }
    const std::string runtime = (m_dir / "runtime").string();
    const std::filesystem::path log = m_dir / "server.log";
    // With -n the server skips its usual start-up script, so this file is all it loads; an idle
    // time of -1 keeps it from ending while no client is connected.
    const std::string file = "--file=" + config;
    // The server's own runtime folder, and no session bus: on a desktop, the
    // user's bus (named by DBUS_SESSION_BUS_ADDRESS, or found as the runtime
    // folder's "bus") already has a sound server owning its name there.
    m_pid = startServer({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--system=no", file, "--log-target=stderr"},
                        -1,
                        {{"PULSE_RUNTIME_PATH", runtime},
                         {"XDG_RUNTIME_DIR", runtime},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                         {"DISPLAY", std::nullopt},
                         {"PULSE_SERVER", std::nullopt}},
                        log);
    if (m_pid < 0)
        return "cannot start pulseaudio (cannot fork, or write " + log.string() + ")";
    setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_dir / "client.conf").c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on each round, so that a server that died at once is reported with its log
        // instead of after the full 15 s.
        if (const std::optional<int> status = endedChild(m_pid)) {
            m_pid = -1;
            return "the private sound server did not start: " + whyServerFailed("pulseaudio", status, log);
        }
        // pactl's errors are thrown away, so the text is empty until a server answers on the
        // socket.
        if (pactl("info").find("Server Name") != std::string::npos)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::optional<int> status = endedChild(m_pid);
    if (status)
        m_pid = -1;
    const std::string why = whyServerFailed("pulseaudio", status, log);
    stop();
    return "the private sound server did not answer within 15 s: " + why;
}

void SoundServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    // Collects the dead child, so that the server is really gone on return and leaves no zombie.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void SoundServer::stopAnswering()
{
    // The check matters: kill() with a process id of -1 would signal every process this user may
    // signal.
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void SoundServer::continueAnswering()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

void SoundServer::stop()
{
    if (m_pid <= 0)
        return;
    // A stopped server takes no SIGTERM until it runs again.
    ::kill(m_pid, SIGCONT);
    endChild(m_pid);
    m_pid = -1;
}

// Runs pactl through a shell and returns its whole output, waiting until it ends. The arguments go
// in unquoted, so a caller with spaces or special characters in them must quote them. If the
// command fails, the result is whatever it printed before, often "".
std::string SoundServer::pactl(const std::string& arguments) const
{
    // The server is named outright, so the answer does not depend on PULSE_SERVER.
    const std::string command = "pactl --server=unix:" + m_socket + " " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

} // namespace testing_support
