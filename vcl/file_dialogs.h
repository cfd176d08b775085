#pragma once

#include "vcl/component.h"

#include <string>

enum TFileEditStyle { fsEdit, fsComboBox };

// The common part of the open and save dialogs. Filter is "description|pattern";
// the pattern matches without regard to letter case. FileName is remembered from
// one confirmed run to the next (not across program runs). No options: neither
// dialog checks that the file or its folder exists, and the save dialog replaces
// without asking. A typed name without an extension gets DefaultExt (three
// characters at most).
class TCommonFileDialog : public TComponent {
    // First of the members: the properties bind to what it stores.
    std::string m_filter, m_defaultExt, m_fileName, m_initialDir;
    TFileEditStyle m_fileEditStyle = fsEdit;

public:
    explicit TCommonFileDialog(TComponent* AOwner);

    Property<std::string> Filter;
    Property<std::string> DefaultExt;
    Property<std::string> FileName;
    Property<TFileEditStyle> FileEditStyle;
    // The folder the dialog starts in, where it is an existing folder; else the
    // folder of FileName where that has one, else the working folder. FileName's
    // own name is proposed wherever the dialog starts.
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
