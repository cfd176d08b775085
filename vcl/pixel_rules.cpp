#include "vcl/pixel_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vcl::pixels {

int unit(double scale)
{
    // The nearest whole number, halves down: at 1.5× a line is drawn thinner
    // rather than bolder, so the small glyphs keep their open spaces.
    return std::max(1, static_cast<int>(std::ceil(scale - 0.5)));
}

int edge(double logical, double scale)
{
    return static_cast<int>(std::floor(logical * scale + 0.5));
}

Canvas::Canvas(int width, int height, std::uint8_t fill)
    : m_width(width), m_height(height),
      m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill)
{
}

std::uint8_t Canvas::at(int column, int row) const
{
    if (column < 0 || column >= m_width || row < 0 || row >= m_height)
        throw std::out_of_range("pixel outside the picture");
    return m_pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width)
                    + static_cast<std::size_t>(column)];
}

void Canvas::fill(int left, int top, int width, int height, std::uint8_t colour)
{
    if (width <= 0 || height <= 0)
        return;
    if (left < 0 || top < 0 || left + width > m_width || top + height > m_height)
        throw std::out_of_range("shape outside the picture");
    for (int r = top; r < top + height; ++r)
        std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(r) * m_width + left, width, colour);
}

namespace {

// The ink of a glyph before it is coloured for the enabled or disabled image.
enum class Ink { Dark, Title, Silver };

// Shapes are placed by their designed centre: the left (top) edge is the
// centre on the device grid minus half the shape, so a shape keeps its place
// whatever size the rules give it, and at 1× and 2× lands on its designed pixels.
int placed(double designedCentre, int deviceSize, double scale)
{
    return static_cast<int>(std::floor(designedCentre * scale - deviceSize / 2.0 + 0.5));
}

class GlyphPainter {
public:
    GlyphPainter(Canvas& canvas, int left, int top, bool disabled)
        : m_canvas(canvas), m_left(left), m_top(top), m_disabled(disabled)
    {
    }

