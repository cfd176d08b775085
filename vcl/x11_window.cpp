/*
 * Talks to the X server directly over Qt's own xcb connection to set or query a top-level window's
 * frame, stay-on-top state and keyboard focus. Each public call that takes a widget first fetches
 * the connection and the native window id, and does nothing or answers false when either is
 * absent. Nothing is cached: atoms are looked up by name on every call, and the current state is
 * read back from the server. The window must therefore already have its native window when a
 * setter runs, since a request made earlier is not remembered.
 */
#include "vcl/x11_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace vcl::x11 {
namespace {

// Motif window-manager hints, as every window manager that reads them defines them.
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;

// Bit 0 is left out on purpose: in the Motif convention it means "all", which turns the other bits
// into exclusions. The decoration bits below start at bit 1 for the same reason.
constexpr std::uint32_t kFuncResize = 1u << 1;
constexpr std::uint32_t kFuncMove = 1u << 2;
constexpr std::uint32_t kFuncMinimize = 1u << 3;
constexpr std::uint32_t kFuncMaximize = 1u << 4;
constexpr std::uint32_t kFuncClose = 1u << 5;

constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorResizeH = 1u << 2;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kDecorMenu = 1u << 4;
constexpr std::uint32_t kDecorMinimize = 1u << 5;
constexpr std::uint32_t kDecorMaximize = 1u << 6;

constexpr std::uint32_t kNetWmStateRemove = 0;
constexpr std::uint32_t kNetWmStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_connection_t* connection()
{
    if (!qGuiApp)
        return nullptr;
    // The interface is null when Qt runs on a platform other than xcb, which is how the public
    // functions become no-ops there.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 (only_if_exists) makes the server create a name it does not know yet, so XCB_ATOM_NONE
    // comes back only when the request itself fails. Waiting for the reply costs a round trip.
    const auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

// The native window of a top-level widget, or 0 while it has none. Never creates
// one: the form decides when its window comes into being.
xcb_window_t nativeWindow(QWidget* window)
{
    // The tests must come before winId(), which would itself create a native window for a widget
    // that has none.
    if (!window || !window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle())
        return 0;
    return xcb_window_t(window->winId());
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return 0;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    return root;
}

std::vector<xcb_atom_t> readAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    // The length is counted in 32-bit units, so at most 1024 atoms are read. A missing property
    // still gives a reply, but with type none, and so ends as an empty list.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply)
        return atoms;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and an atom takes four: 12 bytes give 3 atoms. The copy is
        // made before the reply, which owns the values, is freed.
        atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

} // namespace

bool available()
{
    return connection() != nullptr;
}

void setFrameHints(QWidget* window, const FrameHints& hints)
{
    xcb_connection_t* c = connection();
    const xcb_window_t id = nativeWindow(window);
    if (!c || !id)
        return;

    std::uint32_t decorations = 0;
    if (hints.border)
        decorations |= kDecorBorder;
    if (hints.resizeHandles)
        decorations |= kDecorResizeH;
    if (hints.title)
        decorations |= kDecorTitle;
    if (hints.menu)
        decorations |= kDecorMenu;
    if (hints.minimizeButton)
        decorations |= kDecorMinimize;
    if (hints.maximizeButton)
        decorations |= kDecorMaximize;

    std::uint32_t functions = 0;
    if (hints.canResize)
        functions |= kFuncResize;
    if (hints.canMove)
        functions |= kFuncMove;
    if (hints.canMinimize)
        functions |= kFuncMinimize;
    if (hints.canMaximize)
        functions |= kFuncMaximize;
    if (hints.canClose)
        functions |= kFuncClose;

    const std::uint32_t flags = kHintsDecorations | (hints.allFunctions ? 0 : kHintsFunctions);
    // With border, title and allFunctions set this is {2, 0, 10, 0, 0}: the functions flag is off,
    // so the window manager ignores that field. With allFunctions off and only canMove and
    // canClose set, flags become 3 and functions 36.
    const std::uint32_t values[5] = {flags, hints.allFunctions ? 0 : functions, decorations, 0, 0};
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, 5, values);
    xcb_flush(c);
}

void setStayOnTop(QWidget* window, bool on)
{
    xcb_connection_t* c = connection();
    const xcb_window_t id = nativeWindow(window);
    if (!c || !id)
        return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE)
        return;

    // The property: what the window manager reads when it maps the window.
    std::vector<xcb_atom_t> atoms = readAtoms(c, id, state);
    // The other states in the list are kept, because the write below replaces the whole property.
    // Adding only when absent avoids a duplicate.
    const auto found = std::find(atoms.begin(), atoms.end(), above);
    if (on && found == atoms.end())
        atoms.push_back(above);
    else if (!on && found != atoms.end())
        atoms.erase(found);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(atoms.size()), atoms.data());

    // A window that the window manager already manages changes state only on request.
    if (window->isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
        event.data.data32[1] = above;
        event.data.data32[2] = 0;
        event.data.data32[3] = kSourceApplication;
        // The request goes to the root window, with the event masks through which the window
        // manager listens there; event.window tells it which window is meant.
        if (const xcb_window_t root = rootOf(c, id)) {
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        }
    }
    // xcb buffers requests, so without the flush the change could wait until something else sends
    // the queue.
    xcb_flush(c);
}

bool isStayOnTop(QWidget* window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t id = nativeWindow(window);
    if (!c || !id)
        return false;
    const std::vector<xcb_atom_t> atoms = readAtoms(c, id, atom(c, "_NET_WM_STATE"));
    return std::find(atoms.begin(), atoms.end(), atom(c, "_NET_WM_STATE_ABOVE")) != atoms.end();
}

bool hasInputFocus(QWidget* window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t id = nativeWindow(window);
    if (!c || !id)
        return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // Only an exact match counts: focus on another X window, even a child of this one, gives
    // false. A failed request leaves reply null, which free accepts.
    const bool focused = reply && reply->focus == id;
    std::free(reply);
    return focused;
}

} // namespace vcl::x11
