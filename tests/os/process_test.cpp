#include "os/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs in a child whose standard output is a pipe (so fully buffered), and
// returns what the child printed and its exit code.
std::pair<std::string, int> runChild(void (*body)())
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        body();
        ::_exit(99);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ExitNow, FlushesStandardOutputAndSkipsExitHandlers)
{
    const auto [out, code] = runChild([] {
        std::atexit([] { std::printf("atexit ran"); });
        std::printf("printf ");
        std::cout << "cout";
        os::exitNow(3);
    });
    EXPECT_EQ(out, "printf cout");
    EXPECT_EQ(code, 3);
}

TEST(ExitNow, ExitCodeZero)
{
    const auto [out, code] = runChild([] { os::exitNow(0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(code, 0);
}

} // namespace
