#pragma once

// Private to the layer: the one-pixel edges of the classic three-dimensional look.

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QWidget>

namespace vcl {

// One edge around `r`, one pixel wide: `topLeft` along the top and left, `bottomRight`
// along the bottom and right, which also take the top-right and bottom-left corners.
inline void drawBevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p.fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
    p.fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
    p.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    p.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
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
