#pragma once

// Writers for the classic picture formats that the program carries: device
// independent bitmaps (.bmp) and icons (.ico). The bytes are laid out here by
// hand, so every header field, the palette and the row order are exactly what
// the files are meant to hold, whatever a general image library would choose.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace pictures {

struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

// The standard 16-colour palette in its usual order, and names for its entries.
enum Vga : std::uint8_t {
    kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver,
    kGrey, kRed, kLime, kYellow, kBlue, kFuchsia, kAqua, kWhite
};
extern const Rgb kVgaPalette[16];

// A picture of palette indices, stored top row first (the file writers turn it
// upside down, as the formats want).
class IndexedImage {
public:
    IndexedImage(int width, int height, std::uint8_t fill);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint8_t at(int column, int row) const { return m_pixels[index(column, row)]; }
    void set(int column, int row, std::uint8_t colour) { m_pixels[index(column, row)] = colour; }

private:
    std::size_t index(int column, int row) const;

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// Writes a BMP file with a BITMAPINFOHEADER, uncompressed, at 4 or 8 bits per
// pixel. The palette is written in full (16 or 256 entries); missing entries
// are black. Returns false (with a message on stderr) when the file cannot be
// written.
bool writeBmp(const std::filesystem::path& path, const IndexedImage& image, int bitsPerPixel,
              std::span<const Rgb> palette);

// Writes an icon file holding one 16-colour image with the standard palette.
// `transparent` has one entry per pixel, top row first; those pixels are set in
// the AND mask and stored as black in the colour image.
bool writeIco(const std::filesystem::path& path, const IndexedImage& image,
              const std::vector<bool>& transparent);

} // namespace pictures
