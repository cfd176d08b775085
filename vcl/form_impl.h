#pragma once

// The form's insides, shared by its three files: form.cpp (the component and its
// properties), form_chrome.cpp (the window's widgets: the drawn frame, the caption
// strip, the client area) and form_frame.cpp (the frame's hints, size, placement,
// showing and closing).

#include "vcl/form.h"

#include <string>

class QWidget;

namespace vcl::form_detail {

// The window's own chrome around the client area: empty, or a frame and a caption
// strip drawn by the form itself. Window managers differ in which title-bar buttons
// they let a hint remove (some keep every button whatever the window asks), so a
// title bar that must carry no buttons at all is drawn here, with the window
// manager's decorations switched off. Windows with buttons use the window manager's.
struct Chrome {
    int frame = 0;
    int title = 0;

    int horizontal() const { return 2 * frame; }
    int vertical() const { return 2 * frame + title; }
};

inline bool drawsOwnTitle(TFormBorderStyle style, const TBorderIcons& icons)
{
    return (style == bsSingle || style == bsDialog) && !icons.SystemMenu;
}

inline bool hasFixedSize(TFormBorderStyle style)
{
    return style != bsSizeable;
}

} // namespace vcl::form_detail

struct TForm::Impl {
    class Window;
    class TitleBar;
    class ClientArea;

    explicit Impl(TForm& owner);
    ~Impl();

    vcl::form_detail::Chrome chrome() const;
    void applySize();
    void layOutChildren();
    void applyFrame();
    void applyNativeHints();
    void applyQtFlags();
    void place();
    void placeByProgram();
    void applyStayOnTop();
    void applyFont();
    int outerWidth() const;
    int outerHeight() const;
    void show();
    void hide();
    void closeRequested();
    void windowMoved();
    void windowResized();
    void centreOnScreen();
    void applyIcon();
    TControl* focusedControl() const;
    void blocked();
    void unblocked();
    void restoreFocus();

    TForm& form;
    // Made and typed in form_chrome.cpp; the rest of the form needs only QWidget.
    QWidget* window = nullptr;      // a Window
    QWidget* titleBar = nullptr;    // a TitleBar
    QWidget* client = nullptr;      // a ClientArea

    int left = 0, top = 0;
    bool positioned = false;   // Left or Top set: the program places the window
    int clientWidth = 320, clientHeight = 240;
    std::string caption;
    TColor color = clBtnFace;
    TFormBorderStyle borderStyle = bsSizeable;
    TBorderIcons borderIcons{true, true, true};
    TFormStyle formStyle = fsNormal;
    TPosition position = poDesigned;
    bool enabled = true;
    TPopupMenu* popupMenu = nullptr;
    TControl* activeControl = nullptr;
    TFont font;
    std::string icon;
    std::string accessibleDescription;
    bool activeWhenBlocked = false;   // the active window when a modal box or dialog took over
    bool iconPending = false;  // set while hidden, not yet read: read as the window shows

    bool shownOnce = false;
    bool adjusting = false;    // geometry changes of our own, not the user's
};
