// Reads back the pictures that the build generates and compares them with the
// button pictures, the strip picture and the program icon drawn below as text,
// one letter a pixel, so that the expected pictures can be seen in the source
// and owe nothing to the generator's own drawing rules.
// The header fields are read byte by byte here; the pixels are decoded by Qt,
// the reader the program itself uses, so a picture that only a matching writer
// could read fails too.

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The build passes the folder in as a macro, so the tests read the generated files themselves; the
// last test compares these with the copies inside the program.
const std::filesystem::path kFolder = SONETTA_RESOURCES_DIR;

// A file that cannot be opened gives an empty vector and no error. That is why the tests check the
// size before they index into the bytes.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // These iterators take each byte as it is, without skipping white space as formatted reading
    // would.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Little-endian: the low byte comes first, so 2C 01 gives 0x2C | 0x100 = 300. at() throws past the
// end, which fails the test instead of reading foreign memory.
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The low half comes first. u16 returns an unsigned value, so shifting the high half up by 16
    // cannot overflow a signed int.
    return u16(b, at) | u16(b, at + 2) << 16;
}
// Width and height are signed in the format: a negative height means rows stored from the top, so
// the sign must survive the reading.
std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

// Holds the fields that differ between the pictures or that their tests compare. The header size
// and the plane count are the same for all of them and are checked during the reading instead.
struct InfoHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    // In file order, because pixels refer to their colours by index.
    std::vector<QRgb> palette;
};

// A BITMAPINFOHEADER at `at`, followed by `entries` palette entries.
InfoHeader infoHeader(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t entries)
{
    InfoHeader h;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function with a
    // result does not allow. Reading goes on after a mismatch.
    EXPECT_EQ(u32(b, at), 40u) << "BITMAPINFOHEADER size";
    h.width = i32(b, at + 4);
    h.height = i32(b, at + 8);
    EXPECT_EQ(u16(b, at + 12), 1u) << "planes";
    h.bitsPerPixel = u16(b, at + 14);
    // 0 stands for uncompressed rows, which the size sums in the tests rely on.
    h.compression = u32(b, at + 16);
    // 0 is a valid value here and means the full palette for the bit depth, so the tests accept it
    // beside 16 or 256.
    h.coloursUsed = u32(b, at + 32);
    for (std::size_t i = 0; i < entries; ++i) {
        // The palette starts right after the 40 header bytes, with four bytes an entry: entry 2 of
        // a header at 14 lies at 14 + 40 + 8 = 62.
        const std::size_t e = at + 40 + 4 * i;
        // An entry is stored as blue, green, red and an unused byte, while qRgb takes red first.
        // The bytes FF 00 00 00 therefore give blue. The fourth byte is ignored, and qRgb sets the
        // alpha to opaque.
        h.palette.push_back(qRgb(b.at(e + 2), b.at(e + 1), b.at(e)));
    }
    return h;
}

// ---------------------------------------------------------------------------
// Button pictures

// One letter per colour, so that a mismatch prints as two readable pictures.
const std::map<char, QRgb> kButtonColours = {
    {'.', qRgb(128, 128, 0)},   // olive background
    {'K', qRgb(0, 0, 0)},       // black
    {'g', qRgb(128, 128, 128)}, // grey
    {'s', qRgb(192, 192, 192)}, // silver
    {'B', qRgb(0, 0, 255)},     // blue
    {'t', qRgb(0, 128, 128)},   // teal
};

// The alpha is forced to opaque before comparing, since the colours in the tables come from qRgb
// and are opaque. A caller that cares about transparency has to test it first.
char letterOf(QRgb colour, const std::map<char, QRgb>& colours)
{
    for (const auto& [letter, rgb] : colours)
        if (rgb == (colour | 0xFF000000u))
            return letter;
    // A colour outside the table becomes a letter that no expected picture contains, so it always
    // shows up as a mismatch.
    return '?';
}

// A picture as rows of letters, one letter a pixel, so that a mismatch prints
// as two pictures side by side in the failure message.
using Picture = std::vector<std::string>;

