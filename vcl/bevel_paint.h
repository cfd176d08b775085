#pragma once

// Private to the layer: the edges of the classic three-dimensional look, and
// painting on the device pixels of the screen at whatever scale it has.

#include "vcl/pixel_rules.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <span>

namespace vcl {

// One edge around `r`, `width` pixels wide: `topLeft` along the top and left,
// `bottomRight` along the bottom and right, which also take the top-right and
// bottom-left corners.
inline void drawBevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
                      int width = 1)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const int w = std::min({width, r.width(), r.height()});
    p.fillRect(r.left(), r.top(), r.width() - w, w, topLeft);
    p.fillRect(r.left(), r.top(), w, r.height() - w, topLeft);
    p.fillRect(r.left(), r.bottom() - w + 1, r.width(), w, bottomRight);
    p.fillRect(r.right() - w + 1, r.top(), w, r.height(), bottomRight);
}

// A control's place on the device pixels of the window it paints into.
struct DevicePixels {
    QRect rect;     // the control's rectangle, each edge on the nearest device pixel edge
    double scale;   // device pixels per pixel of the design
    int unit;       // the device pixels of one designed pixel: every edge's width
};

// Switches `p` from the control's own coordinates to the device pixels of the
// window, and gives the place of `r` there. At a fractional scale a control's
// origin falls between device pixels; each edge is put on the nearest device
// pixel edge by one rule (halves up), so controls that touch in the design
// share their edge on the screen too, whatever the scale. Drawn there, a shape
// is never stretched: what the scale gives is a whole number of pixels.
inline DevicePixels toDevicePixels(QPainter& p, const QRect& r)
{
    const QTransform device = p.deviceTransform();
    const double scale = std::max(1e-6, device.m11());
    auto at = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    const QPointF topLeft = device.map(QPointF(r.x(), r.y()));
    const QPointF bottomRight = device.map(QPointF(r.x() + r.width(), r.y() + r.height()));
    p.setWorldTransform(device.inverted() * p.worldTransform());
    const QPoint first(at(topLeft.x()), at(topLeft.y()));
    return {QRect(first, QPoint(at(bottomRight.x()) - 1, at(bottomRight.y()) - 1)), scale,
            pixels::unit(scale)};
}

// A picture of the pixel rules in the colours given for its colour numbers.
inline QImage canvasImage(const pixels::Canvas& canvas, std::span<const QRgb> colours)
{
    QImage image(canvas.width(), canvas.height(), QImage::Format_ARGB32);
    for (int r = 0; r < canvas.height(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < canvas.width(); ++c) {
            const std::size_t colour = canvas.at(c, r);
            line[c] = colour < colours.size() ? colours[colour] : qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

// The two edge colours of the classic look that have no name of their own: the
// outermost dark edge is black, and the inner light edge is the face colour
// itself, as in the classic standard scheme. (Desktop palettes put their "light"
// roles elsewhere, which gives a raised face a grey seam.)
inline QColor darkEdge()
{
    return QColor(Qt::black);
}

// Whether the control itself is enabled. A disabled form keeps its controls'
// looks (only input stops), so drawing asks the control, not its ancestors.
inline bool ownEnabled(const QWidget* widget)
{
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace vcl
