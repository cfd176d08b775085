/*
 * Runs helper programs as child processes and reports on them. startServer forks and executes a
 * program, with its output going to a log if one is named; readLineWithin waits a limited time for
 * a line from a descriptor. endedChild polls without blocking, and its status has the form that
 * whyServerFailed turns into a message together with the end of the log. endChild stops a child
 * and collects it. A child that endedChild has reported is already collected, so its pid no longer
 * refers to it.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

pid_t startServer(const std::vector<std::string>& argv, int closeInChild,
                  const std::vector<EnvironmentSetting>& settings, const std::filesystem::path& log)
{
    // Everything the child needs is made before the fork: after it, only calls
    // that are safe in a copy of a process with threads.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The lists for execvpe end with a null pointer. They point into argv and environment, so
    // those strings must not change before the fork.
    args.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(settings);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int output = -1;
    if (!log.empty()) {
        // The descriptor itself closes at the exec, but the copies that dup2 makes as standard
        // output and error do not inherit that flag and stay open.
        output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output < 0)
            return -1;
    }
    const pid_t parent = getpid();
    // A failed fork gives -1, which is returned below just as for a log that cannot be opened.
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the line above took effect.
        if (getppid() != parent)
            _exit(127);
        if (closeInChild >= 0)
            close(closeInChild);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        execvpe(args[0], args.data(), envp.data());
        // Said into the log, where the failure message will look.
        const char* why = std::strerror(errno);
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, why, std::strlen(why));
        // Leaves without running the parent's exit handlers or flushing its copied stream buffers
        // a second time.
        _exit(127);
    }
    if (output >= 0)
        close(output);
    return pid;
}

std::optional<int> endedChild(pid_t pid)
{
    int status = 0;
    // The result is 0 while the child runs and -1 if there is no such child; both give no value. A
    // status is given only once, since this call collects the child.
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
        return status;
    return std::nullopt;
}

std::string whyServerFailed(const std::string& name, std::optional<int> status, const std::filesystem::path& log)
{
    std::string why = name + " is running but did not answer";
    if (status && WIFEXITED(*status)) {
        why = name + " exited with status " + std::to_string(WEXITSTATUS(*status));
        // What execvpe leaves when it found no such program.
        if (WEXITSTATUS(*status) == 127)
            why += " (is it installed?)";
    } else if (status && WIFSIGNALED(*status)) {
        why = name + " was ended by signal " + std::to_string(WTERMSIG(*status)) + " (" + strsignal(WTERMSIG(*status)) +
              ")";
    }
    if (log.empty())
        return why;
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        // Keeps the last eight lines: the ninth pushes out the first.
        if (lines.size() > 8)
            lines.erase(lines.begin());
    }
    if (lines.empty())
        return why + "; it wrote nothing to " + log.string();
    why += "; the last lines of " + log.string() + ":";
    for (const std::string& line : lines)
        why += "\n    " + line;
    return why;
}

std::optional<std::string> readLineWithin(int fd, std::chrono::milliseconds limit)
{
    std::string line;
    // One deadline for the whole call, so a line that arrives in pieces does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means that the other end closed before a full line came.
        if (n <= 0)
            return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // Whatever was read after the newline is dropped: "ready\nmore" gives "ready".
    return line.substr(0, line.find('\n'));
}

void endChild(pid_t pid)
{
    // To kill, 0 or a negative number means a group of processes or all of them, not one child.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // After SIGKILL the wait may block, and it collects the child so that no zombie is
            // left.
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testing_support
