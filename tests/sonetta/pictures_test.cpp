// Reads back the pictures that the build generates and compares them with the
// pixel tables of the button pictures, the strip picture and the program icon.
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

const std::filesystem::path kFolder = SONETTA_RESOURCES_DIR;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return u16(b, at) | u16(b, at + 2) << 16;
}
std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

struct InfoHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<QRgb> palette;
};

// A BITMAPINFOHEADER at `at`, followed by `entries` palette entries.
InfoHeader infoHeader(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t entries)
{
    InfoHeader h;
    EXPECT_EQ(u32(b, at), 40u) << "BITMAPINFOHEADER size";
    h.width = i32(b, at + 4);
    h.height = i32(b, at + 8);
    EXPECT_EQ(u16(b, at + 12), 1u) << "planes";
    h.bitsPerPixel = u16(b, at + 14);
    h.compression = u32(b, at + 16);
    h.coloursUsed = u32(b, at + 32);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t e = at + 40 + 4 * i;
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

char letterOf(QRgb colour, const std::map<char, QRgb>& colours)
{
    for (const auto& [letter, rgb] : colours)
        if (rgb == (colour | 0xFF000000u))
            return letter;
    return '?';
}

// Pixels as the table names them: (column, row) inside one image.
struct Paint {
    char colour;
    std::vector<std::pair<int, int>> pixels;
};

Paint column(char colour, int c, int firstRow, int lastRow)
{
    Paint p{colour, {}};
    for (int r = firstRow; r <= lastRow; ++r)
        p.pixels.emplace_back(c, r);
    return p;
}
Paint row(char colour, int r, int firstColumn, int lastColumn)
{
    Paint p{colour, {}};
    for (int c = firstColumn; c <= lastColumn; ++c)
        p.pixels.emplace_back(c, r);
    return p;
}
Paint area(char colour, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    Paint p{colour, {}};
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
            p.pixels.emplace_back(c, r);
    return p;
}
Paint pixels(char colour, std::vector<std::pair<int, int>> list) { return {colour, std::move(list)}; }

using Image = std::vector<std::string>; // rows of letters

Image paint(int width, int height, char background, const std::vector<Paint>& strokes)
{
    Image image(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), background));
    for (const Paint& p : strokes)
        for (auto [c, r] : p.pixels)
            image.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c)) = p.colour;
    return image;
}

// Where the table describes the disabled image as the enabled design moved
// and recoloured.
std::vector<Paint> moved(std::vector<Paint> strokes, int right, int down, const std::map<char, char>& recolour)
{
    for (Paint& p : strokes) {
        if (recolour.count(p.colour))
            p.colour = recolour.at(p.colour);
        for (auto& [c, r] : p.pixels) {
            c += right;
            r += down;
        }
    }
    return strokes;
}

