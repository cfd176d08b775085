#include "vcl/form_impl.h"

#include "vcl/accessibility.h"
#include "vcl/application.h"
#include "vcl/control.h"
#include "vcl/dispatch.h"
#include "vcl/qt_font.h"
#include "vcl/x11_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using vcl::form_detail::Chrome;
using vcl::form_detail::drawsOwnTitle;
using vcl::form_detail::hasFixedSize;

void TForm::Impl::applySize()
{
    const Chrome c = chrome();
    const QSize outer(clientWidth + c.horizontal(), clientHeight + c.vertical());
    adjusting = true;
    if (hasFixedSize(borderStyle)) {
        window->setFixedSize(outer);
    } else {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(outer);
    }
    adjusting = false;
    layOutChildren();
}

void TForm::Impl::layOutChildren()
{
    const Chrome c = chrome();
    titleBar->setVisible(c.title > 0);
    if (c.title > 0)
        titleBar->setGeometry(c.frame, c.frame, window->width() - c.horizontal(), c.title);
    client->setGeometry(c.frame, c.frame + c.title, clientWidth, clientHeight);
}

void TForm::Impl::applyQtFlags()
{
    // On X11 the form writes the window-manager hints itself (below), so that a
    // change never hides or re-creates the window; Qt's flags stay plain there.
    // Elsewhere Qt's flags are all there is.
    const bool x11 = vcl::x11::available();
    Qt::WindowFlags flags = Qt::Window;
    if (!x11) {
        if (borderStyle == bsNone || drawsOwnTitle(borderStyle, borderIcons))
            flags |= Qt::FramelessWindowHint;
        if (formStyle == fsStayOnTop)
            flags |= Qt::WindowStaysOnTopHint;
    }
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        window->setWindowFlags(flags);
        return;
    }
    // On X11 they are set once, before the native window exists. Qt completes them
    // with its title-bar hints when it makes the window, so they never read back as
    // plain; handing them to Qt again would make it write its own hints (a full
    // frame) over ours, and a window manager that reads them in between frames the
    // window for a moment, shifts it by that frame, and leaves Qt believing in it.
    if (x11)
        return;
    if (QWindow* handle = window->windowHandle(); handle && handle->flags() != flags) {
        // Changes the native window in place; QWidget::setWindowFlags would hide it.
        handle->setFlags(flags);
    }
}

void TForm::Impl::applyNativeHints()
{
    vcl::x11::FrameHints hints;
    if (borderStyle != bsNone && !drawsOwnTitle(borderStyle, borderIcons)) {
        const bool sizeable = borderStyle == bsSizeable;
        hints.border = true;
        hints.title = true;
        hints.resizeHandles = sizeable;
        hints.menu = borderIcons.SystemMenu;
        hints.minimizeButton = borderIcons.SystemMenu && borderIcons.Minimize;
        hints.maximizeButton = borderIcons.SystemMenu && borderIcons.Maximize && sizeable;
        hints.allFunctions = false;
        hints.canMove = true;
        hints.canResize = sizeable;
        hints.canMinimize = true;
        hints.canMaximize = hints.maximizeButton;
        hints.canClose = borderIcons.SystemMenu;
    }
    // Without decorations the functions stay the window manager's: the window can
    // still be minimised, and closed from the task bar.
    vcl::x11::setFrameHints(window, hints);
    vcl::x11::setStayOnTop(window, formStyle == fsStayOnTop);
}

void TForm::Impl::place()
{
    if (!positioned)
        return;
    adjusting = true;
    // Before the window exists Qt takes this as the outer position; afterwards it
    // allows for the frame that it knows.
    window->move(left, top);
    adjusting = false;
}

void TForm::Impl::placeByProgram()
{
    positioned = true;
    place();
}

void TForm::Impl::applyStayOnTop()
{
    applyQtFlags();
    vcl::x11::setStayOnTop(window, formStyle == fsStayOnTop);
}

void TForm::Impl::applyFont()
{
    // On the client area only: the controls inherit it, the caption keeps the
    // desktop's font.
    client->setFont(vcl::toQFont(font));
    vcl::applyTextColor(client, font.Color);
}

int TForm::Impl::outerWidth() const
{
    const int frames = window->isVisible() ? window->frameGeometry().width() - window->width() : 0;
    return window->width() + frames;
}

