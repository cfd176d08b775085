#pragma once

// Private to the layer: the one application-wide event filter that gives forms
// their classic input rules. A disabled form takes no mouse or keyboard input at
// all (its controls keep their look), and a right-button release over a form's
// client area or any control on it opens the first popup menu found from the
// control under the pointer up to the form. The Menu key and Shift+F10 open the
// same menu from the keyboard, for the focused control.

class QWidget;
class TForm;
class TPopupMenu;

namespace vcl {

// Installs the filter on the running QApplication; later calls do nothing.
void installInputFilter();

// The form whose window holds this widget, or nullptr.
TForm* formOfWidget(const QWidget* widget);

// The popup menu that a right-click on this widget opens, or nullptr: the widget
// must lie in a form's client area; the nearest control names it, else the form.
TPopupMenu* popupMenuForWidget(const QWidget* widget);

} // namespace vcl
