#pragma once

// The program icon, described as geometry on a 32 × 32 grid so that it can be
// drawn at any size: a teal disc crossed by thin black lines slanting down to
// the right, and over it a large black pair of beamed eighth notes with grey
// highlights along the beam and the stems. Free of Qt, like the other pixel
// rules: the build's picture generator draws the icon files with it, and the
// program draws the icon for the screen's scale.

#include <cstdint>
#include <vector>

namespace vcl::pixels {

// What lies under a point of the icon.
enum class IconPart : std::uint8_t { Outside, Disc, Line, Note, Highlight };

// The icon on a square grid of `size` × `size` cells, top row first, each cell
// taking the part under its centre. The thin lines are `lineWidth` cells thick
// whatever the size, and a stretch of line cut so short by the notes that it
// would only be a speck is left out.
std::vector<IconPart> drawProgramIcon(int size, int lineWidth);

} // namespace vcl::pixels
