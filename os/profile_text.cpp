#include "os/profile_text.h"

#include <vector>

namespace os {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// Positions into the text; a span [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Line {
    enum Kind { Blank, Comment, Section, Entry };
    Kind kind = Blank;
    std::size_t contentEnd = 0; // before the line end
    std::size_t end = 0;        // after the line end
    Span name;                  // section name or key, blanks trimmed
    bool hasEquals = false;
    Span value;                 // blanks trimmed; empty at the trimmed line end without '='
};

Span trimmed(std::string_view text, Span s)
{
    while (s.begin < s.end && isBlank(text[s.begin]))
        ++s.begin;
    while (s.end > s.begin && isBlank(text[s.end - 1]))
        --s.end;
    return s;
}

std::string_view slice(std::string_view text, Span s) { return text.substr(s.begin, s.end - s.begin); }

// A value in one pair of matching quotes, which a read takes off.
bool isQuoted(std::string_view value)
{
    return value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
}

Line parseLine(std::string_view text, std::size_t begin)
{
    Line line;
    const std::size_t newline = text.find('\n', begin);
    line.contentEnd = newline == std::string_view::npos ? text.size() : newline;
    line.end = newline == std::string_view::npos ? text.size() : newline + 1;

    const Span content = trimmed(text, {begin, line.contentEnd});
    if (content.begin == content.end)
        return line;
    if (text[content.begin] == ';') {
        line.kind = Line::Comment;
        return line;
    }
    if (text[content.begin] == '[') {
        const std::size_t close = text.substr(0, content.end).find(']', content.begin);
        if (close != std::string_view::npos) {
            line.kind = Line::Section;
            line.name = trimmed(text, {content.begin + 1, close});
            return line;
        }
        // No closing bracket: read on as an entry, as the profile format does.
    }
    line.kind = Line::Entry;
    const std::size_t equals = text.substr(0, content.end).find('=', content.begin);
    if (equals == std::string_view::npos) {
        line.name = content;
        line.value = {content.end, content.end};
    } else {
        line.hasEquals = true;
        line.name = trimmed(text, {content.begin, equals});
        line.value = trimmed(text, {equals + 1, content.end});
    }
    return line;
}

std::vector<Line> parseLines(std::string_view text)
{
    std::vector<Line> lines;
    for (std::size_t at = 0; at < text.size();) {
        lines.push_back(parseLine(text, at));
        at = lines.back().end;
    }
    return lines;
}

// Where the section and the key are, as indexes into the lines.
struct Location {
    std::optional<std::size_t> section;
    std::optional<std::size_t> key;
    std::size_t lastInSection = 0; // the section line or its last entry or comment
};

Location locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view key)
{
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (!where.section) {
            if (line.kind == Line::Section && sameName(slice(text, line.name), section)) {
                where.section = i;
                where.lastInSection = i;
            }
            continue;
        }
        if (line.kind == Line::Section)
            break;
        if (line.kind == Line::Blank)
            continue;
        where.lastInSection = i;
        if (line.kind == Line::Entry && !where.key && sameName(slice(text, line.name), key))
            where.key = i;
    }
    return where;
}

// New lines end like the line end just before them, or like the text's first
// one when none comes before; "\n" in a text without any.
std::string_view lineEndFor(std::string_view text, std::size_t insertAt)
{
    std::size_t newline = insertAt > 0 ? text.rfind('\n', insertAt - 1) : std::string_view::npos;
    if (newline == std::string_view::npos)
        newline = text.find('\n');
    return (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') ? "\r\n" : "\n";
}

} // namespace

std::optional<std::string> profileValue(std::string_view text, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = parseLines(text);
    const Location where = locate(text, lines, section, key);
    if (!where.key)
        return std::nullopt;
    std::string_view value = slice(text, lines[*where.key].value);
    if (isQuoted(value))
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool isWritableProfileEntry(std::string_view section, std::string_view key, std::string_view value)
{
    // The reader trims blanks around names and values and takes one pair of
    // matching quotes off a value: an entry that differs from its trimmed,
    // unquoted self would read back as something else, and a name that does
    // would not be found again, so that every write added another copy.
    const auto hasLineEnd = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    const auto isTrimmed = [](std::string_view s) { return s.empty() || (!isBlank(s.front()) && !isBlank(s.back())); };
    if (section.empty() || key.empty() || hasLineEnd(section) || hasLineEnd(key) || hasLineEnd(value))
        return false;
    if (!isTrimmed(section) || !isTrimmed(key) || !isTrimmed(value))
        return false;
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos)
        return false;
    if (key.front() == '[' || key.front() == ';')
        return false;
    return !isQuoted(value);
}

std::string withProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value)
{
    const std::vector<Line> lines = parseLines(text);
    const Location where = locate(text, lines, section, key);
    std::string result;
    result.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (where.key) {
        const Line& line = lines[*where.key];
        result.append(text.substr(0, line.value.begin));
        if (!line.hasEquals)
            result += '=';
        result.append(value);
        result.append(text.substr(line.value.end));
        return result;
    }

    const std::size_t insertAt = where.section ? lines[where.lastInSection].end : text.size();
    const std::string_view eol = lineEndFor(text, insertAt);
    std::string added;
    if (!where.section)
        added.append("[").append(section).append("]").append(eol);
    added.append(key).append("=").append(value).append(eol);

    result.append(text.substr(0, insertAt));
    // The line before the new ones may be the file's last line, without a line end.
    if (!result.empty() && result.back() != '\n')
        result.append(eol);
    result.append(added);
    result.append(text.substr(insertAt));
    return result;
}

} // namespace os
