#pragma once

#include "vcl/component.h"

#include <memory>
#include <string>

enum TFileEditStyle { fsEdit, fsComboBox };

// The common part of the open and save dialogs. Filter is "description|pattern";
// the pattern matches without regard to letter case. FileName is remembered from
// one confirmed run to the next (not across program runs). No options: neither
// dialog checks that the file or its folder exists, and the save dialog replaces
// without asking. A typed name without an extension gets DefaultExt (three
// characters at most).
//
// Names are the file system's bytes. The toolkit's dialog shows only names that
// are UTF-8; it never proposes a name or starts in a folder it cannot show, so
// what the user confirms is always a file the dialog showed or was typed into it.
// Each component keeps one toolkit dialog, made when it first runs.
class TCommonFileDialog : public TComponent {
    struct Impl;
    std::unique_ptr<Impl> m;
    // The properties bind to what these store.
    std::string m_filter, m_defaultExt, m_fileName, m_initialDir;
    TFileEditStyle m_fileEditStyle = fsEdit;

public:
    explicit TCommonFileDialog(TComponent* AOwner);
    ~TCommonFileDialog() override;

    Property<std::string> Filter;
    Property<std::string> DefaultExt;
    Property<std::string> FileName;
    Property<TFileEditStyle> FileEditStyle;
    // The folder the dialog starts in while FileName has no folder of its own (a
    // bare name, or none), where it is an existing folder; else the working
    // folder. A FileName with a folder starts the dialog there, proposing its name.
    Property<std::string> InitialDir;

    // Runs the dialog modally. True with FileName set to the chosen full path when
    // the user confirms; false, FileName unchanged, when the user cancels.
    bool Execute();

protected:
    virtual bool isSaveDialog() const = 0;
};

class TOpenDialog : public TCommonFileDialog {
public:
    using TCommonFileDialog::TCommonFileDialog;

protected:
    bool isSaveDialog() const override { return false; }
};

class TSaveDialog : public TCommonFileDialog {
public:
    using TCommonFileDialog::TCommonFileDialog;

protected:
    bool isSaveDialog() const override { return true; }
};
