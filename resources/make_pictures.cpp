// Draws the program's pictures at 1× and writes them into the folder named on
// the command line:
//   play.bmp stop.bmp rew.bmp mode1.bmp mode2.bmp minim.bmp exit.bmp
//       the button pictures, 28 × 13 at 4 bits per pixel, the enabled image in
//       columns 0–13 and the disabled image in columns 14–27, on olive;
//   strip.bmp
//       the About window's picture of the button strip, 105 × 17 at 8 bits per pixel;
//   sonetta.ico, sonetta-32.png, sonetta-48.png
//       the program icon, and renderings of it for the desktop's icon theme.
// The pixel rules are vcl/pixel_rules.cpp and vcl/program_icon.cpp, which the
// program also draws with at other scales; change a rule there and rebuild to
// change a picture.

#include "picture_files.h"
#include "vcl/pixel_rules.h"
#include "vcl/program_icon.h"

#include <QImage>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

using namespace pictures;

namespace {

// ---------------------------------------------------------------------------
// Button pictures and the strip picture
//
// Both are drawn by the pixel rules the program itself draws with at other
// scales (vcl/pixel_rules.h), here at 1×: the button pictures as the enabled
// image in columns 0–13 and the disabled one in 14–27, on olive, the strip as
// six raised buttons and the navy band in the gap.

bool writeButtonPictures(const std::filesystem::path& folder)
{
    for (vcl::pixels::Glyph glyph : vcl::pixels::kGlyphs) {
        const vcl::pixels::Canvas canvas = vcl::pixels::buttonGlyph(glyph, 1.0);
        IndexedImage image(canvas.width(), canvas.height(), kOlive);
        for (int r = 0; r < canvas.height(); ++r)
            for (int c = 0; c < canvas.width(); ++c)
                image.set(c, r, canvas.at(c, r));
        if (!writeBmp(folder / vcl::pixels::glyphFile(glyph), image, 4, kVgaPalette))
            return false;
    }
    return true;
}

bool writeStrip(const std::filesystem::path& folder)
{
    std::vector<Rgb> palette;
    for (const auto& rgb : vcl::pixels::kStripRgb)
        palette.push_back({rgb[0], rgb[1], rgb[2]});
    const vcl::pixels::Canvas canvas = vcl::pixels::stripPicture(1.0);
    IndexedImage image(canvas.width(), canvas.height(), vcl::pixels::kStripNavy);
    for (int r = 0; r < canvas.height(); ++r)
        for (int c = 0; c < canvas.width(); ++c)
            image.set(c, r, canvas.at(c, r));
    return writeBmp(folder / vcl::pixels::kStripFile, image, 8, palette);
}

// ---------------------------------------------------------------------------
// The program icon

constexpr int kIconSize = 32;

using vcl::pixels::drawProgramIcon;
using vcl::pixels::IconPart;

// The colour of each part; Outside is transparent and has none.
Vga iconPartColour(IconPart part)
{
    switch (part) {
    case IconPart::Disc:
        return kTeal;
    case IconPart::Highlight:
        return kGrey;
    case IconPart::Outside:
    case IconPart::Line:
    case IconPart::Note:
        break;
    }
    return kBlack;
}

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
