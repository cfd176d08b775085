#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The private profile functions: one value of a profile (INI) file read or
// written per call, on the file's name. The text format is in os/profile_text.h.
namespace os {

// The longest value text a read returns; longer values are cut to this length.
inline constexpr std::size_t kProfileValueMax = 1023;

// The file a profile name stands for: a name without a directory lives in the
// settings directory; any other name is used as it is (relative ones from the
// current directory). nullopt for an empty name or when there is no settings
// directory.
std::optional<std::string> profilePath(std::string_view fileName);

// The value of the key in the section, at most kProfileValueMax characters; the
// default text when the file, the section or the key is missing, or when the
// file cannot be read.
std::string readProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName);

// Sets the key in the section to the value, making the file, the section and the
// key as needed and leaving every other byte of the file as it was. The file is
// replaced all at once (see replaceFile), so a failure leaves the old file as it
// was. Returns false on failure, also for names or values that could not be read
// back (see isWritableProfileEntry, and values longer than kProfileValueMax).
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileName);

struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};

// Sets several keys, in order, with one replacement of the file: all of them are
// written or none is. False when any of them could not be read back, as above.
bool writeProfileStrings(const std::vector<ProfileEntry>& entries, std::string_view fileName);

} // namespace os
