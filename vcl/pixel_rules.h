#pragma once

// The pixel rules of the strip's pictures, for any scale the window is shown at:
// the seven button glyphs, the About window's picture of the strip, and the
// raised and sunken edges of the classic look. Each rule draws straight onto the
// device pixels it will cover, so no picture is ever stretched by a fraction:
// every stroke and edge is a whole number of device pixels (the same number
// everywhere at one scale), symmetric shapes stay symmetric, and at 1× and 2×
// the pictures are exactly the designed pixels, and those pixels doubled.
//
// Free of Qt on purpose: the build's picture generator draws the 1× files with
// these same rules, and the tests read them without a window.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vcl::pixels {

// The rules draw at 1× and above. Below, a screen has fewer pixels than the
// design, and the program shows the 1× pictures shrunk by the toolkit.
inline constexpr double kSmallestScale = 1.0;

// The device pixels that one pixel of the design takes at `scale`: the whole
// number nearest the scale, halves down, at least one. The width of every
// stroke of the glyphs and of every edge.
int unit(double scale);

// Where a designed coordinate lies on the device grid: the nearest device pixel
// edge, halves rounded up. Every edge of every control goes through this one
// rule, so controls that touch in the design still touch on the screen.
int edge(double logical, double scale);

// A picture of colour numbers, top row first.
class Canvas {
public:
    Canvas(int width, int height, std::uint8_t fill);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint8_t at(int column, int row) const;
    // A rule that strays off the picture is a mistake in the rules: it throws.
    void fill(int left, int top, int width, int height, std::uint8_t colour);

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// The button glyphs' colours, as numbers of the standard 16-colour palette.
enum GlyphColour : std::uint8_t {
    kGlyphBlack = 0, kGlyphOlive = 3, kGlyphTeal = 6, kGlyphSilver = 7, kGlyphGrey = 8, kGlyphBlue = 12
};

enum class Glyph { Play, Stop, Rewind, ModeWithTitle, ModeWithoutTitle, Minimize, Exit };

inline constexpr Glyph kGlyphs[] = {Glyph::Play,     Glyph::Stop,    Glyph::Rewind, Glyph::ModeWithTitle,
                                    Glyph::ModeWithoutTitle, Glyph::Minimize, Glyph::Exit};

// The file a glyph's 1× picture is written to ("play.bmp"), and the glyph a
// picture's file name (with or without a folder) stands for.
const char* glyphFile(Glyph glyph);
std::optional<Glyph> glyphOfFile(std::string_view path);

// A glyph's image in the design: 14 × 13 pixels.
inline constexpr int kGlyphSize[2] = {14, 13};

// A glyph's picture: the enabled image and, beside it, the disabled one (the
// same shape moved a little, grey for black and teal for blue), each of
// edge(14) × edge(13) device pixels, on olive, the transparent colour. The
// button puts it edge(1) right and edge(2) down from its top-left corner.
Canvas buttonGlyph(Glyph glyph, double scale);

// The About window's picture of the strip: six raised buttons with their
// glyphs (Stop disabled) and a navy band in the gap after the third.
enum StripColour : std::uint8_t {
    kStripBlack, kStripLightGrey, kStripFaceGrey, kStripDarkGrey, kStripSilver, kStripBlue, kStripNavy
};
// Red, green and blue of each StripColour.
inline constexpr std::uint8_t kStripRgb[7][3] = {
    {4, 4, 4}, {204, 204, 204}, {156, 156, 164}, {100, 100, 108}, {188, 188, 188}, {4, 4, 252}, {4, 4, 124},
};
// `originX` and `originY` are where the picture's top-left corner falls on the
// device grid, in device pixels: at a fractional scale it may fall between two
// pixels, and each of the picture's edges is then put on the device pixel edge
// nearest to where it falls, as the controls' edges are.
Canvas stripPicture(double scale, double originX = 0, double originY = 0);

// The files of the pictures drawn by these rules besides the glyphs: the
// strip picture (stripPicture) and the program icon (vcl/program_icon.h).
inline constexpr std::string_view kStripFile = "strip.bmp";
inline constexpr std::string_view kProgramIconFile = "sonetta.ico";

// The file name of a path, without its folder.
std::string_view fileName(std::string_view path);

// A raised face as the buttons and the slider's thumb have it: two edges of
// `unit` pixels each, light above and left, dark below and right.
enum FaceColour : std::uint8_t { kFace, kOuterLight, kOuterDark, kInnerLight, kInnerDark };
Canvas raisedFace(int width, int height, int unit);

// The slider's thumb at `scale`, for a slider `logicalHeight` high: the same
// size wherever it stands, edge(11) device pixels wide.
Canvas sliderThumb(double scale, int logicalHeight);

} // namespace vcl::pixels
