#include "vcl/input_filter.h"

#include "vcl/control.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"
#include "vcl/popup_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace vcl {
namespace {

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// The keys that open a context menu from the keyboard: Menu, and Shift+F10.
bool isMenuKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// The menu that the menu key opens on a form, and where: the focused control's,
// under it; with the focus outside the client area (on the window itself), the
// form's, under the client area's top-left corner.
TPopupMenu* keyboardMenu(QWidget* widget, TForm& form, QPoint& at)
{
    QWidget* client = form.widget();
    if (!client->isAncestorOf(widget) && widget != client) {
        at = client->mapToGlobal(QPoint(0, client->height()));
        return form.PopupMenu;
    }
    at = widget->mapToGlobal(QPoint(0, widget->height()));
    return popupMenuForWidget(widget);
}

class InputFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!isInputEvent(event->type()) || !receiver->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(receiver);
        TForm* form = formOfWidget(widget);
        if (!form)
            return false;
        // A disabled form ignores its user entirely, like a window that the
        // window system has disabled; nothing reaches its controls. So does every
        // form while a job runs in the background, before its window shows.
        if (!form->Enabled || backgroundJobRunning())
            return true;

        if (event->type() == QEvent::ContextMenu) {
            // Qt asks for a context menu on the press; the form's menu opens on the
            // release instead, so the press must not open anything of its own.
            auto* request = static_cast<QContextMenuEvent*>(event);
            return request->reason() == QContextMenuEvent::Mouse && popupMenuForWidget(widget);
        }
        if (event->type() == QEvent::KeyPress) {
            if (!isMenuKey(*static_cast<QKeyEvent*>(event)))
                return false;
            QPoint at;
            TPopupMenu* menu = keyboardMenu(widget, *form, at);
            if (!menu)
                return false;
            menu->Popup(at.x(), at.y(), true);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::RightButton)
                return false;
            TPopupMenu* menu = popupMenuForWidget(widget);
            if (!menu)
                return false;
            const QPoint at = mouse->globalPosition().toPoint();
            menu->Popup(at.x(), at.y());
            return true;
        }
        return false;
    }
};

QPointer<InputFilter>& installedFilter()
{
    static QPointer<InputFilter> filter;
    return filter;
}

} // namespace

void installInputFilter()
{
    if (installedFilter() || !qApp)
        return;
    // Owned by the application object, so it lives exactly as long as Qt does.
    auto* filter = new InputFilter(qApp);
    qApp->installEventFilter(filter);
    installedFilter() = filter;
}

TForm* formOfWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* window = widget->window();
    return static_cast<TForm*>(window->property("vclForm").value<void*>());
}

TPopupMenu* popupMenuForWidget(const QWidget* widget)
{
    TForm* form = formOfWidget(widget);
    if (!form)
        return nullptr;
    const QWidget* client = form->widget();
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == client)
            return form->PopupMenu;
        if (auto* control = static_cast<TControl*>(w->property("vclControl").value<void*>()))
            return client->isAncestorOf(w) ? control->effectivePopupMenu() : nullptr;
    }
    // Outside the client area: the caption strip and the frame have no menu.
    return nullptr;
}

} // namespace vcl
