#include "support/private_home.h"

#include "support/environment.h"

#include <cstdlib>
#include <fstream>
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

// The folders a desktop program looks for in the environment, all inside the
// private HOME: nothing Qt, libpulse or our own code reads or writes lands in
// the user's folders, or in a shared fallback such as /tmp/runtime-$USER.
void useHome()
{
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home / ".local" / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home / ".cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_home / ".local" / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_home / "runtime").c_str(), 1);
    // The test's own session bus, which is not there until a test starts one
    // (SessionBus): with no address at all, the bus library would start a bus
    // for the test's X server through dbus-launch, and leave it running.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (g_home / "runtime" / "bus").string()).c_str(), 1);
    // libpulse with no server of the test's own must not start one for the
    // user: a test that wants a sound server starts it (SoundServer).
    setenv("PULSE_CLIENTCONFIG", (g_home / "pulse-client.conf").c_str(), 1);
}

void makeFolders()
{
    std::filesystem::create_directories(g_home / ".config");
    std::filesystem::create_directories(g_home / "runtime");
    std::filesystem::permissions(g_home / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(g_home / "pulse-client.conf") << "autospawn = no\n";
}

} // namespace

const std::filesystem::path& privateHome() { return g_home; }

void makePrivateHome()
{
    keepOnlyAllowedEnvironment();
    // A death test of the "threadsafe" style runs this program again as a child,
    // which may end with _exit and so never removes a folder of its own: it
    // uses its parent's, which the parent removes.
    if (const char* inherited = std::getenv(kInheritedHome); inherited && *inherited) {
        g_home = inherited;
        std::error_code missing;
        if (std::filesystem::is_directory(g_home, missing)) {
            useHome();
            return;
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "sonetta-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary HOME");
    g_home = pattern;
    // Others may pass through (not list): a test's child that gives up root
    // works in a folder of its own in here, which this process, still root,
    // removes with the rest, as that child could not.
    std::filesystem::permissions(g_home, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec
                                             | std::filesystem::perms::others_exec);
    makeFolders();
    useHome();
    setenv(kInheritedHome, g_home.c_str(), 1);
    std::atexit(removeHome);
}

} // namespace testing_support
