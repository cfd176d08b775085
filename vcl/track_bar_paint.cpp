#include "vcl/track_bar_paint.h"

#include "vcl/bevel_paint.h"
#include "vcl/qt_font.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The classic look at any size, but above all at the strip's 18 pixels: a thin
// sunken channel and a small raised rectangular thumb on the button face. Only a
// horizontal slider without ticks is drawn here; anything else is left to the
// desktop's style. The style also makes the left button page beside the thumb
// (never jump to the pointer), as the classic track bar does.
class TrackBarStyle : public QProxyStyle {
public:
    static constexpr int kThumbLength = 11;

    static TrackBarStyle* shared()
    {
        // One for all track bars, released with the application.
        static QPointer<TrackBarStyle> style;
        if (!style) {
            style = new TrackBarStyle;
            style->setParent(qApp);
        }
        return style;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_Slider_AbsoluteSetButtons:
            return Qt::NoButton;
        case SH_Slider_PageSetButtons:
            return Qt::LeftButton;
        case SH_Slider_StopMouseOverSlider:
            return true;   // a held button pages until the thumb reaches the pointer
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SliderLength && classic(option))
            return kThumbLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl part, const QWidget* widget) const override
    {
        if (control != CC_Slider || !classic(option))
            return QProxyStyle::subControlRect(control, option, part, widget);
        const auto* slider = static_cast<const QStyleOptionSlider*>(option);
        const QRect r = slider->rect;
        switch (part) {
        case SC_SliderHandle:
            return thumbRect(r, slider->minimum, slider->maximum, slider->sliderPosition, slider->upsideDown);
        case SC_SliderGroove:
            // All of it: a click anywhere beside the thumb pages towards the click.
            return r;
        default:
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override
    {
        if (control != CC_Slider || !classic(option)) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        const auto* slider = static_cast<const QStyleOptionSlider*>(option);
        const QColor face = vcl::toQColor(clBtnFace);
        const QColor shadow = vcl::toQColor(clBtnShadow);
        const QColor highlight = vcl::toQColor(clBtnHighlight);
        const QColor dark = vcl::darkEdge();
        const QColor& light = face;
        const QRect r = slider->rect;
        const QRect thumb = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        const bool enabled = widget ? vcl::ownEnabled(widget) : (slider->state & State_Enabled);

        // Drawn on the screen's own pixels: every edge as many device pixels
        // wide as the scale makes of one, and the thumb the same size wherever
        // it stands.
        p->save();
        const vcl::DevicePixels device = vcl::toDevicePixels(*p, r);
        const int e = device.unit;
        p->fillRect(device.rect, face);

        // The channel: four pixels high through the thumb's middle, sunken.
        const QRect channelPlace(r.x() + 2, thumb.center().y() - 1, std::max(0, r.width() - 4), 4);
        const QRect channel = onDevice(*p, channelPlace);
        vcl::drawBevel(*p, channel, shadow, highlight, e);
        vcl::drawBevel(*p, channel.adjusted(e, e, -e, -e), dark, light, e);

        // The thumb: raised like a button; dithered while held or disabled.
        const QPoint corner = onDevice(*p, thumb).topLeft();
        const QImage& look = thumbPicture(device.scale, r.height(),
                                          {face.rgba(), highlight.rgba(), dark.rgba(), light.rgba(), shadow.rgba()});
        const QRect thumbPixels(corner, look.size());
        p->drawImage(corner, look);
        const bool held = (slider->state & State_Sunken) && (slider->activeSubControls & SC_SliderHandle);
        if (held || !enabled)
            p->fillRect(thumbPixels.adjusted(2 * e, 2 * e, -2 * e, -2 * e), QBrush(highlight, Qt::Dense4Pattern));
        p->restore();

        // The dotted focus rectangle, once the keyboard has moved the focus.
        if ((slider->state & State_HasFocus) && (slider->state & State_KeyboardFocusChange)) {
            QPen pen(slider->palette.color(QPalette::Active, QPalette::WindowText), 1, Qt::DotLine);
            pen.setCosmetic(true);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

    // A horizontal slider without ticks: drawn here, every pixel of it.
    static bool classic(const QStyleOption* option)
    {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        return slider && classic(slider->orientation, slider->tickPosition);
    }

    static bool classic(Qt::Orientation orientation, QSlider::TickPosition ticks)
    {
        return orientation == Qt::Horizontal && ticks == QSlider::NoTicks;
    }

    // Where the classic thumb lies in a slider of rect `r` at `position`.
    static QRect thumbRect(const QRect& r, int min, int max, int position, bool upsideDown)
    {
        const int travel = std::max(0, r.width() - kThumbLength);
        const int x = sliderPositionFromValue(min, max, position, travel, upsideDown);
        const int thickness = thumbThickness(r.height());
        return {r.x() + x, r.y() + (r.height() - thickness) / 2, kThumbLength, thickness};
    }

private:
    static int thumbThickness(int height) { return std::clamp(height - 4, 6, 21); }

    // The thumb's picture, drawn again only when the scale, the slider's
    // height or a colour changes: playing repaints it ten times a second.
    using ThumbColours = std::array<QRgb, 5>;
    const QImage& thumbPicture(double scale, int height, const ThumbColours& colours) const
    {
        if (m_thumb.isNull() || m_thumbScale != scale || m_thumbHeight != height || m_thumbColours != colours) {
            m_thumb = vcl::canvasImage(vcl::pixels::sliderThumb(scale, height), colours);
            m_thumbScale = scale;
            m_thumbHeight = height;
            m_thumbColours = colours;
        }
        return m_thumb;
    }

    mutable QImage m_thumb;
    mutable double m_thumbScale = 0;
    mutable int m_thumbHeight = 0;
    mutable ThumbColours m_thumbColours{};

    // Where a rectangle of the slider's own pixels lies on the device pixels
    // that the painter now draws on (after vcl::toDevicePixels).
    static QRect onDevice(const QPainter& p, const QRect& r)
    {
        auto at = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
        const QTransform toDevice = p.worldTransform().inverted();
        const QPointF first = toDevice.map(QPointF(r.x(), r.y()));
        const QPointF last = toDevice.map(QPointF(r.x() + r.width(), r.y() + r.height()));
        return QRect(QPoint(at(first.x()), at(first.y())), QPoint(at(last.x()) - 1, at(last.y()) - 1));
    }
};

} // namespace

namespace vcl {

ClassicSlider::ClassicSlider() : QSlider(Qt::Horizontal)
{
    setStyle(TrackBarStyle::shared());
}

void ClassicSlider::showOrientation(Qt::Orientation orientation, bool inverted)
{
    catchUp();
    setOrientation(orientation);
    setInvertedAppearance(inverted);
    updateOpaque();
}

void ClassicSlider::showTicks(TickPosition ticks)
{
    catchUp();
    setTickPosition(ticks);
    updateOpaque();
}

void ClassicSlider::showRange(int min, int max, int position)
{
    const QSignalBlocker blocker(this);
    setRange(min, max);
    setValue(position);
    m_valueBehind = false;
}

void ClassicSlider::showPosition(int position)
{
    // A step that leaves the thumb on the pixels it was painted on is not
    // told to Qt at all: over a long file most of the program's steps are
    // smaller than a pixel, and the slider's own bookkeeping of a new value
    // costs more than the rest of the step. Qt's value catches up before
    // anything of Qt's reads it (any event for the slider, any other
    // setting); assistive technology, which reads the value itself, is
    // told every step.
    if (m_classic && !m_paintedThumb.isNull() && !isSliderDown() && !QAccessible::isActive()
        && classicThumbRect(position) == m_paintedThumb) {
        m_valueBehind = value() != position;
        return;
    }
    const QSignalBlocker blocker(this);
    m_settingPosition = true;
    setValue(position);
    m_settingPosition = false;
    m_valueBehind = false;
}

void ClassicSlider::sliderChange(SliderChange change)
{
    if (change != SliderValueChange || m_paintedThumb.isNull() || !m_classic) {
        QSlider::sliderChange(change);
        return;
    }
    // A new value that leaves the thumb on the pixels it was painted on leaves
    // the picture as it is: over a long file most steps of the position are
    // smaller than a pixel. The classic picture changes only where the thumb
    // was and where it now is.
    const QRect thumb = classicThumbRect(sliderPosition());
    if (thumb == m_paintedThumb)
        return;
    // The thumb keeps one size on the device pixels, so at a fractional scale
    // it may reach a pixel past its own rectangle: one more on each side.
    const qreal scale = devicePixelRatioF();
    const int m = scale == std::floor(scale) ? 0 : 1;
    const QRegion changed = QRegion(m_paintedThumb.adjusted(-m, -m, m, m)) + thumb.adjusted(-m, -m, m, m);
    // The program's steps are painted at once, in the tick that made them,
    // rather than in one more turn of the event loop for a posted request.
    if (m_settingPosition)
        repaint(changed);
    else
        update(changed);
}

void ClassicSlider::paintEvent(QPaintEvent* event)
{
    m_paintedThumb = m_classic ? classicThumbRect(sliderPosition()) : QRect();
    QSlider::paintEvent(event);
}

bool ClassicSlider::event(QEvent* event)
{
    catchUp();
    return QSlider::event(event);
}

// The classic thumb's place from the slider's own geometry, as the style
// puts it, without a style option: the pixel check runs for every value
// that playing sets, and a full option (palette, font, state) costs more
// than the rest of the step.
QRect ClassicSlider::classicThumbRect(int position) const
{
    // As the style option has it for a horizontal slider.
    const bool upsideDown = invertedAppearance() != (layoutDirection() == Qt::RightToLeft);
    return TrackBarStyle::thumbRect(rect(), minimum(), maximum(), position, upsideDown);
}

void ClassicSlider::catchUp()
{
    if (!m_valueBehind)
        return;
    m_valueBehind = false;
    const QSignalBlocker blocker(this);
    setValue(programPosition());
}

// The classic look fills the whole slider, so nothing behind it (the panel
// and its caption) needs painting first; the desktop's style may not.
void ClassicSlider::updateOpaque()
{
    m_classic = TrackBarStyle::classic(orientation(), tickPosition());
    setAttribute(Qt::WA_OpaquePaintEvent, m_classic);
}

} // namespace vcl