// Transparent pixels become '_' whatever colour they carry; only the others are looked up. Rows
// run from the top, as QImage numbers them, even if the file stores them from the bottom.
Picture lettersOf(const QImage& image, const std::map<char, QRgb>& colours)
{
    Picture picture;
    for (int r = 0; r < image.height(); ++r) {
        std::string line;
        for (int c = 0; c < image.width(); ++c)
            line += qAlpha(image.pixel(c, r)) == 0 ? '_' : letterOf(image.pixel(c, r), colours);
        picture.push_back(line);
    }
    return picture;
}

// One string with line breaks lets the test framework show the rows that differ below each other.
std::string show(const Picture& picture)
{
    std::string text;
    for (const std::string& line : picture)
        text += line + "\n";
    return text;
}

// Each picture has 13 rows of 28 letters. A row too many, or one too short, would show up as a
// mismatch with the decoded image.
struct ButtonCase {
    const char* file;
    Picture picture; // the enabled image in columns 0-13, the disabled one in 14-27
};

// The test framework prints a parameter through this operator; without it a failure would show the
// raw bytes of the struct in place of the file name.
std::ostream& operator<<(std::ostream& out, const ButtonCase& c) { return out << c.file; }

// Each glyph is drawn black (blue in a title bar) for the enabled image; the
// disabled image is the same glyph moved a pixel or two and drawn grey (teal).
const ButtonCase kButtons[] = {
    {"play.bmp",
     {
         "............................",
         "............................",
         "............................",
         ".....K......................",
         ".....KK.............g.......",
         ".....KKK............gg......",
         ".....KKKK...........ggg.....",
         ".....KKK............gggg....",
         ".....KK.............ggg.....",
         ".....K..............gg......",
         "....................g.......",
         "............................",
         "............................",
     }},
    {"stop.bmp",
     {
         "............................",
         "............................",
         "............................",
         "............................",
         "....KKKKK...................",
         "....KKKKK..........ggggg....",
         "....KKKKK..........ggggg....",
         "....KKKKK..........ggggg....",
         "....KKKKK..........ggggg....",
         "...................ggggg....",
         "............................",
         "............................",
         "............................",
     }},
    {"rew.bmp",
     {
         "............................",
         "............................",
         ".....................g.g....",
         "......K.K...........gg.g....",
         ".....KK.K..........ggg.g....",
         "....KKK.K.........gggg.g....",
         "...KKKK.K..........ggg.g....",
         "....KKK.K...........gg.g....",
         ".....KK.K............g.g....",
         "......K.K...................",
         "............................",
         "............................",
         "............................",
     }},
    {"mode1.bmp",
     {
         "............................",
         ".................gggggggggg.",
         ".KKKKKKKKKK......gsgttttgsg.",
         ".KsKBBBBKsK......gsgttttgsg.",
         ".KsKBBBBKsK......gggggggggg.",
         ".KKKKKKKKKK......gssgssgssg.",
         ".KssKssKssK......gssgssgssg.",
         ".KssKssKssK......gssgssgssg.",
         ".KssKssKssK......gssgssgssg.",
         ".KssKssKssK......gggggggggg.",
         ".KKKKKKKKKK.................",
         "............................",
         "............................",
     }},
    {"mode2.bmp",
     {
         "............................",
         "............................",
         "............................",
         "............................",
         ".KKKKKKKKKK......gggggggggg.",
         ".KssKssKssK......gssgssgssg.",
         ".KssKssKssK......gssgssgssg.",
         ".KssKssKssK......gssgssgssg.",
         ".KKKKKKKKKK......gggggggggg.",
         "............................",
         "............................",
         "............................",
         "............................",
     }},
    {"minim.bmp",
     {
         "............................",
         "............................",
         "............................",
         "............................",
         "....................ggg.....",
         ".....KKK............g.g.....",
         ".....K.K............ggg.....",
         ".....KKK....................",
         "............................",
         "............................",
         "............................",
         "............................",
         "............................",
     }},
    {"exit.bmp",
     {
         "............................",
         "............................",
         "............................",
         "...................g...g....",
         "....K...K...........g.g.....",
         ".....K.K.............g......",
         "......K.............g.g.....",
         ".....K.K...........g...g....",
         "....K...K...................",
         "............................",
         "............................",
         "............................",
         "............................",
     }},
};

