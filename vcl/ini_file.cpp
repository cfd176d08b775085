#include "vcl/ini_file.h"

#include "os/profile.h"
#include "vcl/exceptions.h"
#include "vcl/work_progress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace {

bool isDecimal(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the whole text as a 32-bit integer: leading blanks, then an optional sign
// and decimal digits, or "$" and hexadecimal digits, the digits running to the
// end. A decimal number must lie in the signed 32-bit range; a hexadecimal one
// is a 32-bit pattern, so "$FFFFFFFF" is -1 and anything with more significant
// digits overflows.
std::optional<std::int32_t> readInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return std::nullopt;

    if (text[i] == '$') {
        ++i;
        if (i == text.size())
            return std::nullopt;
        std::uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexValue(text[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!isDecimal(text[i]))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

// A profile call waits on the disk: it runs under a wait that names the file,
// and that the user may cancel (EAbort). A cancelled call is let go with its
// own copies of what it reads or writes.
TWaitInfo settingsWait(const char* doing, const std::string& fileName)
{
    TWaitInfo wait;
    wait.Caption = std::string(doing) + " settings";
    wait.Text = wait.Caption + " (" + fileName + ")";
    wait.Detail = fileName;
    return wait;
}

bool writeUnderWait(std::vector<os::ProfileEntry> entries, const std::string& fileName)
{
    auto written = std::make_shared<bool>(false);
    try {
        RunWithProgress(settingsWait("Saving", fileName), [written, entries = std::move(entries), fileName](TWorkProgress&) {
            *written = os::writeProfileStrings(entries, fileName);
        });
    } catch (const EAbort&) {
        // Not written, as far as anyone can wait to know.
        return false;
    }
    return *written;
}

} // namespace

TIniFile::TIniFile(std::string FileName) : m_fileName(std::move(FileName)) {}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const
{
    auto value = std::make_shared<std::string>();
    RunWithProgress(settingsWait("Reading", m_fileName),
                    [value, section = Section, key = Ident, fileName = m_fileName](TWorkProgress&) {
                        *value = os::readProfileString(section, key, "", fileName);
                    });
    std::string text = std::move(*value);
    // "0x1A" is taken for the hexadecimal "$1A".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    const std::optional<std::int32_t> number = readInteger(text);
    return number ? *number != 0 : Default;
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value)
{
    if (m_gathering) {
        m_pending.push_back({Section, Ident, Value ? "1" : "0"});
        return;
    }
    if (!writeUnderWait({{Section, Ident, Value ? "1" : "0"}}, m_fileName))
        throw EIniFileException("Unable to write to " + m_fileName);
}

void TIniFile::BeginUpdate() { m_gathering = true; }

void TIniFile::UpdateFile()
{
    std::vector<os::ProfileEntry> entries;
    for (Entry& entry : std::exchange(m_pending, {}))
        entries.push_back({std::move(entry.section), std::move(entry.key), std::move(entry.value)});
    m_gathering = false;
    if (!writeUnderWait(std::move(entries), m_fileName))
        throw EIniFileException("Unable to write to " + m_fileName);
}
