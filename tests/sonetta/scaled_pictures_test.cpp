// The strip's pictures at the scales between the designed pixels: the button
// glyphs and the slider's thumb at 1.25× and 1.5× drawn below as text, one
// letter a device pixel, and the rules a sharp picture keeps checked at every
// scale from 1× to 3× in quarter steps. The 1× pictures themselves are held by
// pictures_test.

#include "vcl/pixel_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vcl::pixels;
using Picture = std::vector<std::string>;

// The letters of pictures_test: '.' olive, 'K' black, 'g' grey, 's' silver,
// 'B' blue, 't' teal.
char glyphLetter(std::uint8_t colour)
{
    // A colour outside the palette becomes '?', a letter that the pictures below never use, so the
    // comparison fails and the printed text shows where the stray pixel lies.
    switch (colour) {
    case kGlyphOlive:
        return '.';
    case kGlyphBlack:
        return 'K';
    case kGlyphGrey:
        return 'g';
    case kGlyphSilver:
        return 's';
    case kGlyphBlue:
        return 'B';
    case kGlyphTeal:
        return 't';
    default:
        return '?';
    }
}

// The thumb's letters: 'f' face, 'h' highlight, 'K' the dark outer edge, 'l'
// the light inner edge, 'd' the shadow.
char faceLetter(std::uint8_t colour)
{
    // The colour's number is the index, so the letters must stand in the order of the face
    // colours' values. The array is a plain list of five characters without a closing zero, so its
    // size is the count: 4 gives 'd', and 5 or more gives '?'.
    constexpr char kLetters[] = {'f', 'h', 'K', 'l', 'd'};
    return colour < sizeof kLetters ? kLetters[colour] : '?';
}

// Turns a canvas into text, one line per pixel row from the top. The canvas takes the column first
// and the row second. As every row ends in a newline, a wrong width or height changes the text as
// surely as a wrong colour does.
std::string show(const Canvas& canvas, char (*letter)(std::uint8_t))
{
    std::string text;
    for (int r = 0; r < canvas.height(); ++r) {
        for (int c = 0; c < canvas.width(); ++c)
            text += letter(canvas.at(c, r));
        text += '\n';
    }
    return text;
}

// The expected side of the comparison has to be formatted just as the canvas is, with a newline
// after the last row too; otherwise no picture would ever match.
std::string show(const Picture& picture)
{
    std::string text;
    for (const std::string& line : picture)
        text += line + "\n";
    return text;
}

// One drawn picture and what to ask for to get it. Both images are in one canvas, so the rows are
// twice a single image's width: 36 letters at 1.25×, 18 for each half.
struct GlyphCase {
    // Looked up with glyphOfFile to find the glyph, and its part before the dot goes into the
    // test's name.
    const char* file;
    double scale;
    Picture picture; // the enabled image on the left half, the disabled one on the right
};

// googletest finds this through the type's namespace and prints a failing parameter with it, as
// "play.bmp at 1.25"; without it the report would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const GlyphCase& c) { return out << c.file << " at " << c.scale; }

