#include "vcl/edit.h"

#include <QLineEdit>

namespace {

QLineEdit* lineEdit(const TEdit* control)
{
    return static_cast<QLineEdit*>(control->widget());
}

QLineEdit* makeLineEdit()
{
    auto* edit = new QLineEdit;
    edit->resize(121, 24);
    return edit;
}

} // namespace

TEdit::TEdit(TComponent* AOwner)
    : TControl(AOwner, makeLineEdit()),
      Text(this, m_text, &TEdit::setText),
      ReadOnly(this, m_readOnly, &TEdit::setReadOnly),
      AccessibleName(this, m_accessibleName, &TEdit::setAccessibleName)
{
    // The component keeps the text the user typed, so reading Text never asks Qt.
    QObject::connect(lineEdit(this), &QLineEdit::textChanged, lineEdit(this),
                     [this](const QString& text) { m_text = text.toStdString(); });
}

void TEdit::setText(const std::string& v)
{
    m_text = v;
    lineEdit(this)->setText(QString::fromStdString(v));
}

// Read-only keeps selecting and copying, by keyboard and mouse, and the box's
// own menu with Copy and Select All; only changes are refused.
void TEdit::setReadOnly(bool v)
{
    m_readOnly = v;
    lineEdit(this)->setReadOnly(v);
}

void TEdit::setAccessibleName(const std::string& v)
{
    m_accessibleName = v;
    lineEdit(this)->setAccessibleName(QString::fromStdString(v));
}
