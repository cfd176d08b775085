#pragma once

// Private to the layer: the program's pictures that the pixel rules draw
// (vcl/pixel_rules.h, vcl/program_icon.h), as images for the screen's scale.

#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QString>

namespace vcl {

// The picture that `path` names drawn for `scale`, on the device pixels it
// will cover with its top-left corner at `origin` (in device pixels, between
// two of them at a fractional scale): the strip picture and the program icon,
// when the path is one of the program's own resources. A null image for any
// other picture, and below 1×.
QImage ruledPicture(const QString& path, double scale, const QPointF& origin);

// The program icon at the sizes desktops ask a window's icon in, each drawn
// for its size; a null icon for any other picture.
QIcon ruledIcon(const QString& path);

} // namespace vcl
