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
        pa << "load-module module-null-sink sink_name=tests rate=48000 channels=2\n"
           << "load-module module-native-protocol-unix socket=" << m_socket << " auth-anonymous=1\n"
           << "set-default-sink tests\n";
    }
    {
        std::ofstream client(m_dir / "client.conf");
        client << "autospawn = no\n";
    }
    const std::string runtime = (m_dir / "runtime").string();
    const std::string log = "--log-target=file:" + (m_dir / "server.log").string();
    const std::string file = "--file=" + config;
    m_pid = startServer({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--system=no", file, log},
                        -1, {{"PULSE_RUNTIME_PATH", runtime}});
    if (m_pid < 0)
        return "cannot start pulseaudio";
    setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_dir / "client.conf").c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return "pulseaudio ended at start (is it installed?); see " + (m_dir / "server.log").string();
        }
        if (pactl("info").find("Server Name") != std::string::npos)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return "pulseaudio did not answer within 15 s";
}

void SoundServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void SoundServer::stopAnswering()
{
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

std::string SoundServer::pactl(const std::string& arguments) const
{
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
