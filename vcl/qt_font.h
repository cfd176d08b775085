#pragma once

// Private to the layer: how its fonts and colours become Qt's.

#include "vcl/graphics.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace vcl {

QFont toQFont(const TFont& font);
// A named system colour resolves through the application's palette.
QColor toQColor(TColor color);
void applyTextColor(QWidget* widget, TColor color);

} // namespace vcl
