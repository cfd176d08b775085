#include "vcl/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <functional>
#include <utility>

namespace {

// Plain text at the top-left, no margins: the control's size is exactly the
// text's, and follows the font when the form's font (or its own) changes.
class LabelWidget : public QLabel {
public:
    LabelWidget()
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setMargin(0);
        setIndent(0);
        setContentsMargins(0, 0, 0, 0);
    }

    std::function<void()> fontChanged;

    QSize textSize() const
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()), metrics.height()};
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange && fontChanged)
            fontChanged();
    }
};

LabelWidget* label(const TLabel* control)
{
    return static_cast<LabelWidget*>(control->widget());
}

} // namespace

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner, new LabelWidget),
      Caption(this, m_caption, &TLabel::setCaption)
{
    label(this)->fontChanged = [this] { fitToText(); };
    fitToText();
}

void TLabel::setCaption(const std::string& v)
{
    m_caption = v;
    label(this)->setText(QString::fromStdString(v));
    fitToText();
}

void TLabel::fitToText()
{
    const QSize size = label(this)->textSize();
    Width = size.width();
    Height = size.height();
}