class ButtonPicture : public testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonPicture, IsA16ColourBitmapOf28By13)
{
    const auto bytes = readBytes(kFolder / GetParam().file);
    // 54 bytes of headers and 64 of palette must be there before the fixed offsets below are read.
    // The exact length, pixels included, is checked further down.
    ASSERT_GE(bytes.size(), 54u + 64u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(bytes, 2), bytes.size()) << "file size field";
    const InfoHeader h = infoHeader(bytes, 14, 16);
    EXPECT_EQ(h.width, 28);
    EXPECT_EQ(h.height, 13) << "positive: stored bottom-up";
    EXPECT_EQ(h.bitsPerPixel, 4u);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_TRUE(h.coloursUsed == 0 || h.coloursUsed == 16);
    // The offset field must say 118, so there is no room for anything between the palette and the
    // pixels.
    EXPECT_EQ(u32(bytes, 10), 14u + 40u + 16u * 4u) << "the pixels follow the 16-entry palette";
    // 28 pixels of 4 bits fill 14 bytes, and rows are padded to a multiple of four, which gives
    // 16. With 13 rows the file has 14 + 40 + 64 + 208 = 326 bytes.
    EXPECT_EQ(bytes.size(), 14u + 40u + 16u * 4u + 16u * 13u) << "rows of 28 pixels padded to 16 bytes";

    // The order matters as much as the colours: the comparison is entry by entry, so a palette
    // with the same sixteen colours in another order fails.
    const std::vector<QRgb> standard = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    EXPECT_EQ(h.palette, standard);
}

TEST_P(ButtonPicture, MatchesItsPicture)
{
    const QImage picture(QString::fromStdString((kFolder / GetParam().file).string()));
    // A null image would have no pixels to compare, so the test ends here if Qt cannot decode the
    // file.
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(28, 13));
    EXPECT_EQ(show(lettersOf(picture, kButtonColours)), show(GetParam().picture));
    // The button draws with the bottom-left pixel as its transparent colour.
    EXPECT_EQ(picture.pixel(0, 12) | 0xFF000000u, qRgb(128, 128, 0));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonPicture, testing::ValuesIn(kButtons),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                             std::string name = info.param.file;
                             // Test names may not contain a dot, so "play.bmp" is cut to "play".
                             return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------
// The strip picture

const std::map<char, QRgb> kStripColours = {
    {'K', qRgb(4, 4, 4)},       // black
    {'l', qRgb(204, 204, 204)}, // light grey
    {'f', qRgb(156, 156, 164)}, // face grey
    {'d', qRgb(100, 100, 108)}, // dark grey
    {'s', qRgb(188, 188, 188)}, // silver
    {'B', qRgb(4, 4, 252)},     // blue
    {'n', qRgb(4, 4, 124)},     // navy
};

// An unreadable file gives a null image of size 0 by 0. The callers' ASSERT on the size therefore
// also catches a missing picture before any pixel is read.
QImage loadStrip()
{
    return QImage(QString::fromStdString((kFolder / "strip.bmp").string()));
}

TEST(StripPicture, IsA256ColourBitmapOf105By17UsingTheSevenColours)
{
    const auto bytes = readBytes(kFolder / "strip.bmp");
    // The headers and a full palette of 256 entries, 54 + 1024 bytes, have to be present before
    // infoHeader walks through them.
    ASSERT_GE(bytes.size(), 54u + 1024u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    const InfoHeader h = infoHeader(bytes, 14, 256);
    EXPECT_EQ(h.width, 105);
    EXPECT_EQ(h.height, 17);
    EXPECT_EQ(h.bitsPerPixel, 8u);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_TRUE(h.coloursUsed == 0 || h.coloursUsed == 256);
    EXPECT_EQ(u32(bytes, 10), 14u + 40u + 256u * 4u) << "the pixels follow a 256-entry palette";
    // A row of 105 one-byte pixels is padded to 108, so the pixels take 108 * 17 = 1836 bytes and
    // the whole file 2914.
    EXPECT_EQ(bytes.size(), 14u + 40u + 256u * 4u + 108u * 17u);
    // Unlike the button palettes, this one is not compared in order: the seven colours may stand
    // anywhere in it, and the other entries are free.
    for (const auto& [letter, rgb] : kStripColours)
        EXPECT_NE(std::find(h.palette.begin(), h.palette.end(), rgb), h.palette.end()) << letter;

    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    std::set<char> used;
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 105; ++c)
            used.insert(letterOf(strip.pixel(c, r), kStripColours));
    // Equality works in both directions: a colour that is never used is missing from the set, and
    // a foreign one adds '?'.
    EXPECT_EQ(used, (std::set<char>{'K', 'l', 'f', 'd', 's', 'B', 'n'}));
}