    void fill(int left, int top, int width, int height, Ink ink = Ink::Dark)
    {
        std::uint8_t colour = kGlyphSilver;
        if (ink == Ink::Dark)
            colour = m_disabled ? kGlyphGrey : kGlyphBlack;
        else if (ink == Ink::Title)
            colour = m_disabled ? kGlyphTeal : kGlyphBlue;
        m_canvas.fill(m_left + left, m_top + top, width, height, colour);
    }

private:
    Canvas& m_canvas;
    int m_left;
    int m_top;
    bool m_disabled;
};

// A triangle on its axis, in steps `w` wide that lose `w` pixels at each end,
// down to a tip of 1 to `w` pixels: steps of the stroke's width keep the slope
// of the design, every step is centred on the axis, and the tip stays a point.
// Of the heights that end in such a tip, the one nearest the design's 7 pixels
// scaled (the taller of two as near).
struct Triangle {
    int height;
    int steps;
};

Triangle triangle(double scale, int w)
{
    const double wanted = 7 * scale;
    Triangle best{1, 1};
    for (int steps = 1; 2 * w * (steps - 1) <= wanted + 2 * w; ++steps)
        for (int tip = 1; tip <= w; ++tip) {
            const int height = 2 * w * (steps - 1) + tip;
            if (std::abs(height - wanted) <= std::abs(best.height - wanted))
                best = {height, steps};
        }
    return best;
}

void drawTriangle(GlyphPainter& g, int left, int top, const Triangle& t, int w, bool pointsLeft)
{
    for (int i = 0; i < t.steps; ++i) {
        const int step = pointsLeft ? t.steps - 1 - i : i;
        g.fill(left + i * w, top + step * w, w, t.height - 2 * step * w);
    }
}

void drawOutline(GlyphPainter& g, int left, int top, int width, int height, int w)
{
    g.fill(left, top, width, w);
    g.fill(left, top + height - w, width, w);
    g.fill(left, top, w, height);
    g.fill(left + width - w, top, w, height);
}

// A window, with a title bar or without: the frame, and three silver panes
// divided by black; the title band has silver ends, black ticks and blue.
void drawWindow(GlyphPainter& g, double scale, int w, bool withTitle)
{
    const int pane = std::max(1, edge((10 * scale - 4 * w) / 3.0, 1));
    const int width = 4 * w + 3 * pane;
    const int title = withTitle ? std::max(1, edge(2, scale)) : 0;
    const int body = std::max(1, edge(withTitle ? 4 : 3, scale));
    const int height = withTitle ? 3 * w + title + body : 2 * w + body;
    const int left = placed(6.0, width, scale);
    const int top = placed(6.5, height, scale);
    drawOutline(g, left, top, width, height, w);
    int bodyTop = top + w;
    if (withTitle) {
        const int silver = std::max(1, edge(pane / 2.0, 1));
        const int blue = 3 * pane - 2 * silver;
        int x = left + w;
        g.fill(x, bodyTop, silver, title, Ink::Silver);
        g.fill(x += silver, bodyTop, w, title);
        g.fill(x += w, bodyTop, blue, title, Ink::Title);
        g.fill(x += blue, bodyTop, w, title);
        g.fill(x + w, bodyTop, silver, title, Ink::Silver);
        g.fill(left, bodyTop + title, width, w);
        bodyTop += title + w;
    }
    for (int i = 0; i < 3; ++i) {
        const int x = left + w + i * (pane + w);
        g.fill(x, bodyTop, pane, body, Ink::Silver);
        if (i < 2)
            g.fill(x + pane, bodyTop, w, body);
    }
}

void drawGlyph(GlyphPainter& g, Glyph glyph, double scale)
{
    const int w = unit(scale);
    switch (glyph) {
    case Glyph::Play: {
        const Triangle t = triangle(scale, w);
        drawTriangle(g, placed(7.0, t.steps * w, scale), placed(6.5, t.height, scale), t, w, false);
        break;
    }
    case Glyph::Rewind: {
        // The triangle, a gap and a bar, each gap and bar one stroke wide.
        const Triangle t = triangle(scale, w);
        const int left = placed(6.0, t.steps * w + 2 * w, scale);
        const int top = placed(6.5, t.height, scale);
        drawTriangle(g, left, top, t, w, true);
        g.fill(left + t.steps * w + w, top, w, t.height);
        break;
    }
    case Glyph::Stop: {
        const int side = std::max(1, edge(5, scale));
        g.fill(placed(6.5, side, scale), placed(6.5, side, scale), side, side);
        break;
    }
    case Glyph::Minimize: {
        // The hole is never narrower than a stroke, so it never closes.
        const int side = 2 * w + std::max(w, edge(3, scale) - 2 * w);
        const int at = placed(6.5, side, scale);
        drawOutline(g, at, at, side, side, w);
        break;
    }
    case Glyph::Exit: {
        // Blocks of the stroke's width on both diagonals; an odd number of them,
        // so the two diagonals share the middle block and the cross stays whole.
        const double blocks = 5 * scale / w;
        const int count = 2 * static_cast<int>(std::floor(blocks / 2)) + 1;
        const int at = placed(6.5, count * w, scale);
        for (int i = 0; i < count; ++i) {
            g.fill(at + i * w, at + i * w, w, w);
            g.fill(at + (count - 1 - i) * w, at + i * w, w, w);
        }
        break;
    }
    case Glyph::ModeWithTitle:
        drawWindow(g, scale, w, true);
        break;
    case Glyph::ModeWithoutTitle:
        drawWindow(g, scale, w, false);
        break;
    }
}

struct Shift {
    int right;
    int down;
};

// How far the disabled image lies from the enabled one, in strokes.
Shift disabledShift(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Play:
    case Glyph::Stop:
        return {1, 1};
    case Glyph::ModeWithTitle:
        return {2, -1};
    case Glyph::ModeWithoutTitle:
        return {2, 0};
    case Glyph::Rewind:
    case Glyph::Minimize:
    case Glyph::Exit:
        break;
    }
    return {1, -1};
}

} // namespace

const char* glyphFile(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Play:
        return "play.bmp";
    case Glyph::Stop:
        return "stop.bmp";
    case Glyph::Rewind:
        return "rew.bmp";
    case Glyph::ModeWithTitle:
        return "mode1.bmp";
    case Glyph::ModeWithoutTitle:
        return "mode2.bmp";
    case Glyph::Minimize:
        return "minim.bmp";
    case Glyph::Exit:
        break;
    }
    return "exit.bmp";
}

