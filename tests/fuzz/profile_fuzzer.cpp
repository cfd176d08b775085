// The settings file as an attacker or a broken disk might leave it: the fuzzed
// bytes are a profile file, read and then written through os/profile.h. The
// writer promises that what it writes reads back as written and that every
// other byte of the file stays as it was; it must refuse what it cannot keep
// that promise for.
//
// Input: "section\0key\0value\0" followed by the file's bytes. An input with
// fewer than three NULs is all file, and the entry is the program's own
// ("Other", "ShowSlider", "1"), so plain settings files are seeds as they are.

#include "fuzz_support.h"
#include "os/profile.h"
#include "os/profile_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::require;

struct Case {
    std::string_view section = "Other";
    std::string_view key = "ShowSlider";
    std::string_view value = "1";
    std::string_view text;
};

Case split(std::string_view input)
{
    Case c;
    std::string_view parts[3];
    std::string_view rest = input;
    for (std::string_view& part : parts) {
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) {
            c.text = input;
            return c;
        }
        part = rest.substr(0, nul);
        rest.remove_prefix(nul + 1);
    }
    c.section = parts[0];
    c.key = parts[1];
    c.value = parts[2];
    c.text = rest;
    return c;
}

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool isLineStart(std::string_view text, std::size_t at) { return at == 0 || text[at - 1] == '\n'; }

std::size_t commonPrefix(std::string_view a, std::string_view b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::size_t commonSuffix(std::string_view a, std::string_view b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// Whether `after` is `before` with the value written over one value of one line
// (old[i, j) replaced, old[i, j) within a line), or with "=" and the value put
// into a line that had no '=' yet.
bool isInPlaceWrite(std::string_view before, std::string_view after, std::string_view value)
{
    const std::size_t prefix = commonPrefix(before, after);
    const std::size_t suffix = commonSuffix(before, after);
    for (const bool addsEquals : {false, true}) {
        const std::string inserted = addsEquals ? "=" + std::string(value) : std::string(value);
        if (after.size() < inserted.size())
            continue;
        // after = before[0, i) + inserted + before[j, end): i <= prefix, and the
        // tail after the insertion is a common suffix.
        const std::size_t tail = after.size() - inserted.size();
        for (std::size_t i = tail > suffix ? tail - suffix : 0; i <= prefix && i <= tail; ++i) {
            const std::size_t keptAfter = tail - i;
            if (before.size() < keptAfter || before.size() - keptAfter < i)
                continue;
            const std::size_t j = before.size() - keptAfter;
            if (after.substr(i, inserted.size()) != inserted)
                continue;
            const std::string_view replaced = before.substr(i, j - i);
            if (replaced.find('\n') != std::string_view::npos)
                continue;
            if (addsEquals && !replaced.empty())
                continue;
            return true;
        }
    }
    return false;
}

// Whether `after` is `before` with whole lines inserted at a line start (or at
// the end, after a line end given to a last line that had none): "key=value",
// led by "[section]" when the section is new, ending in "\n" or "\r\n".
bool isInsertedLines(std::string_view before, std::string_view after, const Case& c)
{
    const std::size_t prefix = commonPrefix(before, after);
    const std::size_t suffix = commonSuffix(before, after);
    for (const std::string_view eol : {std::string_view("\n"), std::string_view("\r\n")}) {
        for (const bool newSection : {false, true}) {
            for (const bool endsLastLine : {false, true}) {
                std::string lines;
                if (endsLastLine)
                    lines.append(eol);
                if (newSection)
                    lines.append("[").append(c.section).append("]").append(eol);
                lines.append(c.key).append("=").append(c.value).append(eol);
                if (after.size() != before.size() + lines.size())
                    continue;
                const std::size_t from = before.size() > suffix ? before.size() - suffix : 0;
                for (std::size_t i = from; i <= prefix && i <= before.size(); ++i) {
                    const bool lineEnded = isLineStart(before, i);
                    if (endsLastLine ? (i != before.size() || lineEnded) : !lineEnded)
                        continue;
                    if (after.substr(i, lines.size()) == lines)
                        return true;
                }
            }
        }
    }
    return false;
}

// Names the file itself uses, so that reads look at what is there: the text
// between '[' and ']' of lines that start with '[', and what comes before '='.
void namesIn(std::string_view text, std::vector<std::string>& sections, std::vector<std::string>& keys)
{
    constexpr std::size_t kMaxNames = 8;
    for (std::size_t at = 0; at < text.size() && (sections.size() < kMaxNames || keys.size() < kMaxNames);) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos && sections.size() < kMaxNames)
                sections.emplace_back(line.substr(1, close - 1));
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            if (keys.size() < kMaxNames)
                keys.emplace_back(line.substr(0, equals));
        }
        at = end + 1;
    }
}

std::string cut(std::string_view value)
{
    return std::string(value.substr(0, std::min(value.size(), os::kProfileValueMax)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Case c = split(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string path = fuzz_support::scratchFile("SONETTA.INI");
    fuzz_support::writeScratch(path, c.text);

    // Reading: the file functions give what the text format finds, or the default.
    const std::string kDefault = "\x01<default>";
    const auto fileReadsAsText = [&](std::string_view text, std::string_view section, std::string_view key) {
        const std::optional<std::string> found = os::profileValue(text, section, key);
        return os::readProfileString(section, key, kDefault, path) == cut(found.value_or(kDefault));
    };
    require(fileReadsAsText(c.text, c.section, c.key), "the file read differs from the text read");
    require(fileReadsAsText(c.text, "Other", "ShowSlider"), "the file read differs from the text read");
    std::vector<std::string> sections {std::string(c.section), "Other"};
    std::vector<std::string> keys {std::string(c.key), "ShowSlider", "MoveMode"};
    namesIn(c.text, sections, keys);

    // Writing: refused, and the file untouched; or written so that it reads back.
    const bool writable
        = os::isWritableProfileEntry(c.section, c.key, c.value) && c.value.size() <= os::kProfileValueMax;
    const bool written = os::writeProfileString(c.section, c.key, c.value, path);
    const std::string after = fuzz_support::readScratch(path);
    require(fuzz_support::scratchEntries() == std::vector<std::string> {"SONETTA.INI"},
            "the write left something beside the file");
    if (!writable) {
        require(!written, "an entry the writer cannot keep was written");
        require(after == c.text, "a refused write changed the file");
        return 0;
    }
    require(written, "a writable entry was not written");
    require(after == os::withProfileValue(c.text, c.section, c.key, c.value), "the file is not the text written");
    require(os::profileValue(after, c.section, c.key) == std::string(c.value), "the value does not read back");
    require(os::readProfileString(c.section, c.key, kDefault, path) == c.value,
            "the value does not read back from the file");
    require(isInPlaceWrite(c.text, after, c.value) || isInsertedLines(c.text, after, c),
            "bytes other than the entry's changed");
    require(os::withProfileValue(after, c.section, c.key, c.value) == after, "writing the entry again changes the file");
    // Every other entry reads as before.
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            if (sameName(section, c.section) && sameName(key, c.key))
                continue;
            require(os::profileValue(after, section, key) == os::profileValue(c.text, section, key),
                    "another entry reads otherwise after the write");
        }
    }
    return 0;
}