TEST(StripPicture, HasANavyBandInTheGapAndNowhereElse)
{
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    // Each pixel compares two truths, being navy and lying in columns 51 to 53. A navy pixel
    // outside the band fails just as a gap in the band does.
    for (int c = 0; c < 105; ++c)
        for (int r = 0; r < 17; ++r)
            EXPECT_EQ(letterOf(strip.pixel(c, r), kStripColours) == 'n', c >= 51 && c <= 53)
                << "column " << c << " row " << r;
}

// The left column of each button. A button is 17 pixels wide, so the first three end at column 50,
// the band fills 51 to 53, and the last three run from 54 to 104, the final column.
const int kStripButtons[] = {0, 17, 34, 54, 71, 88};

// The raised edges: black on the right and bottom, light grey on the left and
// top, dark grey inside the bottom edge and at the one pixel (15, 1); where two
// edges meet, the first of those wins.
TEST(StripPicture, EveryButtonHasTheRaisedEdges)
{
    // Positions count from the button's own top left corner, so one list serves all six buttons.
    struct Spot {
        int c, r;
        char colour;
    };
    // The corners show which edge wins: (16, 0) is black although the top is light grey, and (0,
    // 15) is light grey although the dark line runs along row 15. The face pixels next to the
    // edges make sure that no edge is thicker than one pixel.
    const Spot spots[] = {
        {16, 0, 'K'},  {16, 8, 'K'},  {16, 16, 'K'}, {0, 16, 'K'},  {8, 16, 'K'}, {16, 15, 'K'},
        {0, 0, 'l'},   {8, 0, 'l'},   {15, 0, 'l'},  {0, 8, 'l'},   {0, 15, 'l'},
        {1, 15, 'd'},  {8, 15, 'd'},  {15, 15, 'd'}, {15, 1, 'd'},
        {15, 2, 'f'},  {15, 8, 'f'},  {15, 14, 'f'}, {1, 1, 'f'},   {14, 1, 'f'}, {1, 14, 'f'}, {14, 14, 'f'},
    };
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    // Adding the button's left column moves the spot into the strip: spot (15, 1) of the button at
    // 54 is pixel (69, 1).
    for (int left : kStripButtons)
        for (const Spot& s : spots)
            EXPECT_EQ(letterOf(strip.pixel(left + s.c, s.r), kStripColours), s.colour)
                << "button at " << left << ", pixel (" << s.c << ", " << s.r << ")";
}

