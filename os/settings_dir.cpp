/*
 * Finds the folder for the settings and tries to create it when it is absent. The environment
 * comes first and the account database second; a relative path from either is turned down.
 * settingsDirectoryFor chooses from its arguments alone, while settingsDirectory reads the
 * environment, supplies the fallback and touches the disk.
 */
#include "os/settings_dir.h"

#include "os/file_search.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string withoutTrailingSlashes(std::string path)
{
    // The size check keeps the root: "///" becomes "/", not an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, giving every folder it makes mode 0700.
bool makeDirectories(const std::string& path)
{
    if (isDirectory(path))
        return true;
    // Tries each prefix that ends at a slash or at the end: "/home/u/.config" gives "/home",
    // "/home/u" and then the whole path.
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        if (path[end - 1] == '/')
            continue;
        const std::string prefix = path.substr(0, end);
        // An existing folder on the way may refuse mkdir with EACCES rather than EEXIST.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST && !isDirectory(prefix))
            return false;
    }
    return isDirectory(path);
}

// The account's home directory, for a process started without a usable HOME.
std::optional<std::string> accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry; the doubling stops once it has reached
    // 1 MiB, and found is then null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !isAbsolute(found->pw_dir))
        return std::nullopt;
    // pw_dir points into the local buffer, so the text must be copied out before returning.
    return std::string(found->pw_dir);
}

} // namespace

std::optional<std::string> settingsDirectoryFor(const char* xdgConfigHome, const char* home)
{
    if (isAbsolute(xdgConfigHome))
        return withoutTrailingSlashes(xdgConfigHome);
    if (isAbsolute(home))
        return withoutTrailingSlashes(joinPath(withoutTrailingSlashes(home), ".config"));
    return std::nullopt;
}

std::optional<std::string> settingsDirectory()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::optional<std::string> directory = settingsDirectoryFor(xdg, home);
    if (!directory) {
        const std::optional<std::string> account = accountHome();
        if (!account)
            return std::nullopt;
        // Neither variable held an absolute path here, so only the account's home is passed on.
        directory = settingsDirectoryFor(nullptr, account->c_str());
    }
    makeDirectories(*directory);
    return directory;
}

std::string settingsSearchPath(std::string_view directory)
{
    return joinPath(directory, kSettingsFileName);
}

std::string settingsWritePath(std::string_view directory)
{
    // The slash is added whatever the directory ends in; settingsDirectory has already cut
    // trailing ones, except for the root.
    std::string path(directory);
    path += '/';
    path += kSettingsFileName;
    return path;
}

} // namespace os
