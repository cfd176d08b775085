#include "vcl/program_icon.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vcl::pixels {
namespace {

// All lengths are in units of the 32 × 32 icon; (0, 0) is the top-left corner
// of its top-left pixel.
constexpr double kGrid = 32.0;

// The disc: about 30 pixels across, centred.
constexpr double kCentreX = 16.0;
constexpr double kCentreY = 16.0;
constexpr double kRadius = 15.0;

// The thin lines: y = kCentreY + offset + kLineSlope · (x − kCentreX). They stop
// short of the notes, leaving a little teal around them, so that the notes stand
// out instead of running into the lines.
constexpr double kLineSlope = 0.45;
constexpr double kLineOffsets[] = {-13.0, -6.5, 0.0, 6.5, 13.0};
constexpr double kClearance = 1.0;

// A note head: an ellipse tilted up to the right, as printed heads are.
struct Head {
    double x;
    double y;
};
constexpr double kHeadRadiusLong = 4.6;
constexpr double kHeadRadiusShort = 3.2;
constexpr double kHeadTilt = -30.0 * std::numbers::pi / 180.0;
constexpr Head kLeftHead{9.8, 24.2};   // lower left
constexpr Head kRightHead{19.8, 19.2}; // near the centre

// The stems rise from the right-hand side of each head to the beam.
constexpr double kStemWidth = 3.0;
constexpr double kLeftStem = 11.5; // left edge
constexpr double kRightStem = 21.5;

// The beam joins the tops of the stems, rising a little to the right.
constexpr double kBeamLeft = kLeftStem;
constexpr double kBeamRight = kRightStem + kStemWidth;
constexpr double kBeamTopLeft = 5.0;
constexpr double kBeamTopRight = 5.0;
constexpr double kBeamThickness = 5.0;

double beamTop(double x)
{
    return kBeamTopLeft + (kBeamTopRight - kBeamTopLeft) * (x - kBeamLeft) / (kBeamRight - kBeamLeft);
}

bool inHead(const Head& head, double x, double y)
{
    const double dx = x - head.x;
    const double dy = y - head.y;
    const double along = dx * std::cos(kHeadTilt) + dy * std::sin(kHeadTilt);
    const double across = -dx * std::sin(kHeadTilt) + dy * std::cos(kHeadTilt);
    const double u = along / kHeadRadiusLong;
    const double v = across / kHeadRadiusShort;
    return u * u + v * v <= 1.0;
}

bool inBeam(double x, double y)
{
    return x >= kBeamLeft && x < kBeamRight && y >= beamTop(x) && y < beamTop(x) + kBeamThickness;
}

bool inStem(double left, const Head& head, double x, double y)
{
    return x >= left && x < left + kStemWidth && y >= beamTop(x) && y < head.y;
}

bool inNotes(double x, double y)
{
    return inBeam(x, y) || inStem(kLeftStem, kLeftHead, x, y) || inStem(kRightStem, kRightHead, x, y)
           || inHead(kLeftHead, x, y) || inHead(kRightHead, x, y);
}

// The highlights: a grey streak one unit inside the top edge of the beam, and
// one down the middle of each stem, as if light fell from above.
bool inHighlight(double x, double y)
{
    if (x >= kBeamLeft + 1.0 && x < kBeamRight - 1.0 && y >= beamTop(x) + 1.0 && y < beamTop(x) + 2.0)
        return true;
    const std::pair<double, Head> stems[] = {{kLeftStem, kLeftHead}, {kRightStem, kRightHead}};
    for (const auto& [left, head] : stems)
        if (x >= left + 1.0 && x < left + 2.0 && y >= beamTop(x) + 3.0 && y < head.y - 2.0)
            return true;
    return false;
}

bool nearNotes(double x, double y)
{
    constexpr double kDiagonal = kClearance * std::numbers::sqrt2 / 2.0;
    constexpr double kAround[][2] = {{kClearance, 0}, {-kClearance, 0}, {0, kClearance}, {0, -kClearance},
                                     {kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal},
                                     {-kDiagonal, kDiagonal}, {-kDiagonal, -kDiagonal}};
    for (const auto& d : kAround)
        if (inNotes(x + d[0], y + d[1]))
            return true;
    return false;
}

bool onLine(double x, double y, double thickness)
{
    for (double offset : kLineOffsets) {
        const double lineY = kCentreY + offset + kLineSlope * (x - kCentreX);
        if (std::abs(y - lineY) < thickness / 2.0)
            return !nearNotes(x, y);
    }
    return false;
}

IconPart partAt(double x, double y, double lineThickness)
{
    const double dx = x - kCentreX;
    const double dy = y - kCentreY;
    if (dx * dx + dy * dy > kRadius * kRadius)
        return IconPart::Outside;
    if (inHighlight(x, y))
        return IconPart::Highlight;
    if (inNotes(x, y))
        return IconPart::Note;
    if (onLine(x, y, lineThickness))
        return IconPart::Line;
    return IconPart::Disc;
}

// Turns every group of touching line cells smaller than `minimum` back into disc.
void removeSpecks(std::vector<IconPart>& cells, int size, std::size_t minimum)
{
    std::vector<bool> seen(cells.size(), false);
    for (std::size_t start = 0; start < cells.size(); ++start) {
        if (seen[start] || cells[start] != IconPart::Line)
            continue;
        std::vector<std::size_t> group{start};
        seen[start] = true;
        for (std::size_t next = 0; next < group.size(); ++next) {
            const int column = static_cast<int>(group[next] % static_cast<std::size_t>(size));
            const int row = static_cast<int>(group[next] / static_cast<std::size_t>(size));
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int c = column + dc;
                    const int r = row + dr;
                    if (c < 0 || c >= size || r < 0 || r >= size)
                        continue;
                    const auto i = static_cast<std::size_t>(r * size + c);
                    if (!seen[i] && cells[i] == IconPart::Line) {
                        seen[i] = true;
                        group.push_back(i);
                    }
                }
            }
        }
        if (group.size() < minimum)
            for (std::size_t i : group)
                cells[i] = IconPart::Disc;
    }
}

} // namespace

std::vector<IconPart> drawProgramIcon(int size, int lineWidth)
{
    const double cell = kGrid / size;
    std::vector<IconPart> cells(static_cast<std::size_t>(size * size));
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            cells[static_cast<std::size_t>(r * size + c)] = partAt((c + 0.5) * cell, (r + 0.5) * cell, lineWidth * cell);
    // A piece of line shorter than about three of its own widths reads as dirt.
    removeSpecks(cells, size, static_cast<std::size_t>(3 * lineWidth * lineWidth));
    return cells;
}

} // namespace vcl::pixels