// Every stroke one device pixel wide at both scales (1.5 rounds a line down,
// thinner rather than bolder); the shapes centred where the design has them.
const GlyphCase kGlyphsAt125[] = {
    {"play.bmp", 1.25,
     {
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "......K.............................",
         "......KK.................g..........",
         "......KKK................gg.........",
         "......KKKK...............ggg........",
         "......KKKKK..............gggg.......",
         "......KKKK...............ggggg......",
         "......KKK................gggg.......",
         "......KK.................ggg........",
         "......K..................gg.........",
         ".........................g..........",
         "....................................",
         "....................................",
     }},
    {"stop.bmp", 1.25,
     {
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         ".....KKKKKK.........................",
         ".....KKKKKK.............gggggg......",
         ".....KKKKKK.............gggggg......",
         ".....KKKKKK.............gggggg......",
         ".....KKKKKK.............gggggg......",
         ".....KKKKKK.............gggggg......",
         "........................gggggg......",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
     }},
    {"rew.bmp", 1.25,
     {
         "....................................",
         "....................................",
         "....................................",
         "...........................g.g......",
         "........K.K...............gg.g......",
         ".......KK.K..............ggg.g......",
         "......KKK.K.............gggg.g......",
         ".....KKKK.K............ggggg.g......",
         "....KKKKK.K.............gggg.g......",
         ".....KKKK.K..............ggg.g......",
         "......KKK.K...............gg.g......",
         ".......KK.K................g.g......",
         "........K.K.........................",
         "....................................",
         "....................................",
         "....................................",
     }},
    {"mode1.bmp", 1.25,
     {
         "....................................",
         "....................................",
         ".....................ggggggggggggg..",
         ".KKKKKKKKKKKKK.......gssgtttttgssg..",
         ".KssKBBBBBKssK.......gssgtttttgssg..",
         ".KssKBBBBBKssK.......gssgtttttgssg..",
         ".KssKBBBBBKssK.......ggggggggggggg..",
         ".KKKKKKKKKKKKK.......gsssgsssgsssg..",
         ".KsssKsssKsssK.......gsssgsssgsssg..",
         ".KsssKsssKsssK.......gsssgsssgsssg..",
         ".KsssKsssKsssK.......gsssgsssgsssg..",
         ".KsssKsssKsssK.......gsssgsssgsssg..",
         ".KsssKsssKsssK.......ggggggggggggg..",
         ".KKKKKKKKKKKKK......................",
         "....................................",
         "....................................",
     }},
    {"minim.bmp", 1.25,
     {
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         ".........................gggg.......",
         "......KKKK...............g..g.......",
         "......K..K...............g..g.......",
         "......K..K...............gggg.......",
         "......KKKK..........................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
     }},
    {"exit.bmp", 1.25,
     {
         "....................................",
         "....................................",
         "....................................",
         "....................................",
         "........................g.....g.....",
         ".....K.....K.............g...g......",
         "......K...K...............g.g.......",
         ".......K.K.................g........",
         "........K.................g.g.......",
         ".......K.K...............g...g......",
         "......K...K.............g.....g.....",
         ".....K.....K........................",
         "....................................",
         "....................................",
         "....................................",
         "....................................",
     }},
};

