#include "vcl/form.h"

#include "vcl/application.h"
#include "vcl/control.h"
#include "vcl/dispatch.h"
#include "vcl/drop_target.h"
#include "vcl/input_filter.h"
#include "vcl/qt_font.h"
#include "vcl/x11_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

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

bool drawsOwnTitle(TFormBorderStyle style, const TBorderIcons& icons)
{
    return (style == bsSingle || style == bsDialog) && !icons.SystemMenu;
}

bool hasFixedSize(TFormBorderStyle style)
{
    return style != bsSizeable;
}

} // namespace

// ---------------------------------------------------------------------------------

struct TForm::Impl {
    class Window;
    class TitleBar;
    class ClientArea;

    explicit Impl(TForm& owner);
    ~Impl();

    Chrome chrome() const;
    void applySize();
    void layOutChildren();
    void applyFrame();
    void applyNativeHints();
    void applyQtFlags();
    void place();
    void show();
    void hide();
    void closeRequested();
    void windowMoved();
    void windowResized();
    void centreOnScreen();
    TControl* focusedControl() const;

    TForm& form;
    Window* window = nullptr;
    TitleBar* titleBar = nullptr;
    ClientArea* client = nullptr;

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

    bool shownOnce = false;
    bool adjusting = false;    // geometry changes of our own, not the user's
};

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
        QStyleOptionFrame option;
        option.initFrom(this);
        option.lineWidth = c.frame;
        option.midLineWidth = 0;
        option.rect = rect();
        option.state |= QStyle::State_Raised;
        painter.fillRect(rect(), palette().color(QPalette::Button));
        style()->drawPrimitive(QStyle::PE_FrameWindow, &option, &painter, this);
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

private:
    Impl& m;
};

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
        painter.fillRect(rect(), palette().color(QPalette::Button));
        const QStyleOptionTitleBar o = option();
        style()->drawComplexControl(QStyle::CC_TitleBar, &o, &painter, this);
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
        c.title = titleBar->preferredHeight();
    }
    return c;
}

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

TControl* TForm::Impl::focusedControl() const
{
    for (const QWidget* w = QApplication::focusWidget(); w && w != client; w = w->parentWidget()) {
        if (auto* control = static_cast<TControl*>(w->property("vclControl").value<void*>()))
            return client->isAncestorOf(w) ? control : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      Left([this] { return m->left; },
           [this](const int& v) {
               m->left = v;
               m->positioned = true;
               m->place();
           }),
      Top([this] { return m->top; },
          [this](const int& v) {
              m->top = v;
              m->positioned = true;
              m->place();
          }),
      Width([this] {
          const int frames = m->window->isVisible()
                                 ? m->window->frameGeometry().width() - m->window->width()
                                 : 0;
          return m->window->width() + frames;
      }),
      Height([this] {
          const int frames = m->window->isVisible()
                                 ? m->window->frameGeometry().height() - m->window->height()
                                 : 0;
          return m->window->height() + frames;
      }),
      ClientWidth([this] { return m->clientWidth; },
                  [this](const int& v) {
                      m->clientWidth = std::max(0, v);
                      m->applySize();
                  }),
      ClientHeight([this] { return m->clientHeight; },
                   [this](const int& v) {
                       m->clientHeight = std::max(0, v);
                       m->applySize();
                   }),
      Caption([this] { return m->caption; },
              [this](const std::string& v) {
                  m->caption = v;
                  m->window->setWindowTitle(QString::fromStdString(v));
                  m->titleBar->update();
              }),
      Color([this] { return m->color; },
            [this](const TColor& v) {
                m->color = v;
                m->client->update();
            }),
      BorderStyle([this] { return m->borderStyle; },
                  [this](const TFormBorderStyle& v) {
                      if (v == m->borderStyle)
                          return;
                      m->borderStyle = v;
                      m->applyFrame();
                  }),
      BorderIcons([this] { return m->borderIcons; },
                  [this](const TBorderIcons& v) {
                      if (v == m->borderIcons)
                          return;
                      m->borderIcons = v;
                      m->applyFrame();
                  }),
      FormStyle([this] { return m->formStyle; },
                [this](const TFormStyle& v) {
                    if (v == m->formStyle)
                        return;
                    m->formStyle = v;
                    m->applyQtFlags();
                    vcl::x11::setStayOnTop(m->window, v == fsStayOnTop);
                }),
      Position([this] { return m->position; }, [this](const TPosition& v) { m->position = v; }),
      Visible([this] { return m->window->isVisible(); },
              [this](const bool& v) { v ? m->show() : m->hide(); }),
      Enabled([this] { return m->enabled; }, [this](const bool& v) { m->enabled = v; }),
      PopupMenu([this] { return m->popupMenu; }, [this](TPopupMenu* const& v) { m->popupMenu = v; }),
      ActiveControl(
          [this] {
              TControl* focused = m->window->isVisible() ? m->focusedControl() : nullptr;
              return focused ? focused : m->activeControl;
          },
          [this](TControl* const& v) {
              m->activeControl = v;
              if (v && m->window->isVisible())
                  v->SetFocus();
          }),
      Font([this] { return m->font; },
           [this](const TFont& v) {
               m->font = v;
               // On the client area only: the controls inherit it, the caption keeps
               // the desktop's font.
               m->client->setFont(vcl::toQFont(v));
               vcl::applyTextColor(m->client, v.Color);
           }),
      Icon([this] { return m->icon; },
           [this](const std::string& v) {
               m->icon = v;
               m->window->setWindowIcon(v.empty() ? QIcon() : QIcon(QString::fromStdString(v)));
           }),
      m(std::make_unique<Impl>(*this))
{
    m->client->setFont(vcl::toQFont(m->font));
}

TForm::~TForm()
{
    // The controls' widgets live in the window: they go first, while it exists.
    DestroyComponents();
}

void TForm::Show()
{
    m->show();
}

void TForm::Hide()
{
    m->hide();
}

QWidget* TForm::widget() const
{
    return m->client;
}

QWidget* TForm::window() const
{
    return m->window;
}

void TForm::DoCreate()
{
    vcl::fire(OnCreate, this);
}
