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
      Text(vcl::stored(m_text,
                       [this](const std::string& v) { lineEdit(this)->setText(QString::fromStdString(v)); })),
      // Read-only keeps selecting and copying, by keyboard and mouse, and the
      // box's own menu with Copy and Select All; only changes are refused.
      ReadOnly(vcl::stored(m_readOnly, [this](bool v) { lineEdit(this)->setReadOnly(v); }))
{
    // The component keeps the text the user typed, so reading Text never asks Qt.
    QObject::connect(lineEdit(this), &QLineEdit::textChanged, lineEdit(this),
                     [this](const QString& text) { m_text = text.toStdString(); });
}
