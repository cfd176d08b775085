#include "support/private_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testing_support {
namespace {

std::filesystem::path g_home;
const char* const kInheritedHome = "SONETTA_TEST_PRIVATE_HOME";

void removeHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
}

} // namespace

const std::filesystem::path& privateHome() { return g_home; }

void makePrivateHome()
{
    // A death test of the "threadsafe" style runs this program again as a child,
    // which may end with _exit and so never removes a folder of its own: it
    // uses its parent's, which the parent removes.
    if (const char* inherited = std::getenv(kInheritedHome); inherited && *inherited) {
        g_home = inherited;
        std::error_code missing;
        if (std::filesystem::is_directory(g_home, missing)) {
            setenv("HOME", g_home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
            return;
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "sonetta-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary HOME");
    g_home = pattern;
    std::filesystem::create_directories(g_home / ".config");
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    setenv(kInheritedHome, g_home.c_str(), 1);
    std::atexit(removeHome);
}

} // namespace testing_support
