/*
 * Turns the cell grids that the pixel rules compute without Qt into images, choosing the drawing
 * by the file name in a resource path. Both public functions ask ruledOf first, and a path it does
 * not recognise gives a null image or icon. No result is kept between calls, so each call draws
 * again.
 */
#include "vcl/ruled_pictures.h"

#include "vcl/pixel_rules.h"
#include "vcl/program_icon.h"

#include <QPixmap>

#include <cmath>
#include <string>

namespace vcl {
namespace {

enum class Ruled { None, Strip, Icon };

Ruled ruledOf(const QString& path)
{
    // A file on disk that happens to share one of these names is not taken for the program's own
    // picture.
    if (!path.startsWith(QStringLiteral(":/")))
        return Ruled::None;
    const std::string text = path.toStdString();
    const std::string_view name = pixels::fileName(text);
    if (name == pixels::kStripFile)
        return Ruled::Strip;
    if (name == pixels::kProgramIconFile)
        return Ruled::Icon;
    return Ruled::None;
}

// The icon `size` pixels across; its thin lines as wide as the scale from the
// designed 32 pixels makes of one.
QImage icon(int size)
{
    using pixels::IconPart;
    const std::vector<IconPart> parts = pixels::drawProgramIcon(size, pixels::unit(size / 32.0));
    // The format needs alpha because the cells outside the disc are transparent. A new QImage
    // starts with undefined pixels, so the switch has to write one for every part.
    QImage image(size, size, QImage::Format_ARGB32);
    for (int r = 0; r < size; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < size; ++c) {
            switch (parts[static_cast<std::size_t>(r * size + c)]) {
            case IconPart::Outside:
                line[c] = qRgba(0, 0, 0, 0);
                break;
            case IconPart::Disc:
                line[c] = qRgb(0, 128, 128);
                break;
            case IconPart::Highlight:
                line[c] = qRgb(128, 128, 128);
                break;
            case IconPart::Line:
            case IconPart::Note:
                line[c] = qRgb(0, 0, 0);
                break;
            }
        }
    }
    return image;
}

QImage strip(double scale, const QPointF& origin)
{
    const pixels::Canvas canvas = pixels::stripPicture(scale, origin.x(), origin.y());
    QImage image(canvas.width(), canvas.height(), QImage::Format_RGB32);
    for (int r = 0; r < canvas.height(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < canvas.width(); ++c) {
            // Each canvas cell holds an index into the colour table, not a colour.
            const auto& rgb = pixels::kStripRgb[canvas.at(c, r)];
            line[c] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

} // namespace

QImage ruledPicture(const QString& path, double scale, const QPointF& origin)
{
    if (scale < pixels::kSmallestScale)
        return {};
    switch (ruledOf(path)) {
    case Ruled::Strip:
        return strip(scale, origin);
    case Ruled::Icon: {
        // At a whole scale, the designed 32 pixels magnified, as every other
        // picture of the rules is there; between whole scales, drawn afresh at
        // its size, since magnifying would stretch it by a fraction.
        const int whole = static_cast<int>(std::lround(scale));
        // The tolerance absorbs rounding error in the scale. At 2.0 each pixel becomes a 2 × 2
        // block, unblended, 64 across; 1.5 rounds to 2, misses by 0.5 and is drawn afresh below.
        if (whole >= 1 && std::abs(scale - whole) < 1e-9)
            return icon(32).scaled(32 * whole, 32 * whole, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return icon(pixels::edge(32, scale));
    }
    case Ruled::None:
        break;
    }
    return {};
}

QIcon ruledIcon(const QString& path)
{
    if (ruledOf(path) != Ruled::Icon)
        return {};
    QIcon result;
    // QPixmap needs a running QGuiApplication, so this cannot be called before one exists.
    for (int size : {16, 24, 32, 48, 64, 96})
        result.addPixmap(QPixmap::fromImage(icon(size)));
    return result;
}

} // namespace vcl
