#include "os/command_line.h"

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
        // An empty argument ends the list, as it always has for this program.
        for (int i = 1; i < argc && argv[i] && argv[i][0] != '\0'; ++i)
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
