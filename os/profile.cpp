/*
 * Reads and writes single INI values by loading the whole file and leaving the text work to
 * os/profile_text.h. Both directions resolve the name through profilePath first. No content is
 * kept between calls, so a write reads the file again, builds the new text in memory and hands it
 * to replaceFile.
 */
#include "os/profile.h"

#include "os/file_read.h"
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
    // The cut applies to the default text too: a default of 1100 bytes comes back as 1023.
    if (value.size() > kProfileValueMax)
        value.resize(kProfileValueMax);
    return value;
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileName)
{
    return writeProfileStrings({ProfileEntry {std::string(section), std::string(key), std::string(value)}}, fileName);
}

bool writeProfileStrings(const std::vector<ProfileEntry>& entries, std::string_view fileName)
{
    // A value longer than a read returns would not read back either.
    for (const ProfileEntry& entry : entries) {
        if (!isWritableProfileEntry(entry.section, entry.key, entry.value) || entry.value.size() > kProfileValueMax)
            return false;
    }
    const std::optional<std::string> path = profilePath(fileName);
    if (!path)
        return false;
    const FileRead file = readWholeFile(*path);
    // Going on after a failed read would replace the file with a text that lacks its old entries.
    if (file.status == FileRead::Failed)
        return false;
    std::string text = file.bytes;
    // Each entry works on the result of the one before, so the last of two equal keys wins, and
    // two keys of a new section share one section line.
    for (const ProfileEntry& entry : entries)
        text = withProfileValue(text, entry.section, entry.key, entry.value);
    return replaceFile(*path, text);
}

} // namespace os
