#pragma once

#include "vcl/component.h"

#include <string>
#include <vector>

// The settings file class: holds its file name and, between BeginUpdate and
// UpdateFile, the values written. Creating and freeing it touch no file; every read
// and every write outside an update is one profile call on that name, made at once.
// Each call waits on the disk off the user-interface thread, under the modal loop
// of RunWithProgress: after half a second a window names the file, with Cancel.
// A cancelled read raises EAbort; a cancelled write is a failed one.
class TIniFile : public TObject {
public:
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return m_fileName; }

    // The value as an integer; any readable value other than 0 is true, an
    // unreadable or missing one gives Default. EAbort when the user cancelled.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

    // Writes "1" or "0"; raises EIniFileException "Unable to write to <file>" on failure.
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

    // The writes that follow are gathered and UpdateFile writes them all with one
    // replacement of the file, so that several keys cost one write and its flushes
    // rather than one each, and the file never holds some of them without the rest.
    void BeginUpdate();
    // Raises "Unable to write to <file>" when the gathered values could not be
    // written; the file is then as it was. Freed without it, the values are lost.
    void UpdateFile();

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::string m_fileName;
    bool m_gathering = false;
    std::vector<Entry> m_pending;
};
