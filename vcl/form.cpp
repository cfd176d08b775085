#include "vcl/form_impl.h"

#include "vcl/accessibility.h"
#include "vcl/control.h"
#include "vcl/dispatch.h"
#include "vcl/ruled_pictures.h"

#include <QIcon>
#include <QWidget>

#include <algorithm>

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      m(std::make_unique<Impl>(*this)),
      Left(this, m->left, &TForm::setLeft, vcl::everyAssignment),
      Top(this, m->top, &TForm::setTop, vcl::everyAssignment),
      Width(this, &TForm::outerWidth),
      Height(this, &TForm::outerHeight),
      ClientWidth(this, m->clientWidth, &TForm::setClientWidth),
      ClientHeight(this, m->clientHeight, &TForm::setClientHeight),
      Caption(this, m->caption, &TForm::setCaption),
      Color(this, m->color, &TForm::setColor),
      BorderStyle(this, m->borderStyle, &TForm::setBorderStyle),
      BorderIcons(this, m->borderIcons, &TForm::setBorderIcons),
      FormStyle(this, m->formStyle, &TForm::setFormStyle),
      Position(m->position),
      Visible(this, &TForm::visible, &TForm::setVisible),
      Enabled(this, m->enabled, &TForm::setEnabled),
      PopupMenu(m->popupMenu),
      ActiveControl(this, &TForm::activeControl, &TForm::setActiveControl),
      Font(this, m->font, &TForm::setFont),
      Icon(this, m->icon, &TForm::setIcon),
      AccessibleDescription(this, m->accessibleDescription, &TForm::setAccessibleDescription)
{
    m->applyFont();
}

TForm::~TForm()
{
    // The controls' widgets live in the window: they go first, while it exists.
    DestroyComponents();
}

// Setting Left or Top, even to the value it holds, means the program places the
// window: it is moved there now, and a window that the window manager placed
// until now is placed by Left and Top from then on.
void TForm::setLeft(int v)
{
    m->left = v;
    m->placeByProgram();
}

void TForm::setTop(int v)
{
    m->top = v;
    m->placeByProgram();
}

int TForm::outerWidth() const
{
    return m->outerWidth();
}

int TForm::outerHeight() const
{
    return m->outerHeight();
}

void TForm::setClientWidth(int v)
{
    m->clientWidth = std::max(0, v);
    m->applySize();
}

void TForm::setClientHeight(int v)
{
    m->clientHeight = std::max(0, v);
    m->applySize();
}

void TForm::setCaption(const std::string& v)
{
    m->caption = v;
    m->window->setWindowTitle(QString::fromStdString(v));
    m->titleBar->update();
}

void TForm::setColor(TColor v)
{
    m->color = v;
    m->client->update();
}

void TForm::setBorderStyle(TFormBorderStyle v)
{
    m->borderStyle = v;
    m->applyFrame();
}

void TForm::setBorderIcons(const TBorderIcons& v)
{
    m->borderIcons = v;
    m->applyFrame();
}

void TForm::setFormStyle(TFormStyle v)
{
    m->formStyle = v;
    m->applyStayOnTop();
}

bool TForm::visible() const
{
    return m->window->isVisible();
}

void TForm::setVisible(bool v)
{
    v ? m->show() : m->hide();
}

// The control that has the focus while the window shows, or that gets it back
// when the window is active again; else the one that gets it when the window
// next shows or takes input again.
TControl* TForm::activeControl() const
{
    TControl* focused = m->window->isVisible() ? m->focusedControl() : nullptr;
    return focused ? focused : m->activeControl;
}

void TForm::setActiveControl(TControl* v)
{
    m->activeControl = v;
    if (v && m->window->isVisible())
        v->SetFocus();
}

// The controls are disabled with the client area, so that assistive technology
// reads them as disabled; they keep their looks (they draw by their own state)
// and their own Enabled. Qt takes the focus from a control that it disables: the
// form keeps it and gives it back.
void TForm::setEnabled(bool v)
{
    if (v == m->enabled)
        return;
    if (!v) {
        if (TControl* focused = m->window->isVisible() ? m->focusedControl() : nullptr)
            m->activeControl = focused;
    }
    m->enabled = v;
    {
        const vcl::ProgramFocusMove move;
        m->client->setEnabled(v);
    }
    if (v)
        m->restoreFocus();
}

void TForm::setAccessibleDescription(const std::string& v)
{
    if (v == m->accessibleDescription)
        return;
    m->accessibleDescription = v;
    m->window->setAccessibleDescription(QString::fromStdString(v));
}

void TForm::setFont(const TFont& v)
{
    m->font = v;
    m->applyFont();
}

void TForm::setIcon(const std::string& v)
{
    m->icon = v;
    // Reading the picture loads the toolkit's icon reader, which a program
    // started with a file would pay for before its sound starts; a window that
    // has not shown yet reads it as it shows.
    m->iconPending = true;
    if (m->window->isVisible())
        m->applyIcon();
}

void TForm::Impl::applyIcon()
{
    if (!iconPending)
        return;
    iconPending = false;
    // The program's own icon is drawn for each size a desktop asks for.
    const QString path = QString::fromStdString(icon);
    QIcon ruled = vcl::ruledIcon(path);
    window->setWindowIcon(icon.empty() ? QIcon() : !ruled.isNull() ? ruled : QIcon(path));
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
