/*
 * Runs a dbus-daemon for one test and points this process at it. start() writes a configuration
 * into a new folder under the private HOME, launches the daemon with a pipe for its answer, and
 * waits for the address to arrive there. Only then does it change DBUS_SESSION_BUS_ADDRESS, so the
 * private HOME has to be made first.
 */
#include "support/session_bus.h"

#include "support/child_process.h"
#include "support/private_home.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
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
    // The daemon writes its address to fds[1], whose number goes on its command line; this process
    // reads it from fds[0].
    int fds[2];
    if (pipe(fds) != 0)
        return "cannot make a pipe";
    m_pid = startServer({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                         "--print-address=" + std::to_string(fds[1])},
                        fds[0], {}, dir / "bus.log");
    // The daemon must hold the last write end: with this copy open, the pipe would reach no end of
    // file if the daemon died.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return "cannot start dbus-daemon (cannot fork, or write " + (dir / "bus.log").string() + ")";
    }
    // The daemon prints its address once it listens.
    const std::optional<std::string> address = readLineWithin(fds[0], std::chrono::seconds(15));
    close(fds[0]);
    if (!address) {
        const std::optional<int> status = endedChild(m_pid);
        // A daemon that has already ended is forgotten, so that stop() below does not act on its
        // old process id.
        if (status)
            m_pid = -1;
        const std::string why = whyServerFailed("dbus-daemon", status, dir / "bus.log");
        stop();
        return "dbus-daemon did not tell its address within 15 s: " + why;
    }
    m_address = *address;
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    return {};
}

void SessionBus::stop()
{
    endChild(m_pid);
    m_pid = -1;
}

} // namespace testing_support
