/*
 * Reads, writes and lists files for tests, and runs a function in a forked child that is meant to
 * die by SIGKILL. The body ends itself through killSelf(), and the waiting parent tells that death
 * from any other ending by the wait status.
 */
#include "support/files.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> temporariesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const std::string& name : entriesOf(folder)) {
        if (name.starts_with(".") && name.find(".sonetta-") != std::string::npos)
            names.insert(name);
    }
    return names;
}

void killSelf()
{
    std::fflush(nullptr);
    ::raise(SIGKILL);
    ::_exit(3);
}

bool runUntilKilled(const std::function<void()>& body)
{
    // Without this flush the child would inherit a copy of unwritten stdio output, and the flush
    // in killSelf() would print it a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        ::_exit(2);
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A body that returns or throws a std::exception ends in _exit(2), a normal exit, so the
    // result is false.
    return waited == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace testing_support
