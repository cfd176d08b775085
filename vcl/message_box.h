#pragma once

#include <set>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A modal message box: caption by kind ("Warning", "Information", ...) with the
// matching icon, the text, and the buttons (here always one "OK", both default and
// cancel button). Centred on the screen; blocks the application's other windows.
// Returns mrOk for the button, Enter or Esc, and mrCancel when closed by the title
// bar's close box. Timers and posted events keep running while it is open.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx);
