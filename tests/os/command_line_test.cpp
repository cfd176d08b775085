/*
 * Checks how os::setArguments turns a count and an argv array into the program name and arguments
 * that os::argument and os::argumentCount report. The parameterized suite sends whole command
 * lines through set and compares what comes back; the two plain tests cover copying and a list
 * with nothing in it. What is stored outlasts a single test, so each test sets its own arguments
 * before it reads any.
 */
#include "os/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

void set(std::vector<std::string> args)
{
    // These pointers borrow from args, which is gone once set returns, so reading the arguments
    // afterwards relies on setArguments having copied them.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // The closing null is not counted: {"sonetta", "--"} passes 2 with three pointers.
    argv.push_back(nullptr);
    os::setArguments(static_cast<int>(args.size()), argv.data());
}

// The arguments the program sees (1 .. argumentCount) for a command line:
// the count stops at the first empty argument, blanks and tabs are kept as
// given, and a first "--" ends the options and is dropped; anywhere else it is
// an argument like any other.
struct ArgumentsCase {
    const char* name;
    // Holds the program's name at index 0, which kept leaves out.
    std::vector<std::string> given;
    std::vector<std::string> kept;
};

std::ostream& operator<<(std::ostream& out, const ArgumentsCase& c) { return out << c.name; }

class CommandLineArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineArguments, AreTheOnesBeforeTheFirstEmptyOne)
{
    const ArgumentsCase& c = GetParam();
    set(c.given);
    std::vector<std::string> kept;
    for (int i = 1; i <= os::argumentCount(); ++i)
        kept.push_back(os::argument(i));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(os::argument(0), "sonetta");
    // Past the count, and before the program's name, there is nothing.
    for (int i = os::argumentCount() + 1; i <= static_cast<int>(c.given.size()) + 1; ++i)
        EXPECT_EQ(os::argument(i), "") << "argument " << i;
    EXPECT_EQ(os::argument(-1), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineArguments,
    testing::Values(
        ArgumentsCase{"program_only", {"sonetta"}, {}},
        ArgumentsCase{"empty_stops_the_count", {"sonetta", "/home/u/My", "", "Music/a.wav"}, {"/home/u/My"}},
        ArgumentsCase{"empty_first", {"sonetta", "", "a.wav"}, {}},
        ArgumentsCase{"blanks_and_tabs_kept",
                      {"sonetta", "/home/u/My", "Music/a b.wav", " tab\there "},
                      {"/home/u/My", "Music/a b.wav", " tab\there "}},
        ArgumentsCase{"double_dash_before_an_option", {"sonetta", "--", "--help"}, {"--help"}},
        ArgumentsCase{"double_dash_twice", {"sonetta", "--", "--"}, {"--"}},
        ArgumentsCase{"double_dash_alone", {"sonetta", "--"}, {}},
        ArgumentsCase{"double_dash_before_files", {"sonetta", "--", "My", "Music/a.wav"}, {"My", "Music/a.wav"}},
        ArgumentsCase{"double_dash_then_empty", {"sonetta", "--", "", "a.wav"}, {}},
        ArgumentsCase{"double_dash_after_a_file", {"sonetta", "a.wav", "--"}, {"a.wav", "--"}},
        ArgumentsCase{"triple_dash", {"sonetta", "---", "a.wav"}, {"---", "a.wav"}},
        ArgumentsCase{"single_dash_first", {"sonetta", "-", "--"}, {"-", "--"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, StoresACopy)
{
    std::string program = "sonetta";
    std::string file = "a.wav";
    const char* argv[] = {program.c_str(), file.c_str(), nullptr};
    os::setArguments(2, argv);
    // Each new text is as long as the old one, so it normally lands in the same buffer argv points
    // at; had only pointers been stored, the z's and x's would show.
    file.assign("zzzzz");
    program.assign("xxxxxxx");
    EXPECT_EQ(os::argument(0), "sonetta");
    EXPECT_EQ(os::argument(1), "a.wav");
}

TEST(CommandLine, NoArgumentsAtAll)
{
    set({"sonetta"});
    EXPECT_EQ(os::argumentCount(), 0);
    // A count of zero must also clear the program's name left by the call before, and argv may
    // then be null.
    os::setArguments(0, nullptr);
    EXPECT_EQ(os::argumentCount(), 0);
    EXPECT_EQ(os::argument(0), "");
}

} // namespace