std::vector<Paint> operator+(std::vector<Paint> a, const std::vector<Paint>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Paint> outline(char colour, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    return {row(colour, firstRow, firstColumn, lastColumn), row(colour, lastRow, firstColumn, lastColumn),
            column(colour, firstColumn, firstRow, lastRow), column(colour, lastColumn, firstRow, lastRow)};
}

const std::vector<Paint> kMode1Enabled =
    outline('K', 1, 10, 2, 10)
    + std::vector<Paint>{row('K', 5, 1, 10),
                         area('s', 2, 2, 3, 4), area('K', 3, 3, 3, 4), area('B', 4, 7, 3, 4),
                         area('K', 8, 8, 3, 4), area('s', 9, 9, 3, 4),
                         area('s', 2, 3, 6, 9), area('K', 4, 4, 6, 9), area('s', 5, 6, 6, 9),
                         area('K', 7, 7, 6, 9), area('s', 8, 9, 6, 9)};
const std::vector<Paint> kMode2Enabled =
    outline('K', 1, 10, 4, 8)
    + std::vector<Paint>{area('s', 2, 3, 5, 7), area('K', 4, 4, 5, 7), area('s', 5, 6, 5, 7),
                         area('K', 7, 7, 5, 7), area('s', 8, 9, 5, 7)};
const std::vector<Paint> kExitEnabled = {
    pixels('K', {{4, 4}, {8, 4}, {5, 5}, {7, 5}, {6, 6}, {5, 7}, {7, 7}, {4, 8}, {8, 8}})};

struct ButtonCase {
    const char* file;
    std::vector<Paint> enabled;
    std::vector<Paint> disabled;
};

std::ostream& operator<<(std::ostream& out, const ButtonCase& c) { return out << c.file; }

const ButtonCase kButtons[] = {
    {"play.bmp",
     {column('K', 5, 3, 9), column('K', 6, 4, 8), column('K', 7, 5, 7), column('K', 8, 6, 6)},
     {column('g', 6, 4, 10), column('g', 7, 5, 9), column('g', 8, 6, 8), column('g', 9, 7, 7)}},
    {"stop.bmp", {area('K', 4, 8, 4, 8)}, {area('g', 5, 9, 5, 9)}},
    {"rew.bmp",
     {column('K', 3, 6, 6), column('K', 4, 5, 7), column('K', 5, 4, 8), column('K', 6, 3, 9), column('K', 8, 3, 9)},
     {column('g', 4, 5, 5), column('g', 5, 4, 6), column('g', 6, 3, 7), column('g', 7, 2, 8), column('g', 9, 2, 8)}},
    {"mode1.bmp", kMode1Enabled, moved(kMode1Enabled, 2, -1, {{'K', 'g'}, {'B', 't'}})},
    {"mode2.bmp", kMode2Enabled, moved(kMode2Enabled, 2, 0, {{'K', 'g'}})},
    {"minim.bmp",
     {row('K', 5, 5, 7), pixels('K', {{5, 6}, {7, 6}}), row('K', 7, 5, 7)},
     {row('g', 4, 6, 8), pixels('g', {{6, 5}, {8, 5}}), row('g', 6, 6, 8)}},
    {"exit.bmp", kExitEnabled, moved(kExitEnabled, 1, -1, {{'K', 'g'}})},
};

std::string show(const Image& image)
{
    std::string text;
    for (const std::string& line : image)
        text += line + "\n";
    return text;
}

class ButtonPicture : public testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonPicture, IsA16ColourBitmapOf28By13)
{
    const auto bytes = readBytes(kFolder / GetParam().file);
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
    EXPECT_EQ(u32(bytes, 10), 14u + 40u + 16u * 4u) << "the pixels follow the 16-entry palette";
    EXPECT_EQ(bytes.size(), 14u + 40u + 16u * 4u + 16u * 13u) << "rows of 28 pixels padded to 16 bytes";

    const std::vector<QRgb> standard = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    EXPECT_EQ(h.palette, standard);
}

TEST_P(ButtonPicture, MatchesItsPixelTable)
{
    const QImage picture(QString::fromStdString((kFolder / GetParam().file).string()));
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(28, 13));

    const Image enabled = paint(14, 13, '.', GetParam().enabled);
    const Image disabled = paint(14, 13, '.', GetParam().disabled);
    Image actualEnabled(13), actualDisabled(13);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 14; ++c) {
            actualEnabled[static_cast<std::size_t>(r)] += letterOf(picture.pixel(c, r), kButtonColours);
            actualDisabled[static_cast<std::size_t>(r)] += letterOf(picture.pixel(14 + c, r), kButtonColours);
        }
    }
    EXPECT_EQ(show(actualEnabled), show(enabled)) << "enabled image, columns 0-13";
    EXPECT_EQ(show(actualDisabled), show(disabled)) << "disabled image, columns 14-27";
    // The button draws with the bottom-left pixel as its transparent colour.
    EXPECT_EQ(picture.pixel(0, 12) | 0xFF000000u, qRgb(128, 128, 0));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonPicture, testing::ValuesIn(kButtons),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                             std::string name = info.param.file;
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

QImage loadStrip()
{
    return QImage(QString::fromStdString((kFolder / "strip.bmp").string()));
}

TEST(StripPicture, IsA256ColourBitmapOf105By17UsingTheSevenColours)
{
    const auto bytes = readBytes(kFolder / "strip.bmp");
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
    EXPECT_EQ(bytes.size(), 14u + 40u + 256u * 4u + 108u * 17u);
    for (const auto& [letter, rgb] : kStripColours)
        EXPECT_NE(std::find(h.palette.begin(), h.palette.end(), rgb), h.palette.end()) << letter;

    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    std::set<char> used;
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 105; ++c)
            used.insert(letterOf(strip.pixel(c, r), kStripColours));
    EXPECT_EQ(used, (std::set<char>{'K', 'l', 'f', 'd', 's', 'B', 'n'}));
}

