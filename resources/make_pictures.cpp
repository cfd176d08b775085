// Draws the program's pictures from the pixel rules below and writes them into
// the folder named on the command line:
//   play.bmp stop.bmp rew.bmp mode1.bmp mode2.bmp minim.bmp exit.bmp
//       the button pictures, 28 × 13 at 4 bits per pixel, the enabled image in
//       columns 0–13 and the disabled image in columns 14–27, on olive;
//   strip.bmp
//       the About window's picture of the button strip, 105 × 17 at 8 bits per pixel;
//   sonetta.ico, sonetta-32.png, sonetta-48.png
//       the program icon, and renderings of it for the desktop's icon theme.
// Change a rule here and rebuild to change a picture.

#include "picture_files.h"
#include "program_icon.h"

#include <QImage>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pictures;

namespace {

// ---------------------------------------------------------------------------
// Button pictures
//
// Coordinates are (column, row) inside one 14 × 13 image, from its top-left
// pixel; ranges include both ends. Each glyph is drawn once for the enabled
// image; the disabled image is the same glyph moved a little and recoloured:
// black becomes grey and the title blue becomes teal, silver stays silver.

constexpr int kGlyphWidth = 14;
constexpr int kGlyphHeight = 13;

enum class Ink { Dark, Title, Silver };

struct Stroke {
    Ink ink;
    int firstColumn;
    int lastColumn;
    int firstRow;
    int lastRow;
};

Stroke column(int c, int firstRow, int lastRow, Ink ink = Ink::Dark) { return {ink, c, c, firstRow, lastRow}; }
Stroke row(int r, int firstColumn, int lastColumn, Ink ink = Ink::Dark) { return {ink, firstColumn, lastColumn, r, r}; }
Stroke pixel(int c, int r) { return {Ink::Dark, c, c, r, r}; }
Stroke block(int firstColumn, int lastColumn, int firstRow, int lastRow, Ink ink)
{
    return {ink, firstColumn, lastColumn, firstRow, lastRow};
}

// The one-pixel outline of a rectangle.
std::vector<Stroke> outline(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    return {row(firstRow, firstColumn, lastColumn), row(lastRow, firstColumn, lastColumn),
            column(firstColumn, firstRow, lastRow), column(lastColumn, firstRow, lastRow)};
}

std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ButtonPicture {
    const char* file;
    std::vector<Stroke> glyph; // the enabled image
    int disabledRight;         // the disabled image: the glyph moved this far right
    int disabledDown;          // and this far down (negative: up)
};

std::vector<ButtonPicture> buttonPictures()
{
    // A triangle pointing right.
    const std::vector<Stroke> play = {column(5, 3, 9), column(6, 4, 8), column(7, 5, 7), column(8, 6, 6)};

    // A 5 × 5 square.
    const std::vector<Stroke> stop = {block(4, 8, 4, 8, Ink::Dark)};

    // A triangle pointing left and a bar.
    const std::vector<Stroke> rewind = {column(3, 6, 6), column(4, 5, 7), column(5, 4, 8), column(6, 3, 9),
                                        column(8, 3, 9)};

    // A window with a title bar: the frame with a line under the title; in the
    // title band silver, black, blue, black, silver; in the body three silver
    // panes divided by black.
    const std::vector<Stroke> withTitle =
        outline(1, 10, 2, 10)
        + std::vector<Stroke>{row(5, 1, 10),
                              block(2, 2, 3, 4, Ink::Silver), block(3, 3, 3, 4, Ink::Dark),
                              block(4, 7, 3, 4, Ink::Title), block(8, 8, 3, 4, Ink::Dark),
                              block(9, 9, 3, 4, Ink::Silver),
                              block(2, 3, 6, 9, Ink::Silver), block(4, 4, 6, 9, Ink::Dark),
                              block(5, 6, 6, 9, Ink::Silver), block(7, 7, 6, 9, Ink::Dark),
                              block(8, 9, 6, 9, Ink::Silver)};

    // A window without a title bar: only the frame and the three panes.
    const std::vector<Stroke> withoutTitle =
        outline(1, 10, 4, 8)
        + std::vector<Stroke>{block(2, 3, 5, 7, Ink::Silver), block(4, 4, 5, 7, Ink::Dark),
                              block(5, 6, 5, 7, Ink::Silver), block(7, 7, 5, 7, Ink::Dark),
                              block(8, 9, 5, 7, Ink::Silver)};

    // A small hollow square.
    const std::vector<Stroke> minimize = {row(5, 5, 7), pixel(5, 6), pixel(7, 6), row(7, 5, 7)};

    // A diagonal cross.
    const std::vector<Stroke> exit = {pixel(4, 4), pixel(8, 4), pixel(5, 5), pixel(7, 5), pixel(6, 6),
                                      pixel(5, 7), pixel(7, 7), pixel(4, 8), pixel(8, 8)};

    return {
        {"play.bmp", play, 1, 1},
        {"stop.bmp", stop, 1, 1},
        {"rew.bmp", rewind, 1, -1},
        {"mode1.bmp", withTitle, 2, -1},
        {"mode2.bmp", withoutTitle, 2, 0},
        {"minim.bmp", minimize, 1, -1},
        {"exit.bmp", exit, 1, -1},
    };
}

void drawGlyph(IndexedImage& image, const std::vector<Stroke>& glyph, int left, int top, bool disabled)
{
    for (const Stroke& s : glyph) {
        Vga colour = kSilver;
        if (s.ink == Ink::Dark)
            colour = disabled ? kGrey : kBlack;
        else if (s.ink == Ink::Title)
            colour = disabled ? kTeal : kBlue;
        for (int r = s.firstRow; r <= s.lastRow; ++r)
            for (int c = s.firstColumn; c <= s.lastColumn; ++c)
                image.set(left + c, top + r, colour);
    }
}

bool writeButtonPictures(const std::filesystem::path& folder)
{
    for (const ButtonPicture& picture : buttonPictures()) {
        // The olive background is the transparent colour: the button face shows through.
        IndexedImage image(2 * kGlyphWidth, kGlyphHeight, kOlive);
        drawGlyph(image, picture.glyph, 0, 0, false);
        drawGlyph(image, picture.glyph, kGlyphWidth + picture.disabledRight, picture.disabledDown, true);
        if (!writeBmp(folder / picture.file, image, 4, kVgaPalette))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The strip picture: six raised 17 × 17 buttons with the strip's glyphs, and a
// navy band in the gap between the transport buttons and the window buttons.

enum StripColour : std::uint8_t {
    kStripBlack, kLightGrey, kFaceGrey, kDarkGrey, kStripSilver, kStripBlue, kStripNavy
};
const Rgb kStripPalette[] = {
    {4, 4, 4}, {204, 204, 204}, {156, 156, 164}, {100, 100, 108}, {188, 188, 188}, {4, 4, 252}, {4, 4, 124},
};

constexpr int kStripWidth = 105;
constexpr int kStripHeight = 17;
constexpr int kButtonSize = 17;
constexpr int kBandFirstColumn = 51;
constexpr int kBandLastColumn = 53;

struct StripStroke {
    StripColour colour;
    int firstColumn;
    int lastColumn;
    int firstRow;
    int lastRow;
};

struct StripButton {
    int left;
    std::vector<StripStroke> glyph; // drawn in order, later strokes over earlier ones
};

// Each stroke is {colour, first column, last column, first row, last row},
// counted inside the button from its top-left pixel, ranges including both ends.
std::vector<StripButton> stripButtons()
{
    constexpr auto K = kStripBlack;
    return {
        // Play: a triangle pointing right.
        {0, {{K, 7, 7, 5, 11}, {K, 8, 8, 6, 10}, {K, 9, 9, 7, 9}, {K, 10, 10, 8, 8}}},
        // Stop: a dark grey square.
        {17, {{kDarkGrey, 7, 11, 7, 11}}},
        // Rewind: a triangle pointing left and a bar.
        {34, {{K, 5, 5, 8, 8}, {K, 6, 6, 7, 9}, {K, 7, 7, 6, 10}, {K, 8, 8, 5, 11}, {K, 10, 10, 5, 11}}},
        // Mode: a window with a title bar. The silver first, so that the frame,
        // the dividers and the blue title go over it and silver is what remains.
        {54,
         {{kStripSilver, 4, 11, 5, 11},
          {K, 3, 3, 4, 12}, {K, 12, 12, 4, 12},
          {K, 3, 12, 4, 4}, {K, 3, 12, 7, 7}, {K, 3, 12, 12, 12},
          {K, 6, 6, 7, 12}, {K, 9, 9, 7, 12},
          {K, 5, 5, 4, 7}, {K, 10, 10, 4, 7},
          {kStripBlue, 6, 9, 5, 6}}},
        // Minimize: the outline of a 3 × 3 square.
        {71, {{K, 7, 9, 7, 7}, {K, 7, 7, 8, 8}, {K, 9, 9, 8, 8}, {K, 7, 9, 9, 9}}},
        // Exit: a diagonal cross.
        {88,
         {{K, 6, 6, 6, 6}, {K, 10, 10, 6, 6}, {K, 7, 7, 7, 7}, {K, 9, 9, 7, 7}, {K, 8, 8, 8, 8},
          {K, 7, 7, 9, 9}, {K, 9, 9, 9, 9}, {K, 6, 6, 10, 10}, {K, 10, 10, 10, 10}}},
    };
}

// The raised face of a button, by (column, row) inside it; the first rule that
// applies wins.
StripColour bevelAt(int c, int r)
{
    if (r == 16 || c == 16)
        return kStripBlack;
    if (r == 0 || c == 0)
        return kLightGrey;
    if (r == 15 || (c == 15 && r == 1))
        return kDarkGrey;
    return kFaceGrey;
}

bool writeStrip(const std::filesystem::path& folder)
{
    IndexedImage image(kStripWidth, kStripHeight, kStripNavy);
    for (const StripButton& button : stripButtons()) {
        for (int r = 0; r < kButtonSize; ++r)
            for (int c = 0; c < kButtonSize; ++c)
                image.set(button.left + c, r, bevelAt(c, r));
        for (const StripStroke& s : button.glyph)
            for (int r = s.firstRow; r <= s.lastRow; ++r)
                for (int c = s.firstColumn; c <= s.lastColumn; ++c)
                    image.set(button.left + c, r, s.colour);
    }
    // Only the gap is left in the band colour.
    for (int c = 0; c < kStripWidth; ++c)
        for (int r = 0; r < kStripHeight; ++r)
            if ((c >= kBandFirstColumn && c <= kBandLastColumn) != (image.at(c, r) == kStripNavy))
                throw std::logic_error("the strip's buttons and band do not tile it");
    return writeBmp(folder / "strip.bmp", image, 8, kStripPalette);
}

// ---------------------------------------------------------------------------
// The program icon

constexpr int kIconSize = 32;

bool savePng(const QImage& image, const std::filesystem::path& path)
{
    if (!image.save(QString::fromStdString(path.string()), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The 16-colour icon, and the same pixels as a PNG.
bool writeIcon(const std::filesystem::path& folder)
{
    const std::vector<IconPart> parts = drawProgramIcon(kIconSize, 1);
    IndexedImage image(kIconSize, kIconSize, kBlack);
    std::vector<bool> transparent(parts.size(), false);
    QImage png(kIconSize, kIconSize, QImage::Format_ARGB32);
    for (int r = 0; r < kIconSize; ++r) {
        for (int c = 0; c < kIconSize; ++c) {
            const IconPart part = parts[static_cast<std::size_t>(r * kIconSize + c)];
            const Vga colour = iconPartColour(part);
            const Rgb rgb = kVgaPalette[colour];
            image.set(c, r, colour);
            transparent[static_cast<std::size_t>(r * kIconSize + c)] = part == IconPart::Outside;
            png.setPixel(c, r, part == IconPart::Outside ? qRgba(0, 0, 0, 0) : qRgba(rgb.r, rgb.g, rgb.b, 255));
        }
    }
    return writeIco(folder / "sonetta.ico", image, transparent) && savePng(png, folder / "sonetta-32.png");
}

// A larger rendering from the same geometry: drawn on a grid four times finer
// and averaged down, so that its edges are smooth rather than stepped, while the
// thin lines stay one pixel wide.
bool writeLargeIcon(const std::filesystem::path& folder, int size)
{
    constexpr int kFine = 4;
    const std::vector<IconPart> parts = drawProgramIcon(size * kFine, kFine);
    QImage png(size, size, QImage::Format_ARGB32);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            int red = 0, green = 0, blue = 0, covered = 0;
            for (int fr = r * kFine; fr < (r + 1) * kFine; ++fr) {
                for (int fc = c * kFine; fc < (c + 1) * kFine; ++fc) {
                    const IconPart part = parts[static_cast<std::size_t>(fr * size * kFine + fc)];
                    if (part == IconPart::Outside)
                        continue;
                    const Rgb rgb = kVgaPalette[iconPartColour(part)];
                    red += rgb.r;
                    green += rgb.g;
                    blue += rgb.b;
                    ++covered;
                }
            }
            if (covered == 0)
                png.setPixel(c, r, qRgba(0, 0, 0, 0));
            else
                png.setPixel(c, r, qRgba(red / covered, green / covered, blue / covered,
                                         255 * covered / (kFine * kFine)));
        }
    }
    return savePng(png, folder / ("sonetta-" + std::to_string(size) + ".png"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const bool ok = writeButtonPictures(folder) && writeStrip(folder) && writeIcon(folder)
                        && writeLargeIcon(folder, 48);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
