#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The name of the settings file, in this letter case.
inline constexpr std::string_view kSettingsFileName = "SONETTA.INI";

// Chooses the settings directory from the values of XDG_CONFIG_HOME and HOME
// (either may be null): XDG_CONFIG_HOME when it is an absolute path, else
// HOME/.config when HOME is absolute. Trailing slashes are dropped, except for
// "/" itself. Touches no file.
std::optional<std::string> settingsDirectoryFor(const char* xdgConfigHome, const char* home);

// The settings directory of this process, created with its missing parents
// (mode 0700, as for any per-user configuration folder) when it does not exist.
// When HOME is unusable the home directory of the user's account is used.
// Empty only when no absolute home directory can be found at all. A directory
// that cannot be created is still returned: writing a file there fails, and the
// failure names the path.
std::optional<std::string> settingsDirectory();

// The path under which the file search looks for the settings file in the
// directory: the two joined with a '/' unless the directory already ends in one.
std::string settingsSearchPath(std::string_view directory);

// The path the settings are written to: the directory followed by "/SONETTA.INI",
// the slash always added ("/" gives "//SONETTA.INI").
std::string settingsWritePath(std::string_view directory);

} // namespace os