std::string_view fileName(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<Glyph> glyphOfFile(std::string_view path)
{
    const std::string_view name = fileName(path);
    for (Glyph glyph : kGlyphs)
        if (name == glyphFile(glyph))
            return glyph;
    return std::nullopt;
}

Canvas buttonGlyph(Glyph glyph, double scale)
{
    const int width = edge(kGlyphSize[0], scale);
    const int height = edge(kGlyphSize[1], scale);
    const int w = unit(scale);
    const Shift shift = disabledShift(glyph);
    Canvas canvas(2 * width, height, kGlyphOlive);
    GlyphPainter enabled(canvas, 0, 0, false);
    drawGlyph(enabled, glyph, scale);
    GlyphPainter disabled(canvas, width + shift.right * w, shift.down * w, true);
    drawGlyph(disabled, glyph, scale);
    return canvas;
}

Canvas raisedFace(int width, int height, int w)
{
    Canvas face(width, height, kFace);
    // Light first along the top and left, then dark over the bottom and right,
    // which so take the two corners they share; the inner edge likewise.
    for (int ring = 0; ring < 2; ++ring) {
        const int at = ring * w;
        const int across = width - 2 * at;
        const int down = height - 2 * at;
        if (across <= 0 || down <= 0)
            break;
        const std::uint8_t light = ring == 0 ? kOuterLight : kInnerLight;
        const std::uint8_t dark = ring == 0 ? kOuterDark : kInnerDark;
        face.fill(at, at, std::max(0, across - w), std::min(w, down), light);
        face.fill(at, at, std::min(w, across), std::max(0, down - w), light);
        face.fill(at, at + std::max(0, down - w), across, std::min(w, down), dark);
        face.fill(at + std::max(0, across - w), at, std::min(w, across), down, dark);
    }
    return face;
}

Canvas sliderThumb(double scale, int logicalHeight)
{
    const int thickness = std::clamp(logicalHeight - 4, 6, 21);
    return raisedFace(edge(11, scale), edge(thickness, scale), unit(scale));
}

Canvas stripPicture(double scale, double originX, double originY)
{
    constexpr int kLefts[] = {0, 17, 34, 54, 71, 88};
    constexpr Glyph kStripGlyphs[] = {Glyph::Play,          Glyph::Stop,     Glyph::Rewind,
                                      Glyph::ModeWithTitle, Glyph::Minimize, Glyph::Exit};
    // A designed coordinate on the device grid, counted from the picture's first pixel.
    auto across = [&](double v) { return edge(originX / scale + v, scale) - edge(originX / scale, scale); };
    const int w = unit(scale);
    const int height = edge(originY / scale + 17, scale) - edge(originY / scale, scale);
    Canvas strip(across(105), height, kStripNavy);
    for (int b = 0; b < 6; ++b) {
        const int left = across(kLefts[b]);
        const int width = across(kLefts[b] + 17) - left;
        // The strip's own raised edges: black outside below and right, light
        // grey above and left, dark grey inside the bottom edge and in one
        // stroke-sized spot under the top edge's right end.
        strip.fill(left, 0, width, height, kStripFaceGrey);
        strip.fill(left, 0, width, w, kStripLightGrey);
        strip.fill(left, 0, w, height, kStripLightGrey);
        strip.fill(left + w, height - 2 * w, width - 2 * w, w, kStripDarkGrey);
        strip.fill(left + width - 2 * w, w, w, w, kStripDarkGrey);
        strip.fill(left, height - w, width, w, kStripBlack);
        strip.fill(left + width - w, 0, w, height, kStripBlack);

        // The button's glyph, two design pixels in from the corner; Stop is
        // shown disabled, in dark grey, as the strip is playing.
        const Glyph glyph = kStripGlyphs[b];
        const Canvas picture = buttonGlyph(glyph, scale);
        const int half = picture.width() / 2;
        const int from = glyph == Glyph::Stop ? half : 0;
        const int x0 = left + edge(2, scale);
        const int y0 = edge(2, scale);
        for (int r = 0; r < picture.height(); ++r) {
            for (int c = 0; c < half; ++c) {
                std::uint8_t colour = kStripNavy;
                switch (picture.at(from + c, r)) {
                case kGlyphBlack:
                    colour = kStripBlack;
                    break;
                case kGlyphGrey:
                    colour = kStripDarkGrey;
                    break;
                case kGlyphBlue:
                    colour = kStripBlue;
                    break;
                case kGlyphSilver:
                    colour = kStripSilver;
                    break;
                default:
                    continue;
                }
                strip.fill(x0 + c, y0 + r, 1, 1, colour);
            }
        }
    }
    return strip;
}

} // namespace vcl::pixels
