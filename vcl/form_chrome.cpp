#include "vcl/form_impl.h"

#include "vcl/bevel_paint.h"
#include "vcl/drop_target.h"
#include "vcl/input_filter.h"
#include "vcl/qt_font.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using vcl::form_detail::Chrome;
using vcl::form_detail::drawsOwnTitle;

namespace {

// Has the desktop's style draw a piece of the chrome for the device pixels it
// covers. At a fractional scale the style's one-pixel lines would land on one
// device pixel or two, by where they fall; here the style draws into a picture
// of exactly the device pixels, at the whole number of pixels per line that the
// scale rounds to (vcl::pixels::unit), and the text in a font scaled by what
// remains, so lines keep one width and the caption keeps its size. At 1× and
// 2× this is the style's own drawing at that scale, pixel for pixel.
template <class Draw>
void drawForDevicePixels(QPainter& painter, const QWidget* widget, const QRect& r, const QColor& ground,
                         Draw draw)
{
    painter.save();
    const vcl::DevicePixels device = vcl::toDevicePixels(painter, r);
    if (device.rect.isEmpty()) {
        painter.restore();
        return;
    }
    QImage picture(device.rect.size(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(device.unit);
    picture.fill(ground);
    {
        QPainter inner(&picture);
        QFont font = widget->font();
        const double textScale = device.scale / device.unit;
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, qRound(font.pixelSize() * textScale)));
        else
            font.setPointSizeF(font.pointSizeF() * textScale);
        inner.setFont(font);
        const int unit = device.unit;
        const QRect area(0, 0, (device.rect.width() + unit - 1) / unit, (device.rect.height() + unit - 1) / unit);
        draw(inner, area, font);
    }
    // The painter is on device pixels now: the picture goes there one to one.
    picture.setDevicePixelRatio(1);
    painter.drawImage(device.rect.topLeft(), picture);
    painter.restore();
}

} // namespace

// The top-level window: the chrome, and the client area inside it.
class TForm::Impl::Window : public QWidget {
public:
    explicit Window(Impl& impl) : QWidget(nullptr, Qt::Window), m(impl)
    {
        setProperty("vclForm", QVariant::fromValue(static_cast<void*>(&impl.form)));
        setAttribute(Qt::WA_DeleteOnClose, false);
        // A close request is the form's to decide; Qt must not quit on its own.
        setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Chrome c = m.chrome();
        if (c.frame == 0)
            return;
        QPainter painter(this);
        drawForDevicePixels(painter, this, rect(), palette().color(QPalette::Button),
                            [&](QPainter& p, const QRect& area, const QFont&) {
                                QStyleOptionFrame option;
                                option.initFrom(this);
                                option.lineWidth = c.frame;
                                option.midLineWidth = 0;
                                option.rect = area;
                                option.state |= QStyle::State_Raised;
                                style()->drawPrimitive(QStyle::PE_FrameWindow, &option, &p, this);
                            });
    }

    void showEvent(QShowEvent* event) override
    {
        // Qt tells a window that it shows before the window system maps it, so
        // the window manager finds the icon on the window it maps.
        m.applyIcon();
        QWidget::showEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The window stays as it is; what a close request means is up to the form.
        event->ignore();
        m.closeRequested();
    }

    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        m.windowMoved();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m.windowResized();
    }

    void changeEvent(QEvent* event) override;

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            m.blocked();
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::WindowUnblocked)
            m.unblocked();
        return handled;
    }

private:
    Impl& m;
};

namespace {

// A form with a dialog's frame is read as a dialog, so that a screen reader
// reads its texts as it appears; other forms are Qt's windows.
QAccessibleInterface* formAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow())
        return nullptr;
    auto* form = static_cast<TForm*>(widget->property("vclForm").value<void*>());
    if (!form || form->BorderStyle != bsDialog)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Dialog);
}

} // namespace

// The caption strip of a window whose title bar carries no buttons. Dragging it
// moves the window through the window manager, as a title bar would.
class TForm::Impl::TitleBar : public QWidget {
public:
    TitleBar(Impl& impl, QWidget* parent) : QWidget(parent), m(impl)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setContextMenuPolicy(Qt::PreventContextMenu);
    }

    QStyleOptionTitleBar option() const
    {
        QStyleOptionTitleBar option;
        option.initFrom(this);
        option.text = QString::fromStdString(m.caption);
        option.titleBarFlags = Qt::Window | Qt::WindowTitleHint;
        const bool active = window()->isActiveWindow();
        // The styles read the active state from both fields, as for their own
        // sub-window title bars.
        if (active) {
            option.state |= QStyle::State_Active;
            option.titleBarState = int(Qt::WindowActive) | int(QStyle::State_Active);
        } else {
            option.state &= ~QStyle::State_Active;
            option.titleBarState = Qt::WindowNoState;
        }
        option.subControls = QStyle::SC_TitleBarLabel;
        option.activeSubControls = QStyle::SC_None;
        option.rect = rect();
        return option;
    }

    int preferredHeight() const
    {
        const QStyleOptionTitleBar o = option();
        return std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, this),
                        fontMetrics().height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The style rounds the strip's corners and leaves them unpainted; they
        // show the frame's colour, as the frame around them.
        drawForDevicePixels(painter, this, rect(), palette().color(QPalette::Button),
                            [&](QPainter& p, const QRect& area, const QFont& font) {
                                QStyleOptionTitleBar o = option();
                                o.rect = area;
                                o.fontMetrics = QFontMetrics(font);
                                style()->drawComplexControl(QStyle::CC_TitleBar, &o, &p, this);
                            });
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The window manager moves the window (and keeps it on screen); a platform
        // without one (offscreen) gets the drag done here.
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove())
            return;
        m_dragFrom = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        m_dragging = true;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging)
            window()->move(event->globalPosition().toPoint() - m_dragFrom);
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    Impl& m;
    bool m_dragging = false;
    QPoint m_dragFrom;
};

void TForm::Impl::Window::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The caption strip shows whether the window is the active one.
    if (event->type() == QEvent::ActivationChange)
        m.titleBar->update();
}

// The client area: the parent of the form's controls, filled with the form's colour.
class TForm::Impl::ClientArea : public QWidget {
public:
    ClientArea(Impl& impl, QWidget* parent) : QWidget(parent), m(impl)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Painted rather than set in the palette, so that the controls keep their
        // own colours; a named colour resolves now and so follows the scheme.
        QPainter painter(this);
        painter.fillRect(event->rect(), vcl::toQColor(m.color));
    }

private:
    Impl& m;
};

// ---------------------------------------------------------------------------------

TForm::Impl::Impl(TForm& owner) : form(owner)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    (void)factoryInstalled;
    vcl::installInputFilter();
    window = new Window(*this);
    titleBar = new TitleBar(*this, window);
    client = new ClientArea(*this, window);
    client->setProperty("vclClientArea", true);
    titleBar->hide();
    vcl::acceptFileDrops(form, window);
    applyQtFlags();
    applySize();
}

TForm::Impl::~Impl()
{
    delete window;
}

Chrome TForm::Impl::chrome() const
{
    Chrome c;
    if (drawsOwnTitle(borderStyle, borderIcons)) {
        c.frame = std::max(1, window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
        c.title = static_cast<TitleBar*>(titleBar)->preferredHeight();
    }
    return c;
}
