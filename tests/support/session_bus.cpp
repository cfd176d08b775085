#include "support/session_bus.h"

#include "support/child_process.h"
#include "support/private_home.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support {

std::string SessionBus::start()
{
    static int count = 0;
    const std::filesystem::path dir = privateHome() / ("session-bus-" + std::to_string(++count));
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "bus.conf").string();
    {
        // Anyone on it may own any name and talk to anyone: it serves this test alone.
        std::ofstream conf(config);
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             << "<busconfig>\n"
             << "  <type>session</type>\n"
             << "  <listen>unix:path=" << (dir / "bus").string() << "</listen>\n"
             << "  <auth>EXTERNAL</auth>\n"
             << "  <policy context=\"default\">\n"
             << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             << "    <allow eavesdrop=\"true\"/>\n"
             << "    <allow own=\"*\"/>\n"
             << "  </policy>\n"
             << "</busconfig>\n";
    }
    int fds[2];
    if (pipe(fds) != 0)
        return "cannot make a pipe";
    const std::string printAddress = "--print-address=" + std::to_string(fds[1]);
    const std::string configFile = "--config-file=" + config;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The bus ends with the test process, also when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        close(fds[0]);
        execlp("dbus-daemon", "dbus-daemon", configFile.c_str(), "--nofork", "--nopidfile", printAddress.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return "cannot start dbus-daemon";
    }
    // The daemon prints its address once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        stop();
        return "dbus-daemon did not tell its address within 15 s (is it installed?)";
    }
    m_address = line.substr(0, line.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    return {};
}

void SessionBus::stop()
{
    endChild(m_pid);
    m_pid = -1;
}

} // namespace testing_support
