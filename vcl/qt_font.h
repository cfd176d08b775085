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

// The contrast ratio of two colours as readability guidelines define it, from
// 1 (the same luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast at which text counts as readable.
constexpr double kReadableContrast = 4.5;
// A colour a form fixes for text, where it reads on the background; else the
// theme's own text colour for that background. Under a light theme a fixed
// black stays black; under a dark one it would vanish.
QColor readableText(const QColor& designed, const QColor& background, const QColor& themeText);

// Gives the widget's text (as a label, a button and an edit box draw it) the
// colour, each kept readable on the background the theme gives it there, and
// again whenever the application's palette changes.
void applyTextColor(QWidget* widget, TColor color);

} // namespace vcl
