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

// What the child prints through stdio and through iostream before it ends
// with the code; exitNow must flush both, run no exit handler, and pass the
// code on whole.
struct ExitCase {
    const char* name;
    const char* printed;
    const char* streamed;
    int code;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c) { return out << c.name; }

class ExitNow : public testing::TestWithParam<ExitCase> {};

// Read by the child after the fork: the body handed to it cannot capture.
const ExitCase* g_exitCase = nullptr;

TEST_P(ExitNow, FlushesStandardOutputSkipsExitHandlersAndEndsWithTheCode)
{
    g_exitCase = &GetParam();
    const auto [out, code] = runChild([] {
        std::atexit([] { std::printf("atexit ran"); });
        std::printf("%s", g_exitCase->printed);
        std::cout << g_exitCase->streamed;
        os::exitNow(g_exitCase->code);
    });
    EXPECT_EQ(out, std::string(GetParam().printed) + GetParam().streamed);
    EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Process, ExitNow,
                         testing::Values(ExitCase{"code_three", "printf ", "cout", 3},
                                         ExitCase{"code_zero_nothing_printed", "", "", 0},
                                         ExitCase{"code_255", "", "cout only", 255}),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

} // namespace
