#pragma once

#include "vcl/component.h"

#include <string>

// The settings file class: holds nothing but its file name. Creating and freeing it
// touch no file; every read and write is one profile call on that name, made at once.
class TIniFile : public TObject {
public:
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return m_fileName; }

    // The value as an integer; any readable value other than 0 is true, an
    // unreadable or missing one gives Default.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

    // Writes "1" or "0"; raises EIniFileException "Unable to write to <file>" on failure.
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

private:
    std::string m_fileName;
};