int TForm::Impl::outerHeight() const
{
    const int frames = window->isVisible() ? window->frameGeometry().height() - window->height() : 0;
    return window->height() + frames;
}

void TForm::Impl::applyFrame()
{
    const bool shown = window->isVisible();
    applyQtFlags();
    applySize();
    if (window->testAttribute(Qt::WA_WState_Created))
        applyNativeHints();
    place();
    window->update();
    if (shown) {
        // As after any frame change: shown normally and active.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

void TForm::Impl::centreOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const Chrome c = chrome();
    const int outerWidth = clientWidth + c.horizontal();
    const int outerHeight = clientHeight + c.vertical();
    // Halves truncated toward zero, never off the top or left edge.
    left = area.x() + std::max(0, (area.width() - outerWidth) / 2);
    top = area.y() + std::max(0, (area.height() - outerHeight) / 2);
    positioned = true;
}

void TForm::Impl::show()
{
    if (!shownOnce && position == poScreenCenter)
        centreOnScreen();
    if (!window->isVisible()) {
        place();
        if (!window->testAttribute(Qt::WA_WState_Created))
            window->winId();
        // The hints that the window manager reads when it maps the window.
        applyNativeHints();
        window->show();
    }
    if (!shownOnce) {
        shownOnce = true;
        if (activeControl)
            activeControl->SetFocus();
    }
    window->raise();
    window->activateWindow();
}

void TForm::Impl::hide()
{
    window->hide();
}

void TForm::Impl::closeRequested()
{
    if (form.OnClose) {
        vcl::fire(form.OnClose, &form);
        return;
    }
    if (Application && Application->MainForm() == &form)
        Application->Terminate();
    else
        hide();
}

void TForm::Impl::windowMoved()
{
    // The user moved the window (by its title bar) or the window manager placed it.
    if (adjusting || !window->isVisible())
        return;
    const QPoint outer = window->frameGeometry().topLeft();
    left = outer.x();
    top = outer.y();
}

void TForm::Impl::windowResized()
{
    if (!adjusting && window->isVisible() && !hasFixedSize(borderStyle)) {
        const Chrome c = chrome();
        clientWidth = std::max(0, window->width() - c.horizontal());
        clientHeight = std::max(0, window->height() - c.vertical());
    }
    layOutChildren();
}

void TForm::Impl::blocked()
{
    // A modal box or dialog takes over: whether it took the user's attention
    // from this window, which then gets it back when the box is gone.
    activeWhenBlocked = window->isActiveWindow();
}

void TForm::Impl::unblocked()
{
    const bool wasActive = activeWhenBlocked;
    activeWhenBlocked = false;
    // The window manager does not always hand the activation back to the window
    // the box came from (a file dialog's window goes its own way): asked for.
    if (!wasActive || !window->isVisible() || window->isMinimized())
        return;
    restoreFocus();
    // Once the box's window is gone. The window manager may have handed the
    // keyboard back already while Qt, still busy closing the box, let the news
    // go by: the window has the keyboard then and only Qt has to hear of it.
    QTimer::singleShot(0, window, [this] {
        if (window->isActiveWindow() || QApplication::activeModalWidget() || !window->isVisible())
            return;
        if (vcl::x11::hasInputFocus(window)) {
            // Later Qts deprecate telling them so, for want of a reason to;
            // this is one.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            QApplication::setActiveWindow(window);
            QT_WARNING_POP
            return;
        }
        window->raise();
        window->activateWindow();
    });
}

// Qt gives the window's last focused control the focus back as the window
// becomes active; a window whose focus the program took (disabled or hidden
// while it had it) gets its active control's back.
void TForm::Impl::restoreFocus()
{
    if (window->focusWidget() && window->focusWidget() != window)
        return;
    if (!activeControl || !activeControl->widget()->isEnabled() || !activeControl->widget()->isVisible())
        return;
    const vcl::ProgramFocusMove move;
    activeControl->widget()->setFocus(Qt::ActiveWindowFocusReason);
}

// The control whose widget has the window's focus, or gets it back when the
// window is active again.
TControl* TForm::Impl::focusedControl() const
{
    for (const QWidget* w = window->focusWidget(); w && w != client; w = w->parentWidget()) {
        if (auto* control = static_cast<TControl*>(w->property("vclControl").value<void*>()))
            return client->isAncestorOf(w) ? control : nullptr;
    }
    return nullptr;
}