// Six raised buttons with the strip's glyphs: black on the right and bottom
// edges, light grey on the left and top, dark grey inside the bottom edge and at
// (15, 1), face grey inside; a navy band in the gap after the third. Written in
// two halves: Play, Stop, Rewind and the band; Mode, Minimize, Exit.
const Picture kStripLeft = {
    "llllllllllllllllKllllllllllllllllKllllllllllllllllKnnn",
    "lffffffffffffffdKlffffffffffffffdKlffffffffffffffdKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "lffffffKffffffffKlfffffffffffffffKlfffffffKfKfffffKnnn",
    "lffffffKKfffffffKlfffffffffffffffKlffffffKKfKfffffKnnn",
    "lffffffKKKffffffKlffffffdddddffffKlfffffKKKfKfffffKnnn",
    "lffffffKKKKfffffKlffffffdddddffffKlffffKKKKfKfffffKnnn",
    "lffffffKKKffffffKlffffffdddddffffKlfffffKKKfKfffffKnnn",
    "lffffffKKfffffffKlffffffdddddffffKlffffffKKfKfffffKnnn",
    "lffffffKffffffffKlffffffdddddffffKlfffffffKfKfffffKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffKnnn",
    "ldddddddddddddddKldddddddddddddddKldddddddddddddddKnnn",
    "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKnnn",
};
// Its rows must line up with those of the left half: 54 letters there and 51 here make the 105
// columns of the strip.
const Picture kStripRight = {
    "llllllllllllllllKllllllllllllllllKllllllllllllllllK",
    "lffffffffffffffdKlffffffffffffffdKlffffffffffffffdK",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffK",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffK",
    "lffKKKKKKKKKKfffKlfffffffffffffffKlfffffffffffffffK",
    "lffKsKBBBBKsKfffKlfffffffffffffffKlfffffffffffffffK",
    "lffKsKBBBBKsKfffKlfffffffffffffffKlfffffKfffKfffffK",
    "lffKKKKKKKKKKfffKlffffffKKKffffffKlffffffKfKffffffK",
    "lffKssKssKssKfffKlffffffKfKffffffKlfffffffKfffffffK",
    "lffKssKssKssKfffKlffffffKKKffffffKlffffffKfKffffffK",
    "lffKssKssKssKfffKlfffffffffffffffKlfffffKfffKfffffK",
    "lffKssKssKssKfffKlfffffffffffffffKlfffffffffffffffK",
    "lffKKKKKKKKKKfffKlfffffffffffffffKlfffffffffffffffK",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffK",
    "lfffffffffffffffKlfffffffffffffffKlfffffffffffffffK",
    "ldddddddddddddddKldddddddddddddddKldddddddddddddddK",
    "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
};

TEST(StripPicture, MatchesItsPicture)
{
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    Picture expected;
    // Both halves are indexed with the same row, so they need the same number of rows, 17 each;
    // the index itself is not checked.
    for (std::size_t r = 0; r < kStripLeft.size(); ++r)
        expected.push_back(kStripLeft[r] + kStripRight[r]);
    EXPECT_EQ(show(lettersOf(strip, kStripColours)), show(expected));
}

// ---------------------------------------------------------------------------
// The program icon

TEST(ProgramIcon, IsOne32By32SixteenColourIconWithAMask)
{
    const auto bytes = readBytes(kFolder / "sonetta.ico");
    // 6 bytes of directory and 16 for its one entry make the 22. Header, palette, colour rows and
    // mask follow, 766 bytes in all.
    ASSERT_GE(bytes.size(), 22u + 40u + 64u + 512u + 128u);
    EXPECT_EQ(u16(bytes, 0), 0u);
    EXPECT_EQ(u16(bytes, 2), 1u) << "an icon";
    ASSERT_EQ(u16(bytes, 4), 1u) << "one image";
    // The directory entry starts at byte 6 with the width, height and colour count in one byte
    // each. These repeat what the header inside the image says, so both places are checked.
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(bytes[8], 16) << "colours";
    EXPECT_EQ(u16(bytes, 12), 4u) << "bits per pixel";
    const std::uint32_t size = u32(bytes, 14);
    const std::uint32_t offset = u32(bytes, 18);
    // The image data must reach exactly to the end of the file. This ends the test on a wrong
    // offset before that offset is used to read the header.
    ASSERT_EQ(offset + size, bytes.size());

    const InfoHeader h = infoHeader(bytes, offset, 16);
    EXPECT_EQ(h.width, 32);
    // The height field counts both parts, 32 rows of colour and 32 of mask, although the icon is
    // 32 pixels high.
    EXPECT_EQ(h.height, 64) << "colour image and mask";
    EXPECT_EQ(h.bitsPerPixel, 4u);
    EXPECT_EQ(h.compression, 0u);
    // A colour row takes 16 bytes at 4 bits a pixel, and a mask row 4 bytes at one bit. That makes
    // 40 + 64 + 512 + 128 = 744, which together with the 22 bytes before it gives 766.
    EXPECT_EQ(size, 40u + 64u + 32u * 16u + 32u * 4u);

    // The AND mask, bottom row first: a set bit lets the desktop show through.
    const std::size_t mask = offset + 40 + 64 + 32 * 16;
    auto transparent = [&](int c, int r) {
        // The rows are stored from the bottom, hence 31 - r, with 4 bytes to a row and 8 pixels to
        // a byte.
        const std::size_t at = mask + static_cast<std::size_t>(31 - r) * 4 + static_cast<std::size_t>(c / 8);
        // The leftmost pixel is the highest bit. Column 10 lies in byte 1 of its row, at bit 0x80
        // >> 2 = 0x20.
        return (bytes.at(at) & (0x80 >> (c % 8))) != 0;
    };
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // The half moves from the pixel's corner to its centre, so that the disc around (16,
            // 16) is symmetrical: columns 0 and 31 give -15.5 and 15.5.
            const double dx = c + 0.5 - 16.0;
            const double dy = r + 0.5 - 16.0;
            const double distance = std::sqrt(dx * dx + dy * dy);
            // Distances from 14 to 16 are left open, because the rim may be rounded either way
            // there. Pixel (0, 0) is about 21.9 away and must be transparent; (16, 2) is about
            // 13.5 away and must be opaque. The drawn picture below settles the rim.
            if (distance < 14.0) {
                EXPECT_FALSE(transparent(c, r)) << "inside the disc at (" << c << ", " << r << ")";
            } else if (distance > 16.0) {
                EXPECT_TRUE(transparent(c, r)) << "outside the disc at (" << c << ", " << r << ")";
            }
        }
    }
}