TEST(StripPicture, HasANavyBandInTheGapAndNowhereElse)
{
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    for (int c = 0; c < 105; ++c)
        for (int r = 0; r < 17; ++r)
            EXPECT_EQ(letterOf(strip.pixel(c, r), kStripColours) == 'n', c >= 51 && c <= 53)
                << "column " << c << " row " << r;
}

const int kStripButtons[] = {0, 17, 34, 54, 71, 88};

// The raised edges: black on the right and bottom, light grey on the left and
// top, dark grey inside the bottom edge and at the one pixel (15, 1); where two
// edges meet, the first of those wins.
TEST(StripPicture, EveryButtonHasTheRaisedEdges)
{
    struct Spot {
        int c, r;
        char colour;
    };
    const Spot spots[] = {
        {16, 0, 'K'},  {16, 8, 'K'},  {16, 16, 'K'}, {0, 16, 'K'},  {8, 16, 'K'}, {16, 15, 'K'},
        {0, 0, 'l'},   {8, 0, 'l'},   {15, 0, 'l'},  {0, 8, 'l'},   {0, 15, 'l'},
        {1, 15, 'd'},  {8, 15, 'd'},  {15, 15, 'd'}, {15, 1, 'd'},
        {15, 2, 'f'},  {15, 8, 'f'},  {15, 14, 'f'}, {1, 1, 'f'},   {14, 1, 'f'}, {1, 14, 'f'}, {14, 14, 'f'},
    };
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    for (int left : kStripButtons)
        for (const Spot& s : spots)
            EXPECT_EQ(letterOf(strip.pixel(left + s.c, s.r), kStripColours), s.colour)
                << "button at " << left << ", pixel (" << s.c << ", " << s.r << ")";
}

struct StripGlyph {
    int left;
    std::vector<Paint> glyph;
};

std::ostream& operator<<(std::ostream& out, const StripGlyph& g) { return out << "button at " << g.left; }

