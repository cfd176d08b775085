#include "os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void set(std::vector<std::string> args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    os::setArguments(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, CountStopsAtTheFirstEmptyArgument)
{
    set({"sonetta", "/home/u/My", "", "Music/a.wav"});
    EXPECT_EQ(os::argumentCount(), 1);
    EXPECT_EQ(os::argument(0), "sonetta");
    EXPECT_EQ(os::argument(1), "/home/u/My");
    EXPECT_EQ(os::argument(2), "");
    EXPECT_EQ(os::argument(3), "");

    set({"sonetta", "", "a.wav"});
    EXPECT_EQ(os::argumentCount(), 0);
}

TEST(CommandLine, KeepsEveryArgumentAsGiven)
{
    set({"sonetta", "/home/u/My", "Music/a b.wav", " tab\there "});
    EXPECT_EQ(os::argumentCount(), 3);
    EXPECT_EQ(os::argument(2), "Music/a b.wav");
    EXPECT_EQ(os::argument(3), " tab\there ");
    EXPECT_EQ(os::argument(4), "");
    EXPECT_EQ(os::argument(-1), "");
}

// A first "--" ends the options and is dropped; anywhere else it is an
// argument like any other.
TEST(CommandLine, AFirstDoubleDashIsDroppedAndOnlyThatOne)
{
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> kept; // arguments 1 .. count
    };
    const Case cases[] = {
        {{"sonetta", "--", "--help"}, {"--help"}},
        {{"sonetta", "--", "--"}, {"--"}},
        {{"sonetta", "--"}, {}},
        {{"sonetta", "--", "My", "Music/a.wav"}, {"My", "Music/a.wav"}},
        {{"sonetta", "--", "", "a.wav"}, {}},
        {{"sonetta", "a.wav", "--"}, {"a.wav", "--"}},
        {{"sonetta", "---", "a.wav"}, {"---", "a.wav"}},
        {{"sonetta", "-", "--"}, {"-", "--"}},
    };
    for (const Case& c : cases) {
        set(c.given);
        std::vector<std::string> kept;
        for (int i = 1; i <= os::argumentCount(); ++i)
            kept.push_back(os::argument(i));
        EXPECT_EQ(kept, c.kept) << testing::PrintToString(c.given);
        EXPECT_EQ(os::argument(0), "sonetta");
    }
}

TEST(CommandLine, StoresACopy)
{
    std::string program = "sonetta";
    std::string file = "a.wav";
    const char* argv[] = {program.c_str(), file.c_str(), nullptr};
    os::setArguments(2, argv);
    file.assign("zzzzz");
    program.assign("xxxxxxx");
    EXPECT_EQ(os::argument(0), "sonetta");
    EXPECT_EQ(os::argument(1), "a.wav");
}

TEST(CommandLine, NoArgumentsAtAll)
{
    set({"sonetta"});
    EXPECT_EQ(os::argumentCount(), 0);
    EXPECT_EQ(os::argument(0), "sonetta");
    os::setArguments(0, nullptr);
    EXPECT_EQ(os::argumentCount(), 0);
    EXPECT_EQ(os::argument(0), "");
}

} // namespace
