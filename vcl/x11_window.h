#pragma once

// Private to the layer: the window-manager hints that Qt's own window flags cannot
// express on X11. Every function is a no-op on any other platform (offscreen in the
// tests, Wayland), so callers never need to ask which platform runs.

#include <cstdint>

class QWidget;

namespace vcl::x11 {

// True when the application runs on Qt's xcb platform.
bool available();

// The frame that the window manager draws around a top-level window, in the terms
// of the Motif hints that every common window manager reads. Decorations say what is
// drawn; functions say what the window manager offers (and so which title-bar
// buttons it shows). allFunctions leaves the functions to the window manager.
struct FrameHints {
    bool border = false;
    bool resizeHandles = false;
    bool title = false;
    bool menu = false;
    bool minimizeButton = false;
    bool maximizeButton = false;

    bool allFunctions = true;
    bool canResize = false;
    bool canMove = false;
    bool canMinimize = false;
    bool canMaximize = false;
    bool canClose = false;
};

// Writes _MOTIF_WM_HINTS on the native window. The window manager re-reads it on a
// mapped window and changes the frame at once, without the window being unmapped.
void setFrameHints(QWidget* window, const FrameHints& hints);

// Adds or removes _NET_WM_STATE_ABOVE: written into the property (read by the window
// manager when it maps the window) and, on a shown window, also asked of the window
// manager with a client message to the root window.
void setStayOnTop(QWidget* window, bool on);

// True when the window manager reports _NET_WM_STATE_ABOVE on the window.
bool isStayOnTop(QWidget* window);

// True when the X server's keyboard focus is on the window.
bool hasInputFocus(QWidget* window);

} // namespace vcl::x11
