#pragma once

// Helpers for the control tests: pictures written in the classic bitmap format,
// a test palette whose named colours are all distinct, and pixel lookups.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace control_test {

// The standard 16-colour palette of 4-bit bitmaps.
inline const std::vector<QRgb>& standard16()
{
    static const std::vector<QRgb> colours = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    return colours;
}

enum Index : std::uint8_t { kBlack = 0, kOlive = 3, kSilver = 7, kGrey = 8, kRed = 9, kWhite = 15 };

// Writes a 4-bit bitmap; `pixels` holds palette indices row by row from the top.
inline void writeBmp4(const std::filesystem::path& path, int width, int height,
                      const std::vector<std::uint8_t>& pixels)
{
    const int stride = ((width * 4 + 31) / 32) * 4;
    const std::uint32_t offset = 14 + 40 + 16 * 4;
    const std::uint32_t size = offset + std::uint32_t(stride * height);
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    put32(size);
    put32(0);
    put32(offset);
    put32(40);
    put32(std::uint32_t(width));
    put32(std::uint32_t(height));   // positive: rows stored from the bottom
    put16(1);
    put16(4);
    put32(0);
    put32(std::uint32_t(stride * height));
    put32(2835);
    put32(2835);
    put32(16);
    put32(0);
    for (QRgb c : standard16()) {
        out.push_back(std::uint8_t(qBlue(c)));
        out.push_back(std::uint8_t(qGreen(c)));
        out.push_back(std::uint8_t(qRed(c)));
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(std::size_t(stride), 0);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = pixels[std::size_t(y * width + x)] & 0x0F;
            row[std::size_t(x / 2)] |= x % 2 == 0 ? std::uint8_t(index << 4) : index;
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// A palette in which face, shadow and highlight are three different colours, none
// of them the grey, white or black of the pictures, so that every colour a control
// draws shows where it came from. The outermost dark edge is always black.
struct TestColours {
    QColor face{200, 190, 180};
    QColor highlight{250, 240, 230};
    QColor shadow{90, 80, 70};
    QColor dark{Qt::black};
    QColor text{0, 0, 160};
};

inline void installTestPalette(const TestColours& c = {})
{
    QPalette palette = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Button, c.face);
        palette.setColor(group, QPalette::Window, c.face);
        palette.setColor(group, QPalette::Light, c.highlight);
        palette.setColor(group, QPalette::Dark, c.shadow);
        palette.setColor(group, QPalette::WindowText, c.text);
        palette.setColor(group, QPalette::ButtonText, c.text);
    }
    QApplication::setPalette(palette);
}

inline QImage render(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor at(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// The bounding box of the pixels of one colour.
inline QRect boxOf(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of the pixels inside `area` that differ from `background`.
inline QRect boxOfOthers(const QImage& image, const QColor& background, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace control_test