std::vector<Paint> modeGlyph()
{
    std::vector<Paint> glyph = {
        column('K', 3, 4, 12), column('K', 12, 4, 12),
        row('K', 4, 3, 12),    row('K', 7, 3, 12),     row('K', 12, 3, 12),
        column('K', 6, 7, 12), column('K', 9, 7, 12),
        column('K', 5, 4, 7),  column('K', 10, 4, 7),
        area('B', 6, 9, 5, 6),
    };
    // Silver: every pixel of columns 4-11, rows 5-11 that is neither black nor blue.
    const Image drawn = paint(17, 17, 'f', glyph);
    Paint silver{'s', {}};
    for (int r = 5; r <= 11; ++r)
        for (int c = 4; c <= 11; ++c)
            if (drawn[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == 'f')
                silver.pixels.emplace_back(c, r);
    glyph.push_back(silver);
    return glyph;
}

const StripGlyph kStripGlyphs[] = {
    {0, {column('K', 7, 5, 11), column('K', 8, 6, 10), column('K', 9, 7, 9), column('K', 10, 8, 8)}},
    {17, {area('d', 7, 11, 7, 11)}},
    {34, {column('K', 5, 8, 8), column('K', 6, 7, 9), column('K', 7, 6, 10), column('K', 8, 5, 11),
          column('K', 10, 5, 11)}},
    {54, modeGlyph()},
    {71, outline('K', 7, 9, 7, 9)},
    {88, {pixels('K', {{6, 6}, {10, 6}, {7, 7}, {9, 7}, {8, 8}, {7, 9}, {9, 9}, {6, 10}, {10, 10}})}},
};

class StripButtonFace : public testing::TestWithParam<StripGlyph> {};

// Inside the edges (columns 1-14, rows 1-14) a button is face grey except its glyph.
TEST_P(StripButtonFace, ShowsItsGlyphOnFaceGrey)
{
    const QImage strip = loadStrip();
    ASSERT_EQ(strip.size(), QSize(105, 17));
    const Image expected = paint(17, 17, 'f', GetParam().glyph);
    Image wanted, actual;
    for (int r = 1; r <= 14; ++r) {
        wanted.push_back(expected[static_cast<std::size_t>(r)].substr(1, 14));
        std::string line;
        for (int c = 1; c <= 14; ++c)
            line += letterOf(strip.pixel(GetParam().left + c, r), kStripColours);
        actual.push_back(line);
    }
    EXPECT_EQ(show(actual), show(wanted));
}

INSTANTIATE_TEST_SUITE_P(Strip, StripButtonFace, testing::ValuesIn(kStripGlyphs),
                         [](const testing::TestParamInfo<StripGlyph>& info) {
                             return "column" + std::to_string(info.param.left);
                         });

// ---------------------------------------------------------------------------
// The program icon

TEST(ProgramIcon, IsOne32By32SixteenColourIconWithAMask)
{
    const auto bytes = readBytes(kFolder / "sonetta.ico");
    ASSERT_GE(bytes.size(), 22u + 40u + 64u + 512u + 128u);
    EXPECT_EQ(u16(bytes, 0), 0u);
    EXPECT_EQ(u16(bytes, 2), 1u) << "an icon";
    ASSERT_EQ(u16(bytes, 4), 1u) << "one image";
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(bytes[8], 16) << "colours";
    EXPECT_EQ(u16(bytes, 12), 4u) << "bits per pixel";
    const std::uint32_t size = u32(bytes, 14);
    const std::uint32_t offset = u32(bytes, 18);
    ASSERT_EQ(offset + size, bytes.size());

    const InfoHeader h = infoHeader(bytes, offset, 16);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.height, 64) << "colour image and mask";
    EXPECT_EQ(h.bitsPerPixel, 4u);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(size, 40u + 64u + 32u * 16u + 32u * 4u);

    // The AND mask, bottom row first: a set bit lets the desktop show through.
    const std::size_t mask = offset + 40 + 64 + 32 * 16;
    auto transparent = [&](int c, int r) {
        const std::size_t at = mask + static_cast<std::size_t>(31 - r) * 4 + static_cast<std::size_t>(c / 8);
        return (bytes.at(at) & (0x80 >> (c % 8))) != 0;
    };
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const double dx = c + 0.5 - 16.0;
            const double dy = r + 0.5 - 16.0;
            const double distance = std::sqrt(dx * dx + dy * dy);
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

    std::map<QRgb, int> counts;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            if (qAlpha(icon.pixel(c, r)) == 255)
                ++counts[icon.pixel(c, r) | 0xFF000000u];
    const QRgb teal = qRgb(0, 128, 128), black = qRgb(0, 0, 0), grey = qRgb(128, 128, 128);
    EXPECT_EQ(counts.size(), 3u) << "only teal, black and grey";
    EXPECT_GT(counts[teal], counts[black]) << "mostly teal";
    EXPECT_GT(counts[black], 100) << "large notes";
    EXPECT_GT(counts[grey], 10) << "highlights";

    // The middle of the disc, between the stems under the beam, is open teal.
    for (int r = 12; r <= 15; ++r)
        for (int c = 15; c <= 18; ++c)
            EXPECT_EQ(icon.pixel(c, r) | 0xFF000000u, teal) << "(" << c << ", " << r << ")";
}

TEST(ProgramIcon, ThemeRenderingsMatchTheIcon)
{
    const QImage icon(QString::fromStdString((kFolder / "sonetta.ico").string()));
    const QImage small(QString::fromStdString((kFolder / "sonetta-32.png").string()));
    const QImage large(QString::fromStdString((kFolder / "sonetta-48.png").string()));
    ASSERT_EQ(small.size(), QSize(32, 32));
    ASSERT_EQ(large.size(), QSize(48, 48));
    EXPECT_EQ(small.convertToFormat(QImage::Format_ARGB32), icon.convertToFormat(QImage::Format_ARGB32))
        << "the 32 px rendering is the icon itself";
    EXPECT_TRUE(large.hasAlphaChannel());
    for (auto [c, r] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}})
        EXPECT_EQ(qAlpha(large.pixel(c, r)), 0) << "corner (" << c << ", " << r << ")";
    EXPECT_EQ(large.pixel(24, 20), qRgb(0, 128, 128)) << "open teal under the beam";
}

// ---------------------------------------------------------------------------
// The compiled-in copies

TEST(PictureResources, AreLinkedInAndMatchTheFiles)
{
    for (const char* name : {"play.bmp", "stop.bmp", "rew.bmp", "mode1.bmp", "mode2.bmp", "minim.bmp",
                             "exit.bmp", "strip.bmp", "sonetta.ico"}) {
        QFile resource(QStringLiteral(":/sonetta/") + QString::fromLatin1(name));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << name;
        const QByteArray content = resource.readAll();
        const auto file = readBytes(kFolder / name);
        EXPECT_EQ(std::vector<std::uint8_t>(content.begin(), content.end()), file) << name;
    }
}

} // namespace
