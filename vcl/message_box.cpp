#include "vcl/message_box.h"

#include "vcl/application.h"
#include "vcl/dispatch.h"
#include "vcl/modal_box.h"
#include "vcl/window_centring.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

namespace vcl {
namespace {

// Qt answers a close request to a message box as if its escape button had been
// pressed; the close box must give its own result, so this box notes whether it
// was closed without any button.
class ModalBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    void watch(QAbstractButton* button)
    {
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { m_buttonPressed = true; });
    }

    bool closedByCloseBox() const { return m_closedByCloseBox; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!m_buttonPressed)
            m_closedByCloseBox = true;
        QMessageBox::closeEvent(event);
    }

    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        m_centring.shown(*this);
    }

    bool event(QEvent* event) override
    {
        m_centring.seen(*this, event->type());
        return QMessageBox::event(event);
    }

private:
    bool m_buttonPressed = false;
    bool m_closedByCloseBox = false;
    WindowCentring m_centring;
};

QMessageBox::Icon toQtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Critical:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TModalResult showModalBox(const std::string& caption, const std::string& text, BoxIcon icon,
                          bool withCancel)
{
    const QString title = QString::fromStdString(caption);
    const QString message = QString::fromStdString(text);

    // No parent: centred on the screen rather than over some window.
    ModalBox box;
    box.setWindowTitle(title);
    // File names and device messages are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setIcon(toQtIcon(icon));
    box.setWindowModality(Qt::ApplicationModal);
    // The text is read from the box's label, once: no description repeats it.
    box.setAccessibleName(title);

    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setAccessibleName(QStringLiteral("OK"));
    box.watch(ok);
    box.setDefaultButton(ok);
    QPushButton* cancel = nullptr;
    if (withCancel) {
        cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setAccessibleName(QStringLiteral("Cancel"));
        box.watch(cancel);
        box.setEscapeButton(cancel);
    } else {
        box.setEscapeButton(ok);
    }

    // The desktop hears of what the handler changed before the box holds it up.
    runHandlerWatchers();
    box.exec();
    if (box.closedByCloseBox())
        return mrCancel;
    return cancel && box.clickedButton() == cancel ? mrCancel : mrOk;
}

} // namespace vcl

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int /*HelpCtx*/)
{
    std::string caption;
    vcl::BoxIcon icon = vcl::BoxIcon::None;
    switch (DlgType) {
    case mtWarning:
        caption = "Warning";
        icon = vcl::BoxIcon::Warning;
        break;
    case mtError:
        caption = "Error";
        icon = vcl::BoxIcon::Critical;
        break;
    case mtInformation:
        caption = "Information";
        icon = vcl::BoxIcon::Information;
        break;
    case mtConfirmation:
        caption = "Confirmation";
        icon = vcl::BoxIcon::Question;
        break;
    case mtCustom:
        caption = Application ? Application->Title.get() : std::string();
        break;
    }
    // The program asks only for OK (and the layer's results know only OK and
    // Cancel), so OK is always there and Cancel is added when asked for.
    return vcl::showModalBox(caption, Msg, icon, Buttons.count(mbCancel) > 0);
}
