#include "support/x_server.h"

#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string XServer::start()
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "cannot make a pipe for Xvfb";
    const std::string fd = std::to_string(pipe[1]);
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipe[0]);
        // -displayfd picks a free display itself, so parallel tests never collide.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe[1]);
    if (m_pid < 0) {
        close(pipe[0]);
        return "cannot start Xvfb";
    }

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{pipe[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[32];
        const ssize_t n = read(pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe[0]);
    if (number.empty() || number.back() != '\n') {
        stop();
        return "Xvfb did not report a display within 15 s (is it installed?)";
    }
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return {};
}

void XServer::stop()
{
    endChild(m_pid);
    m_pid = -1;
}

} // namespace testing_support
