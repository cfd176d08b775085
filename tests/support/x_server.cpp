/*
 * Runs Xvfb as a child process, learns its display number through a pipe and exports it as
 * DISPLAY. start() has to succeed before QApplication is constructed, because Qt's xcb platform
 * connects at that point.
 */
#include "support/x_server.h"

#include "support/child_process.h"
#include "support/private_home.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string XServer::start()
{
    static int count = 0;
    // The counter keeps the logs of several servers in one process apart.
    const std::filesystem::path log = privateHome() / ("x-server-" + std::to_string(++count) + ".log");
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "cannot make a pipe for Xvfb";
    // -displayfd picks a free display itself, so parallel tests never collide.
    m_pid = startServer({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1024x768x24", "-nolisten",
                         "tcp", "-noreset"},
                        pipe[0], {}, log);
    // While this process held the write end, the reader could not see end of file if Xvfb died
    // early.
    close(pipe[1]);
    if (m_pid < 0) {
        close(pipe[0]);
        return "cannot start Xvfb (cannot fork, or write " + log.string() + ")";
    }
    // Xvfb writes its display number once it accepts connections.
    const std::optional<std::string> number = readLineWithin(pipe[0], std::chrono::seconds(15));
    close(pipe[0]);
    if (!number) {
        const std::optional<int> status = endedChild(m_pid);
        // A child that has already ended must not be ended again by stop() below.
        if (status)
            m_pid = -1;
        const std::string why = whyServerFailed("Xvfb", status, log);
        stop();
        return "Xvfb did not report a display within 15 s: " + why;
    }
    // A reported "99" becomes ":99" and replaces any inherited DISPLAY.
    setenv("DISPLAY", (":" + *number).c_str(), 1);
    return {};
}

void XServer::stop()
{
    endChild(m_pid);
    m_pid = -1;
}

} // namespace testing_support
