#include "sonetta/program.h"
#include "sonetta/sonetta.h"
#include "vcl/application.h"
#include "vcl/end_signals.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr char kUsage[] =
    "Usage: sonetta [FILE]\n"
    "Plays a waveform (.wav) file from a small strip of buttons that stays on top\n"
    "of the other windows. Without a FILE it asks for one with an open dialog.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "  --         end of options: what follows is the file's name, even one that\n"
    "             begins with a dash (sonetta -- --help plays the file --help)\n"
    "\n"
    "Any other argument is the name of the file to play. See sonetta(1).\n";

} // namespace

int main(int argc, char** argv)
{
    // Only as the one argument: anything else, these included, names a file.
    // A first argument "--" is left to the command line's reader, which drops it.
    if (argc == 2) {
        const std::string_view option(argv[1]);
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("%s\n", ProgramName().c_str());
            return 0;
        }
    }
    TApplication application(argc, argv);
    Application->Initialize();
    EndOnSignals();
    CreateForms();
    Application->Run();
    return 0;
}
