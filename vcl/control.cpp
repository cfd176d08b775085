#include "vcl/control.h"

#include "vcl/form.h"
#include "vcl/qt_font.h"

#include <QVariant>
#include <QWidget>

TControl::TControl(TComponent* AOwner, QWidget* widget)
    : TComponent(AOwner),
      Left(vcl::stored(m_left, [this](int) { applyGeometry(); })),
      Top(vcl::stored(m_top, [this](int) { applyGeometry(); })),
      Width(vcl::stored(m_width, [this](int) { applyGeometry(); })),
      Height(vcl::stored(m_height, [this](int) { applyGeometry(); })),
      Visible(vcl::stored(m_visible, [this](bool v) { m_widget->setVisible(v); })),
      Enabled(vcl::stored(m_enabled, [this](bool v) { m_widget->setEnabled(v); })),
      Hint(vcl::stored(m_hint, [this](const std::string&) { applyHint(); })),
      ShowHint(vcl::stored(m_showHint, [this](bool) { applyHint(); })),
      ParentShowHint(vcl::stored(m_parentShowHint, [this](bool) { applyHint(); })),
      PopupMenu(vcl::stored(m_popupMenu, [](TPopupMenu*) {})),
      Font([this] { return m_parentFont && m_form ? m_form->Font.get() : m_font; },
           [this](const TFont& f) {
               m_font = f;
               m_parentFont = false;
               m_widget->setFont(vcl::toQFont(f));
               vcl::applyTextColor(m_widget, f.Color);
           }),
      m_form(dynamic_cast<TForm*>(AOwner)),
      m_widget(widget)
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
