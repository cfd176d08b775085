#include "os/command_line.h"

#include <string_view>
#include <utility>
#include <vector>

namespace os {
namespace {

// The program's name followed by the arguments before the first empty one.
std::vector<std::string>& stored()
{
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

void setArguments(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    if (argc > 0 && argv) {
        arguments.emplace_back(argv[0] ? argv[0] : "");
        // A first argument "--" ends the options, as for every command-line
        // program: it is dropped, and what follows names the file even where it
        // looks like an option ("sonetta -- --help").
        int first = 1;
        if (first < argc && argv[first] && std::string_view(argv[first]) == "--")
            ++first;
        // An empty argument ends the list: a file name is never empty, so an
        // empty argument (a launcher's field with nothing in it) and whatever
        // follows it are not joined into the name of the file to play.
        for (int i = first; i < argc && argv[i] && argv[i][0] != '\0'; ++i)
            arguments.emplace_back(argv[i]);
    }
    stored() = std::move(arguments);
}

int argumentCount()
{
    const auto& arguments = stored();
    return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1;
}

std::string argument(int index)
{
    const auto& arguments = stored();
    if (index < 0 || static_cast<std::size_t>(index) >= arguments.size())
        return {};
    return arguments[static_cast<std::size_t>(index)];
}

} // namespace os
