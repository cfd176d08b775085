#include "support/private_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testing_support {
namespace {

std::filesystem::path g_home;

void removeHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
}

} // namespace

const std::filesystem::path& privateHome() { return g_home; }

void makePrivateHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sonetta-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary HOME");
    g_home = pattern;
    std::filesystem::create_directories(g_home / ".config");
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    std::atexit(removeHome);
}

} // namespace testing_support
