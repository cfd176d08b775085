#pragma once

#include <optional>
#include <string>
#include <string_view>

// The profile (INI) text format, on the bytes of a file held in memory.
//
// A section line is "[name]" (blanks around it and the name ignored, anything
// after the "]" too); a key line is "key=value" (blanks around key and value
// ignored; a line without "=" is a key with an empty value); lines whose first
// non-blank character is ';' are comments; blank lines are ignored. Lines end in
// "\n" or "\r\n"; the last line may have no line end. Section and key names match
// without regard to ASCII letter case, and the first matching section and the
// first matching key in it are the ones that count. Any byte, NUL or invalid
// UTF-8 included, is just a byte.
namespace os {

// The value of the key, with one pair of matching surrounding quotes ("..." or
// '...') removed; nullopt when the section or the key is missing.
std::optional<std::string> profileValue(std::string_view text, std::string_view section, std::string_view key);

// True when the section, key and value can be written so that they read back as
// they are: non-empty names, no line ends anywhere, no blanks at either end of a
// name or the value, no ']' in the section, no '=' in the key, a key that does not
// look like a section line or a comment, and a value not in matching quotes.
bool isWritableProfileEntry(std::string_view section, std::string_view key, std::string_view value);

// The text with the key set to the value, every other byte kept: an existing
// value is replaced in place; a missing key is added after the section's last
// entry; a missing section is added at the end. New lines end like the line
// end before them ("\r\n" or "\n"), or the text's first one, or "\n".
std::string withProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

} // namespace os
