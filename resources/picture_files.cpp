#include "picture_files.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace pictures {

const Rgb kVgaPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

IndexedImage::IndexedImage(int width, int height, std::uint8_t fill)
    : m_width(width), m_height(height),
      m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill)
{
}

std::size_t IndexedImage::index(int column, int row) const
{
    // A pixel rule that strays off the picture is a mistake in the rules, and
    // the build should stop rather than draw something else.
    if (column < 0 || column >= m_width || row < 0 || row >= m_height)
        throw std::out_of_range("pixel outside the picture");
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width)
           + static_cast<std::size_t>(column);
}

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Little-endian byte sink for the header fields.
class Bytes {
public:
    void u8(std::uint8_t value) { m_data.push_back(value); }
    void u16(std::uint16_t value)
    {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_data.size()); }
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// Rows of a device independent bitmap are padded to whole 32-bit words.
std::uint32_t rowBytes(int width, int bitsPerPixel)
{
    return static_cast<std::uint32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

void infoHeader(Bytes& out, int width, int storedHeight, int bitsPerPixel, std::uint32_t imageSize)
{
    out.u32(kInfoHeaderSize);
    out.i32(width);
    out.i32(storedHeight); // positive: the rows are stored bottom-up
    out.u16(1);            // planes
    out.u16(static_cast<std::uint16_t>(bitsPerPixel));
    out.u32(0); // BI_RGB, uncompressed
    out.u32(imageSize);
    out.i32(0); // no preferred resolution
    out.i32(0);
    out.u32(0); // all 2^bitsPerPixel palette entries are present
    out.u32(0); // all colours are important
}

void palette(Bytes& out, std::span<const Rgb> colours, std::size_t entries)
{
    for (std::size_t i = 0; i < entries; ++i) {
        const Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
        out.u8(c.b); // RGBQUAD order
        out.u8(c.g);
        out.u8(c.r);
        out.u8(0);
    }
}

// The colour rows, bottom row first. At 4 bits per pixel the left pixel of each
// pair is in the high nibble.
void pixelRows(Bytes& out, const IndexedImage& image, int bitsPerPixel)
{
    const std::uint32_t stride = rowBytes(image.width(), bitsPerPixel);
    for (int row = image.height() - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(stride, 0);
        for (int column = 0; column < image.width(); ++column) {
            const std::uint8_t value = image.at(column, row);
            if (bitsPerPixel == 8) {
                line[static_cast<std::size_t>(column)] = value;
            } else {
                const auto shift = column % 2 == 0 ? 4 : 0;
                line[static_cast<std::size_t>(column / 2)] |=
                    static_cast<std::uint8_t>((value & 0x0F) << shift);
            }
        }
        for (std::uint8_t b : line)
            out.u8(b);
    }
}

bool save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data().data()),
               static_cast<std::streamsize>(bytes.data().size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool writeBmp(const std::filesystem::path& path, const IndexedImage& image, int bitsPerPixel,
              std::span<const Rgb> colours)
{
    if (bitsPerPixel != 4 && bitsPerPixel != 8)
        throw std::invalid_argument("only 4 and 8 bits per pixel are written");
    const std::size_t entries = std::size_t{1} << bitsPerPixel;
    const std::uint32_t imageSize =
        rowBytes(image.width(), bitsPerPixel) * static_cast<std::uint32_t>(image.height());
    const auto bitsOffset = static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize + entries * 4);

    Bytes out;
    out.u8('B');
    out.u8('M');
    out.u32(bitsOffset + imageSize);
    out.u16(0);
    out.u16(0);
    out.u32(bitsOffset);
    infoHeader(out, image.width(), image.height(), bitsPerPixel, imageSize);
    palette(out, colours, entries);
    pixelRows(out, image, bitsPerPixel);
    return save(path, out);
}

bool writeIco(const std::filesystem::path& path, const IndexedImage& image,
              const std::vector<bool>& transparent)
{
    const int width = image.width();
    const int height = image.height();
    if (width > 255 || height > 255 || transparent.size() != static_cast<std::size_t>(width * height))
        throw std::invalid_argument("unsuitable icon image");

    // The colour image, with black where the mask lets the background through.
    IndexedImage colours = image;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (transparent[static_cast<std::size_t>(row * width + column)])
                colours.set(column, row, kBlack);

    const std::uint32_t colourSize = rowBytes(width, 4) * static_cast<std::uint32_t>(height);
    const std::uint32_t maskStride = rowBytes(width, 1);
    const std::uint32_t maskSize = maskStride * static_cast<std::uint32_t>(height);
    const std::uint32_t resourceSize = kInfoHeaderSize + 16 * 4 + colourSize + maskSize;
    constexpr std::uint32_t kDirectorySize = 6 + 16;

    Bytes out;
    out.u16(0); // reserved
    out.u16(1); // an icon, not a cursor
    out.u16(1); // one image
    out.u8(static_cast<std::uint8_t>(width));
    out.u8(static_cast<std::uint8_t>(height));
    out.u8(16); // colours
    out.u8(0);
    out.u16(1); // planes
    out.u16(4); // bits per pixel
    out.u32(resourceSize);
    out.u32(kDirectorySize);

    // Inside an icon the header's height counts the colour image and the mask.
    infoHeader(out, width, 2 * height, 4, colourSize + maskSize);
    palette(out, kVgaPalette, 16);
    pixelRows(out, colours, 4);
    for (int row = height - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(maskStride, 0);
        for (int column = 0; column < width; ++column)
            if (transparent[static_cast<std::size_t>(row * width + column)])
                line[static_cast<std::size_t>(column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
        for (std::uint8_t b : line)
            out.u8(b);
    }
    return save(path, out);
}

} // namespace pictures