const GlyphCase kGlyphsAt150[] = {
    {"play.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "........K.................................",
         "........KK....................g...........",
         "........KKK...................gg..........",
         "........KKKK..................ggg.........",
         "........KKKKK.................gggg........",
         "........KKKKKK................ggggg.......",
         "........KKKKK.................gggggg......",
         "........KKKK..................ggggg.......",
         "........KKK...................gggg........",
         "........KK....................ggg.........",
         "........K.....................gg..........",
         "..............................g...........",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
    {"stop.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "......KKKKKKKK............................",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "......KKKKKKKK..............gggggggg......",
         "............................gggggggg......",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
    {"rew.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "................................g.g.......",
         "..........K.K..................gg.g.......",
         ".........KK.K.................ggg.g.......",
         "........KKK.K................gggg.g.......",
         ".......KKKK.K...............ggggg.g.......",
         "......KKKKK.K..............gggggg.g.......",
         ".....KKKKKK.K...............ggggg.g.......",
         "......KKKKK.K................gggg.g.......",
         ".......KKKK.K.................ggg.g.......",
         "........KKK.K..................gg.g.......",
         ".........KK.K...................g.g.......",
         "..........K.K.............................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
    {"mode1.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "........................gggggggggggggggg..",
         ".KKKKKKKKKKKKKKKK.......gssgttttttttgssg..",
         ".KssKBBBBBBBBKssK.......gssgttttttttgssg..",
         ".KssKBBBBBBBBKssK.......gssgttttttttgssg..",
         ".KssKBBBBBBBBKssK.......gggggggggggggggg..",
         ".KKKKKKKKKKKKKKKK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gssssgssssgssssg..",
         ".KssssKssssKssssK.......gggggggggggggggg..",
         ".KKKKKKKKKKKKKKKK.........................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
    {"minim.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         ".............................ggggg........",
         ".......KKKKK.................g...g........",
         ".......K...K.................g...g........",
         ".......K...K.................g...g........",
         ".......K...K.................ggggg........",
         ".......KKKKK..............................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
    {"exit.bmp", 1.5,
     {
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "............................g.....g.......",
         "......K.....K................g...g........",
         ".......K...K..................g.g.........",
         "........K.K....................g..........",
         ".........K....................g.g.........",
         "........K.K..................g...g........",
         ".......K...K................g.....g.......",
         "......K.....K.............................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
         "..........................................",
     }},
};

// 14 × 18 pixels, from 11 × 1.25 = 13.75 and 14 × 1.25 = 17.5. The dark edge takes the top right
// and bottom left corners from the highlight, and the shadow takes the same two corners from the
// light inner edge.
const Picture kThumbAt125 = {
    "hhhhhhhhhhhhhK",
    "hllllllllllldK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hlffffffffffdK",
    "hddddddddddddK",
    "KKKKKKKKKKKKKK",
};

// 17 × 21 pixels, from 11 × 1.5 = 16.5 and 14 × 1.5 = 21. The four edges stay one pixel thick, so
// only the face grows, from 10 × 14 at 1.25× to 13 × 17 here.
const Picture kThumbAt150 = {
    "hhhhhhhhhhhhhhhhK",
    "hlllllllllllllldK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hlfffffffffffffdK",
    "hdddddddddddddddK",
    "KKKKKKKKKKKKKKKKK",
};
// Holds no state: each drawn glyph is a parameter, so one wrong picture fails under its own name
// and the others are still compared.
class ScaledGlyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(ScaledGlyph, MatchesItsPicture)
{
    // The lookup may find nothing for a file name, so the result is asserted before it is
    // dereferenced.
    const auto glyph = glyphOfFile(GetParam().file);
    ASSERT_TRUE(glyph);
    // Compared as text rather than pixel by pixel: a failure then prints both pictures in rows
    // that can be read against the ones above, and the enabled and disabled halves are checked
    // together.
    EXPECT_EQ(show(buttonGlyph(*glyph, GetParam().scale), glyphLetter), show(GetParam().picture));
}

// Makes the test's name from its case. googletest takes only letters, digits and underscores
// there, so both the file's dot and the scale's must go: "play.bmp" at 1.25 becomes "play_125".
std::string caseName(const testing::TestParamInfo<GlyphCase>& info)
{
    const std::string file = info.param.file;
    // The cast cuts the fraction off rather than rounding it. That is exact for 1.25 and 1.5,
    // which binary holds exactly, but a scale such as 1.15 would come out as 114. Names must also
    // stay unique within one instantiation.
    return file.substr(0, file.find('.')) + "_" + std::to_string(static_cast<int>(info.param.scale * 100));
}

INSTANTIATE_TEST_SUITE_P(At125, ScaledGlyph, testing::ValuesIn(kGlyphsAt125), caseName);
INSTANTIATE_TEST_SUITE_P(At150, ScaledGlyph, testing::ValuesIn(kGlyphsAt150), caseName);

TEST(ScaledThumb, MatchesItsPictures)
{
    // The strip's slider is 18 pixels high: the thumb is 11 × 14 in the design.
    EXPECT_EQ(show(sliderThumb(1.25, 18), faceLetter), show(kThumbAt125));
    // The height stays 18 while the scale changes: it is given in design pixels, and the picture
    // comes back in device pixels.
    EXPECT_EQ(show(sliderThumb(1.5, 18), faceLetter), show(kThumbAt150));
}

// ---------------------------------------------------------------------------
// The rules, at every scale from 1× to 3× in quarter steps

using Pixels = std::set<std::pair<int, int>>;

// The pixels of one colour in one half of a glyph's picture (0 enabled, 1 disabled).
Pixels inkOf(const Canvas& canvas, int half, std::uint8_t colour)
{
    // The columns are counted from the left of the half, not of the canvas, so the same checks
    // serve both images: at 1.5×, where a half is 21 wide, canvas column 30 is column 9 of the
    // disabled image.
    Pixels pixels;
    const int width = canvas.width() / 2;
    for (int r = 0; r < canvas.height(); ++r)
        for (int c = 0; c < width; ++c)
            if (canvas.at(half * width + c, r) == colour)
                pixels.insert({c, r});
    return pixels;
}

// All four sides are inclusive: a box from column 6 to column 12 is seven pixels wide.
struct Box {
    int left, top, right, bottom;
};

Box boxOf(const Pixels& pixels)
{
    // Starts inside out, with the left and top beyond any picture here and the right and bottom
    // before the first pixel, so the first pixel sets all four sides. An empty set would return
    // this inverted box, so callers check for pixels first.
    Box b{1 << 20, 1 << 20, -1, -1};
    for (auto [c, r] : pixels) {
        b.left = std::min(b.left, c);
        b.top = std::min(b.top, r);
        b.right = std::max(b.right, c);
        b.bottom = std::max(b.bottom, r);
    }
    return b;
}

// Reflects the pixels about the middle of the box. Subtracting from the sum of two opposite sides
// avoids a half-pixel centre: in a box from column 6 to 12, column 7 goes to 11 and column 9
// stays. A shape is symmetric when the result equals the set it came from.
Pixels mirrored(const Pixels& pixels, const Box& b, bool leftRight, bool topBottom)
{
    Pixels out;
    for (auto [c, r] : pixels)
        out.insert({leftRight ? b.left + b.right - c : c, topBottom ? b.top + b.bottom - r : r});
    return out;
}

// The shortest run of the pixels along rows (`across`) or down columns.
int thinnest(const Pixels& pixels, bool across)
{
    // An empty set returns this huge value, which would pass any "at least" check, so the callers
    // assert that there are pixels before they measure.
    int best = 1 << 20;
    for (auto [c, r] : pixels) {
        // Only a pixel with no neighbour before it starts a run. Measuring from every pixel would
        // be wrong: the last pixel of a run of five would count as a run of one.
        const std::pair<int, int> before = across ? std::pair{c - 1, r} : std::pair{c, r - 1};
        if (pixels.count(before))
            continue;
        int length = 1;
        // Walks on from the start until the first gap, so two runs in the same row, as the two
        // sides of a frame are, get measured separately.
        while (pixels.count(across ? std::pair{c + length, r} : std::pair{c, r + length}))
            ++length;
        best = std::min(best, length);
    }
    return best;
}

// Counts connected pieces by flood fill. The set is taken by value because the fill eats it up:
// each pixel reached is erased, and whatever is left over starts the next piece. With `diagonal`,
// pixels that touch only at a corner belong together.
int piecesOf(Pixels pixels, bool diagonal)
{
    int pieces = 0;
    while (!pixels.empty()) {
        ++pieces;
        // The first pixel is copied into the list before it is erased, since erasing it ends the
        // life of what begin() points to.
        std::vector<std::pair<int, int>> todo{*pixels.begin()};
        pixels.erase(pixels.begin());
        while (!todo.empty()) {
            // A copy, not a reference: the entry is gone after the pop, and the pushes below may
            // move the list.
            const auto [c, r] = todo.back();
            todo.pop_back();
            // Erasing is both the test and the mark: it succeeds only for a pixel still in the
            // set, so no pixel is queued twice. The step of 0, 0 needs no exception, because the
            // pixel itself has already been erased.
            for (int dc = -1; dc <= 1; ++dc)
                for (int dr = -1; dr <= 1; ++dr)
                    if ((diagonal || dc == 0 || dr == 0) && pixels.erase({c + dc, r + dr}))
                        todo.push_back({c + dc, r + dr});
        }
    }
    return pieces;
}

// What to check for one glyph. A false flag means that the rule is not checked, not that the glyph
// must break it.
struct Rule {
    Glyph glyph;
    bool leftRight;      // symmetric left to right
    bool topBottom;      // symmetric top to bottom
    bool strokesAcross;  // every run along a row is at least a stroke, the thinnest exactly one
    bool strokesDown;    // the same down the columns
};

// The six buttons' glyphs (both Mode pictures), with the symmetries their
// shapes have; Stop is a filled square, without strokes.
const Rule kRules[] = {
    {Glyph::Play, false, true, true, false},
    {Glyph::Stop, true, true, false, false},
    {Glyph::Rewind, false, true, true, false},
    {Glyph::ModeWithTitle, true, false, true, true},
    {Glyph::ModeWithoutTitle, true, true, true, true},
    {Glyph::Minimize, true, true, true, true},
    {Glyph::Exit, true, true, true, true},
};

std::vector<double> quarterScales()
{
    std::vector<double> scales;
    // Counted in whole quarters and then divided, which is exact in binary: nine scales, with 3.0
    // surely among them.
    for (int q = 4; q <= 12; ++q)
        scales.push_back(q / 4.0);
    return scales;
}

TEST(PixelRules, HoldAtEveryScaleFromOneToThree)
{
    for (double scale : quarterScales()) {
        const int w = unit(scale);
        // The stroke's width is the scale rounded to the nearest whole pixel, with a half going
        // down: 1.5 gives 1, 1.75 gives 2, 2.5 still gives 2 and 2.75 gives 3.
        EXPECT_EQ(w, std::max(1, static_cast<int>(std::ceil(scale - 0.5)))) << "at " << scale;
        for (const Rule& rule : kRules) {
            // The checks below name only the half they failed in; this adds the glyph and the
            // scale to each of their messages.
            SCOPED_TRACE(testing::Message() << glyphFile(rule.glyph) << " at " << scale);
            // Drawn inside its picture (the canvas throws otherwise).
            Canvas canvas(1, 1, 0);
            // Assigned to a canvas declared outside, since one declared inside the macro would end
            // with it. If the drawing throws, the whole test stops here, and the remaining glyphs
            // and scales are not tried.
            ASSERT_NO_THROW(canvas = buttonGlyph(rule.glyph, scale));
            // One image's width is rounded first and then doubled, which keeps the halves equal:
            // at 1.25× it is 2 × 18 = 36, where 28 × 1.25 would give 35.
            EXPECT_EQ(canvas.width(), 2 * edge(14, scale));
            EXPECT_EQ(canvas.height(), edge(13, scale));
            for (int half = 0; half < 2; ++half) {
                const std::uint8_t dark = half == 0 ? kGlyphBlack : kGlyphGrey;
                const Pixels ink = inkOf(canvas, half, dark);
                // The box and the stroke widths below mean nothing without pixels, so an empty
                // half ends the test here.
                ASSERT_FALSE(ink.empty()) << "half " << half;
                // The whole glyph, silver and blue with the black, for symmetry.
                Pixels all = ink;
                // The fill colours are joined to the outline as one set, so symmetry is judged by
                // the shape alone: a silver pixel that mirrors onto a black one passes. A glyph
                // without these colours adds nothing here.
                for (std::uint8_t other : {kGlyphSilver, half == 0 ? kGlyphBlue : kGlyphTeal})
                    for (auto p : inkOf(canvas, half, other))
                        all.insert(p);
                // The mirror line is taken from the glyph itself, not from the canvas, because the
                // image need not sit in the middle of its half.
                const Box box = boxOf(all);
                if (rule.leftRight) {
                    EXPECT_EQ(mirrored(all, box, true, false), all) << "left to right, half " << half;
                }
                if (rule.topBottom) {
                    EXPECT_EQ(mirrored(all, box, false, true), all) << "top to bottom, half " << half;
                }
                if (rule.strokesAcross) {
                    // Only the dark pixels are measured, not the silver or blue fill. Equality
                    // works both ways: a run thinner than a stroke fails, and so does a glyph
                    // whose thinnest run is bolder than one.
                    EXPECT_EQ(thinnest(ink, true), w) << "strokes along the rows, half " << half;
                }
                if (rule.strokesDown) {
                    EXPECT_EQ(thinnest(ink, false), w) << "strokes down the columns, half " << half;
                }
                if (rule.glyph == Glyph::Exit) {
                    // Corners must count as touching here: at 1.5× the cross is 13 pixels that
                    // meet only diagonally, and counting by sides alone would make them 13 pieces.
                    EXPECT_EQ(piecesOf(ink, true), 1) << "one cross, half " << half;
                }
                if (rule.glyph == Glyph::Minimize) {
                    // Everything inside the box that is not outline: at 1.5× the frame is 5 × 5
                    // and the hole 3 × 3.
                    Pixels hole;
                    for (int c = box.left; c <= box.right; ++c)
                        for (int r = box.top; r <= box.bottom; ++r)
                            if (!ink.count({c, r}))
                                hole.insert({c, r});
                    ASSERT_FALSE(hole.empty()) << "the hole, half " << half;
                    // Joined by sides only, so a corner missing from a one-pixel outline is
                    // caught: it touches the hole just diagonally and counts as a second piece.
                    EXPECT_EQ(piecesOf(hole, false), 1) << "one hole, half " << half;
                    EXPECT_GE(thinnest(hole, true), w) << "the hole at least a stroke wide, half " << half;
                }
            }
        }
    }
}

// Beyond the scales that desktops use, up to 8×, every picture still lies inside
// its canvas: the program draws with the rules at whatever scale it is given.
TEST(PixelRules, DrawInsideTheirPicturesUpToEightTimes)
{
    // Steps of a twentieth from 1× to 8×, 141 scales in all, counted in whole numbers so that 8×
    // itself is included. Most fall between the quarters, where the roundings of neighbouring
    // edges can differ.
    for (int step = 20; step <= 160; ++step) {
        const double scale = step / 20.0;
        for (Glyph glyph : kGlyphs)
            EXPECT_NO_THROW(buttonGlyph(glyph, scale)) << glyphFile(glyph) << " at " << scale;
        // The origin is tried at quarter fractions of a pixel, the same one for both directions.
        for (double origin : {0.0, 0.25, 0.5, 0.75})
            EXPECT_NO_THROW(stripPicture(scale, origin, origin)) << "the strip at " << scale;
        // A slider far lower than the thumb's 14 design pixels, the strip's own 18, and one much
        // higher than the thumb.
        for (int height : {1, 18, 40})
            EXPECT_NO_THROW(sliderThumb(scale, height)) << "the thumb at " << scale;
    }
}

// At a whole scale every rule gives the 1× picture magnified, pixel for pixel:
// 2× is what a doubled 1× picture always was.
TEST(PixelRules, WholeScalesMagnifyTheDesign)
{
    // Builds the expected picture by turning each design pixel into a block of k × k. The blocks
    // cover the big canvas completely, so its starting colour never shows.
    auto magnified = [](const Canvas& design, int k) {
        Canvas big(design.width() * k, design.height() * k, 0);
        for (int r = 0; r < design.height(); ++r)
            for (int c = 0; c < design.width(); ++c)
                big.fill(c * k, r * k, k, k, design.at(c, r));
        return big;
    };
    for (int k : {2, 3}) {
        for (Glyph glyph : kGlyphs)
            EXPECT_EQ(show(buttonGlyph(glyph, k), glyphLetter), show(magnified(buttonGlyph(glyph, 1), k), glyphLetter))
                << glyphFile(glyph) << " at " << k;
        // The strip's colours have no letters of their own here, so each number is shown as the
        // character that many places after '0'; different colours still differ. The lambda
        // captures nothing, which lets it pass as the plain function pointer that show takes.
        auto stripLetter = [](std::uint8_t colour) { return static_cast<char>('0' + colour); };
        EXPECT_EQ(show(stripPicture(k), stripLetter), show(magnified(stripPicture(1), k), stripLetter))
            << "the strip at " << k;
        EXPECT_EQ(show(sliderThumb(k, 18), faceLetter), show(magnified(sliderThumb(1, 18), k), faceLetter))
            << "the thumb at " << k;
    }
}

// The strip picture's band lies where the rule puts the gap, at every scale.
TEST(PixelRules, TheStripsBandIsTheGap)
{
    for (double scale : quarterScales()) {
        const Canvas strip = stripPicture(scale);
        for (int c = 0; c < strip.width(); ++c) {
            // One row halfway down stands for the whole height of the strip.
            const bool band = strip.at(c, strip.height() / 2) == kStripNavy;
            // The right edge is exclusive: at 1× columns 51, 52 and 53 are navy and 54 is not.
            // Comparing the two truths for every column also catches navy outside the gap, not
            // just a hole in the band.
            EXPECT_EQ(band, c >= edge(51, scale) && c < edge(54, scale)) << "column " << c << " at " << scale;
        }
    }
}

} // namespace
