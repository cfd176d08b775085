#pragma once

// The program icon, described as geometry on a 32 × 32 grid so that it can be
// drawn at any size: a teal disc crossed by thin black lines slanting down to
// the right, and over it a large black pair of beamed eighth notes with grey
// highlights along the beam and the stems.

#include "picture_files.h"

#include <optional>

namespace pictures {

// The colour of the icon at a point of the 32 × 32 grid ((0, 0) is the top-left
// corner of the top-left pixel), or nothing outside the disc.
// `pixelSize` is the size of one output pixel in grid units: the thin lines stay
// one output pixel wide at every size.
std::optional<Vga> programIconAt(double x, double y, double pixelSize);

} // namespace pictures