TEST(ProgramIcon, IsATealDiscWithBlackAndGrey)
{
    const QImage icon(QString::fromStdString((kFolder / "sonetta.ico").string()));
    ASSERT_FALSE(icon.isNull()) << "Qt reads the icon";
    ASSERT_EQ(icon.size(), QSize(32, 32));
    for (auto [c, r] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(qAlpha(icon.pixel(c, r)), 0) << "corner (" << c << ", " << r << ")";

    // Only fully opaque pixels are counted, so neither the ground nor whatever colour lies under
    // it adds an entry.
    std::map<QRgb, int> counts;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            if (qAlpha(icon.pixel(c, r)) == 255)
                ++counts[icon.pixel(c, r) | 0xFF000000u];
    const QRgb teal = qRgb(0, 128, 128), black = qRgb(0, 0, 0), grey = qRgb(128, 128, 128);
    // The number of colours has to be read before the lookups below: the index operator of a map
    // inserts a missing key, which would raise the count.
    EXPECT_EQ(counts.size(), 3u) << "only teal, black and grey";
    EXPECT_GT(counts[teal], counts[black]) << "mostly teal";
    // Loose lower limits that describe the look of the icon; the exact pixels are compared with
    // the drawing in the next test.
    EXPECT_GT(counts[black], 100) << "large notes";
    EXPECT_GT(counts[grey], 10) << "highlights";

    // The middle of the disc, between the stems under the beam, is open teal.
    for (int r = 12; r <= 15; ++r)
        for (int c = 15; c <= 18; ++c)
            EXPECT_EQ(icon.pixel(c, r) | 0xFF000000u, teal) << "(" << c << ", " << r << ")";
}

// A teal disc on a transparent ground ('_'), with two black beamed notes and
// their grey highlights, and black strokes around the rim.
const Picture kIcon = {
    "________________________________",
    "____________KKtttttt____________",
    "_________tttttKKttttttt_________",
    "________ttttttttKKtttttt________",
    "______tttttttttttttttttttt______",
    "_____tKKtttKKKKKKKKKKKKKttt_____",
    "____ttttKKtKgggggggggggKtttt____",
    "____tttttttKKKKKKKKKKKKKtKKt____",
    "___ttttttttKgKKKKKKKKKgKtttKK___",
    "__KttttttttKgKKKKKKKKKgKtttttK__",
    "__tKKttttttKgKtttttttKgKtttttt__",
    "__tttKKttttKgKtttttttKgKtttttt__",
    "_ttttttKKttKgKtttttttKgKttttttt_",
    "_ttttttttKtKgKtttttttKgKtKttttt_",
    "_ttttttttttKgKtttttttKgKttKKttt_",
    "_KtttttttttKgKtttttttKgKttttKKt_",
    "_tKKtttttttKgKttttKKKKgKttttttK_",
    "_tttKKtttttKgKtttKKKKKKKttttttt_",
    "_tttttKKtttKgKttKKKKKKKKttttttt_",
    "_tttttttKKtKgKttKKKKKKKKttttttt_",
    "__tttttttttKgKttKKKKKKKttKKttt__",
    "__ttttttKKKKgKttKKKKKKtttttKKt__",
    "__KttttKKKKKKKtttKKKtttttttttK__",
    "___KKtKKKKKKKKttttttttttttttt___",
    "____ttKKKKKKKKtttttKKKtttttt____",
    "____ttKKKKKKKtttttttttKKtttt____",
    "_____tKKKKKKttttttttttttKKt_____",
    "______tKKKttKKtttttttttttt______",
    "________ttttttKKtttttttt________",
    "_________tttttttKKttttt_________",
    "____________ttttttKK____________",
    "________________________________",
};

TEST(ProgramIcon, MatchesItsPicture)
{
    const QImage icon(QString::fromStdString((kFolder / "sonetta.ico").string()));
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // '_' needs no entry, since lettersOf writes it for transparent pixels before it looks up a
    // colour.
    const std::map<char, QRgb> colours = {{'t', qRgb(0, 128, 128)}, {'K', qRgb(0, 0, 0)}, {'g', qRgb(128, 128, 128)}};
    EXPECT_EQ(show(lettersOf(icon, colours)), show(kIcon));
}

TEST(ProgramIcon, ThemeRenderingsMatchTheIcon)
{
    const QImage icon(QString::fromStdString((kFolder / "sonetta.ico").string()));
    const QImage small(QString::fromStdString((kFolder / "sonetta-32.png").string()));
    const QImage large(QString::fromStdString((kFolder / "sonetta-48.png").string()));
    ASSERT_EQ(small.size(), QSize(32, 32));
    ASSERT_EQ(large.size(), QSize(48, 48));
    // Images in different pixel formats do not compare equal even when they look the same, and the
    // two files go through different readers. Both are therefore brought to one format first.
    EXPECT_EQ(small.convertToFormat(QImage::Format_ARGB32), icon.convertToFormat(QImage::Format_ARGB32))
        << "the 32 px rendering is the icon itself";
    EXPECT_TRUE(large.hasAlphaChannel());
    for (auto [c, r] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}})
        EXPECT_EQ(qAlpha(large.pixel(c, r)), 0) << "corner (" << c << ", " << r << ")";
    // Scaled down by 48 to 32, this point falls at about (16, 13), inside the open teal area of
    // the small icon. The colour is compared with its alpha, so the pixel must be opaque as well.
    // Apart from the corners, it is the one place where the large rendering's colour is checked.
    EXPECT_EQ(large.pixel(24, 20), qRgb(0, 128, 128)) << "open teal under the beam";
}

// ---------------------------------------------------------------------------
// The compiled-in copies

TEST(PictureResources, AreLinkedInAndMatchTheFiles)
{
    // The two PNG renderings are not in this list; only the bitmaps and the icon are expected
    // inside the program.
    for (const char* name : {"play.bmp", "stop.bmp", "rew.bmp", "mode1.bmp", "mode2.bmp", "minim.bmp",
                             "exit.bmp", "strip.bmp", "sonetta.ico"}) {
        QFile resource(QStringLiteral(":/sonetta/") + QString::fromLatin1(name));
        // An ASSERT inside the loop ends the whole test, so after one resource that does not open,
        // the remaining names are not compared.
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << name;
        const QByteArray content = resource.readAll();
        const auto file = readBytes(kFolder / name);
        // QByteArray holds plain char, which may be signed. Converting to the element type of the
        // file's bytes makes values from 128 up compare equal.
        EXPECT_EQ(std::vector<std::uint8_t>(content.begin(), content.end()), file) << name;
    }
}

} // namespace
