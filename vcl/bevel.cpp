#include "vcl/bevel.h"

#include "vcl/bevel_paint.h"
#include "vcl/qt_font.h"

#include <QPainter>
#include <QWidget>

namespace {

// Only the edges are drawn: the bevel frames what lies beneath it, and clicks go
// through to that.
class BevelWidget : public QWidget {
public:
    BevelWidget()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(50, 50);
    }

    void setLook(TBevelShape shape, TBevelStyle style)
    {
        m_shape = shape;
        m_style = style;
        // Only queues a repaint, so setting shape and style in one handler normally paints once.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor shadow = vcl::toQColor(clBtnShadow);
        const QColor highlight = vcl::toQColor(clBtnHighlight);
        const bool lowered = m_style == bsLowered;
        const QColor& first = lowered ? shadow : highlight;
        const QColor& second = lowered ? highlight : shadow;
        // On the screen's own pixels, each line as wide as the scale makes of one.
        const vcl::DevicePixels device = vcl::toDevicePixels(p, rect());
        const QRect r = device.rect;
        const int e = device.unit;
        if (m_shape == bsBox) {
            vcl::drawBevel(p, r, first, second, e);
            return;
        }
        // A frame is an etched line: two rectangles one line apart.
        const QRect outer = r.adjusted(0, 0, -e, -e);
        const QRect inner = r.adjusted(e, e, 0, 0);
        drawOutline(p, inner, second, e);
        drawOutline(p, outer, first, e);
    }

    static void drawOutline(QPainter& p, const QRect& r, const QColor& colour, int e)
    {
        vcl::drawBevel(p, r, colour, colour, e);
    }

private:
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;
};

BevelWidget* bevel(const TBevel* control)
{
    // The cast holds because the constructor gives every TBevel a BevelWidget.
    return static_cast<BevelWidget*>(control->widget());
}

} // namespace

TBevel::TBevel(TComponent* AOwner)
    : TControl(AOwner, new BevelWidget),
      Shape(this, m_shape, &TBevel::setShape),
      Style(this, m_style, &TBevel::setStyle)
{
}

void TBevel::setShape(TBevelShape v)
{
    m_shape = v;
    bevel(this)->setLook(m_shape, m_style);
}

void TBevel::setStyle(TBevelStyle v)
{
    m_style = v;
    bevel(this)->setLook(m_shape, m_style);
}
