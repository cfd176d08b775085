#include "os/profile.h"

#include "os/file_replace.h"
#include "os/file_search.h"
#include "os/profile_text.h"
#include "os/settings_dir.h"

#include <utility>

namespace os {

std::optional<std::string> profilePath(std::string_view fileName)
{
    if (fileName.empty())
        return std::nullopt;
    if (fileName.find('/') != std::string_view::npos)
        return std::string(fileName);
    const std::optional<std::string> directory = settingsDirectory();
    if (!directory)
        return std::nullopt;
    return joinPath(*directory, fileName);
}

std::string readProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName)
{
    std::string value(defaultValue);
    if (const std::optional<std::string> path = profilePath(fileName)) {
        const FileRead file = readWholeFile(*path);
        if (file.status == FileRead::Read) {
            if (std::optional<std::string> found = profileValue(file.bytes, section, key))
                value = std::move(*found);
        }
    }
    if (value.size() > kProfileValueMax)
        value.resize(kProfileValueMax);
    return value;
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileName)
{
    // A value longer than a read returns would not read back either.
    if (!isWritableProfileEntry(section, key, value) || value.size() > kProfileValueMax)
        return false;
    const std::optional<std::string> path = profilePath(fileName);
    if (!path)
        return false;
    const FileRead file = readWholeFile(*path);
    if (file.status == FileRead::Failed)
        return false;
    return replaceFile(*path, withProfileValue(file.bytes, section, key, value));
}

} // namespace os
