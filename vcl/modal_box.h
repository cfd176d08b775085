#pragma once

// Private to the layer: the one modal box behind MessageDlg and the application's
// error box.

#include "vcl/message_box.h"

#include <string>

namespace vcl {

enum class BoxIcon { None, Information, Warning, Critical, Question };

// Shows a box with one "OK" button (default and escape button), centred on the
// screen and modal to the whole application. mrOk for the button, Enter or Esc;
// mrCancel when it was closed by its close box (or any other close request). With
// withCancel a "Cancel" button follows, which returns mrCancel and is the escape
// button instead.
TModalResult showModalBox(const std::string& caption, const std::string& text, BoxIcon icon,
                          bool withCancel = false);

} // namespace vcl

namespace vcl {

// True while RunWithProgress runs a job: the forms take no input then, also
// before its window shows.
bool backgroundJobRunning();

// True while the forms take no input because of a modal loop: a box or dialog is
// up, or a job runs in the background.
bool modalLoopRunning();

} // namespace vcl
