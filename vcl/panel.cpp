/*
 * Paints a raised panel and keeps its caption in two places: the control's std::string, which the
 * property is bound to, and the widget's QString, which painting reads.
 */
#include "vcl/panel.h"

#include "vcl/bevel_paint.h"
#include "vcl/qt_font.h"

#include <QPainter>
#include <QWidget>

namespace {

// The face in the button colour, one raised edge, and the caption in the middle.
class PanelWidget : public QWidget {
public:
    PanelWidget() { resize(185, 41); }

    void setCaption(const QString& caption)
    {
        m_caption = caption;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        // The face and its edge on the screen's own pixels.
        p.save();
        const vcl::DevicePixels device = vcl::toDevicePixels(p, r);
        p.fillRect(device.rect, vcl::toQColor(clBtnFace));
        vcl::drawBevel(p, device.rect, vcl::toQColor(clBtnHighlight), vcl::toQColor(clBtnShadow), device.unit);
        // Back to the painter state from before the device-pixel step, since the caption is laid
        // out in r's logical coordinates.
        p.restore();
        if (m_caption.isEmpty())
            return;
        // The Active group is named outright, so the caption keeps its colour when the window
        // loses focus.
        p.setPen(vcl::ownEnabled(this) ? palette().color(QPalette::Active, QPalette::WindowText)
                                       : vcl::toQColor(clBtnShadow));
        p.drawText(r.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }

private:
    QString m_caption;
};

} // namespace

TPanel::TPanel(TComponent* AOwner)
    : TControl(AOwner, new PanelWidget),
      Caption(this, m_caption, &TPanel::setCaption)
{
}

void TPanel::setCaption(const std::string& v)
{
    m_caption = v;
    // The cast relies on the constructor having handed TControl a PanelWidget.
    static_cast<PanelWidget*>(widget())->setCaption(QString::fromStdString(v));
}
