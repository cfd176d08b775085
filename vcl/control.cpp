#include "vcl/control.h"

#include "vcl/accessibility.h"
#include "vcl/form.h"
#include "vcl/qt_font.h"

#include <QVariant>
#include <QWidget>

TControl::TControl(TComponent* AOwner, QWidget* widget)
    : TComponent(AOwner),
      m_form(dynamic_cast<TForm*>(AOwner)),
      m_widget(widget),
      Left(this, m_left, &TControl::setLeft),
      Top(this, m_top, &TControl::setTop),
      Width(this, m_width, &TControl::setWidth),
      Height(this, m_height, &TControl::setHeight),
      Visible(this, m_visible, &TControl::setVisible),
      Enabled(this, m_enabled, &TControl::setEnabled),
      Hint(this, m_hint, &TControl::setHint),
      ShowHint(this, m_showHint, &TControl::setShowHint),
      ParentShowHint(this, m_parentShowHint, &TControl::setParentShowHint),
      PopupMenu(this, m_popupMenu, &TControl::setPopupMenu),
      Font(this, &TControl::font, &TControl::setFont)
{
    if (m_form)
        m_widget->setParent(m_form->widget());
    // Lets the layer find the control behind a widget (right-clicks, tests).
    m_widget->setProperty("vclControl", QVariant::fromValue(static_cast<void*>(this)));
    m_left = m_widget->x();
    m_top = m_widget->y();
    m_width = m_widget->width();
    m_height = m_widget->height();
    // Visible by default: shown together with its form.
    if (m_form)
        m_widget->show();
}

TControl::~TControl()
{
    delete m_widget;
}

void TControl::setLeft(int v)
{
    m_left = v;
    applyGeometry();
}

void TControl::setTop(int v)
{
    m_top = v;
    applyGeometry();
}

void TControl::setWidth(int v)
{
    m_width = v;
    applyGeometry();
}

void TControl::setHeight(int v)
{
    m_height = v;
    applyGeometry();
}

// Qt hands the focus of a control that it hides or disables to the next one:
// that is the program's move, not the user's.
void TControl::setVisible(bool v)
{
    m_visible = v;
    const vcl::ProgramFocusMove move;
    m_widget->setVisible(v);
}

void TControl::setEnabled(bool v)
{
    m_enabled = v;
    const vcl::ProgramFocusMove move;
    m_widget->setEnabled(v);
}

void TControl::setHint(const std::string& v)
{
    m_hint = v;
    applyHint();
}

void TControl::setShowHint(bool v)
{
    m_showHint = v;
    applyHint();
}

void TControl::setParentShowHint(bool v)
{
    m_parentShowHint = v;
    applyHint();
}

void TControl::setPopupMenu(TPopupMenu* v)
{
    m_popupMenu = v;
}

// The form's font until the control is given one of its own.
TFont TControl::font() const
{
    return m_parentFont && m_form ? m_form->Font.get() : m_font;
}

// Every assignment gives the control a font of its own, the form's included:
// it then keeps it when the form's changes.
void TControl::setFont(const TFont& v)
{
    m_font = v;
    m_parentFont = false;
    m_widget->setFont(vcl::toQFont(v));
    vcl::applyTextColor(m_widget, v.Color);
}

void TControl::applyGeometry()
{
    m_widget->setGeometry(m_left, m_top, m_width, m_height);
}

void TControl::applyHint()
{
    // A hint shows only when the control shows hints and has a text; an empty
    // text shows no tooltip at all.
    const bool show = m_showHint && !m_hint.empty();
    const QString text = show ? QString::fromStdString(m_hint) : QString();
    // A hint is shown as written: Qt would take a text that looks like markup
    // (a file named "<b>x.wav") as rich text, so it goes as an escaped paragraph
    // that keeps its spaces and line breaks and is never wrapped (a path would
    // be, at each slash). Assistive technology reads the text itself.
    const QString shown = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
    m_widget->setToolTip(show ? shown : QString());
    m_widget->setAccessibleDescription(text);
}

void TControl::SendToBack()
{
    m_widget->lower();
}

void TControl::BringToFront()
{
    m_widget->raise();
}

void TControl::SetFocus()
{
    m_widget->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const
{
    return m_widget->hasFocus();
}

TPopupMenu* TControl::effectivePopupMenu() const
{
    if (m_popupMenu)
        return m_popupMenu;
    return m_form ? m_form->PopupMenu.get() : nullptr;
}
