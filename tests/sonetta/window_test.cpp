// The strip's four configurations, the option switches, Exit and its settings.

#include "player_fixture.h"

#include "support/private_home.h"
#include "support/tool_tip.h"

#include "vcl/pixel_rules.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <fstream>
#include <set>
#include <utility>

using testing_support::Answer;
using testing_support::shownToolTip;

namespace {

// Drives the real strip through start, clicks and exit, and checks what a user or the next run
// would see: geometry, colours, hints, painted pixels and the bytes of the settings file. Tests
// that need options write the settings file before startWith, since the options are read during
// the start. Most tests then show the strip, click its buttons and compare the form with the
// globals ShowSlider and MoveMode. The last part compares button pixels with the shared pixel
// rules, so both sides take their sizes from the same functions at each scale.
struct Configuration {
    const char* name;
    const char* settings;
    bool slider;
    bool titleBar;
    int heightAtCreation;
    int heightAfterModeSwitch;
};

struct Place {
    int left, top, width, height;
    bool operator==(const Place&) const = default;
};

// Copies the four properties into plain ints, so the result stays as it was when the control later
// moves.
Place placeOf(TControl* control)
{
    return {control->Left, control->Top, control->Width, control->Height};
}

// GoogleTest finds this through the argument's namespace, so it must stay beside Place. A mismatch
// then reads like "(3, 21, 97 x 18)" instead of raw bytes.
void PrintTo(const Place& p, std::ostream* out)
{
    *out << "(" << p.left << ", " << p.top << ", " << p.width << " x " << p.height << ")";
}

} // namespace

class ConfigurationTest : public PlayerTest, public ::testing::WithParamInterface<Configuration> {};

TEST_P(ConfigurationTest, LayoutAtCreationAndAfterAModeSwitch)
{
    const Configuration& c = GetParam();
    writeSettings(c.settings);
    startWith({wav("layout.wav", 3000)});

    EXPECT_EQ(ShowSlider, c.slider);
    EXPECT_EQ(MoveMode, c.titleBar);
    EXPECT_EQ(Form1->ClientWidth.get(), 105);
    EXPECT_EQ(Form1->ClientHeight.get(), c.heightAtCreation);
    EXPECT_EQ(Form1->BorderStyle.get(), c.titleBar ? bsSingle : bsNone);
    // The colour follows the slider alone; the title bar has no say in it, which is why the same
    // expectation returns unchanged after the mode switch.
    EXPECT_EQ(Form1->Color.get(), c.slider ? clBtnFace : clActiveCaption);
    EXPECT_EQ(Form1->Slider1->Checked.get(), c.slider);
    EXPECT_EQ(Form1->Timer1->Enabled.get(), c.slider);
    EXPECT_EQ(Form1->TrackBar1->Visible.get(), c.slider);
    EXPECT_EQ(Form1->Panel1->Visible.get(), c.slider);
    EXPECT_EQ(Form1->Mode1Btn->Visible.get(), !c.titleBar);
    EXPECT_EQ(Form1->Mode2Btn->Visible.get(), c.titleBar);

    // Hidden controls are measured too, so these places hold in all four configurations. The two
    // mode buttons share one place because just one of them shows at a time. The row ends at 88 +
    // 17 = 105, the client width, and the panel at 17 + 24 = 41, the height with the slider row.
    EXPECT_EQ(placeOf(Form1->PlayBtn), (Place{0, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->StopBtn), (Place{17, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->RewBtn), (Place{34, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->Mode1Btn), (Place{54, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->Mode2Btn), (Place{54, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->MinimBtn), (Place{71, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->ExitBtn), (Place{88, 0, 17, 17}));
    EXPECT_EQ(placeOf(Form1->TrackBar1), (Place{3, 21, 97, 18}));
    EXPECT_EQ(placeOf(Form1->Panel1), (Place{0, 17, 105, 24}));

    // The click has to go to the mode button that is visible, which depends on the mode the strip
    // started in.
    showStrip();
    if (c.titleBar)
        click(Form1->Mode2Btn);
    else
        click(Form1->Mode1Btn);
    EXPECT_EQ(MoveMode, !c.titleBar);
    EXPECT_EQ(Form1->ClientWidth.get(), 105);
    EXPECT_EQ(Form1->ClientHeight.get(), c.heightAfterModeSwitch);
    EXPECT_EQ(Form1->Mode1Btn->Visible.get(), c.titleBar);
    EXPECT_EQ(Form1->Mode2Btn->Visible.get(), !c.titleBar);
    EXPECT_EQ(Form1->Color.get(), c.slider ? clBtnFace : clActiveCaption);
    EXPECT_TRUE(playing()) << "a frame change must not interrupt playback";
}

// Only "slider" changes height on a mode switch: it is created at 42 and comes out at 41, while
// the others keep their height.
INSTANTIATE_TEST_SUITE_P(
    Options, ConfigurationTest,
    ::testing::Values(Configuration{"bare", "", false, false, 17, 17},
                      Configuration{"slider", "[Other]\nShowSlider=1\nMoveMode=0\n", true, false, 42, 41},
                      Configuration{"titleBar", "[Other]\nShowSlider=0\nMoveMode=1\n", false, true, 17, 17},
                      Configuration{"both", "[Other]\nShowSlider=1\nMoveMode=1\n", true, true, 41, 41}),
    [](const auto& info) { return std::string(info.param.name); });

// A toggle adds or takes away 24 from whatever the height is, rather than setting one of two fixed
// heights: 42 goes to 18 and back to 42, while a start at 17 goes to 41.
TEST_F(PlayerTest, TheSliderRowChangesTheHeightRelativeToTheCurrentOne)
{
    writeSettings("[Other]\nShowSlider=1\n");
    startWith({wav("rows.wav", 1000)});
    ASSERT_EQ(Form1->ClientHeight.get(), 42);
    Form1->Slider1->Click();
    EXPECT_EQ(Form1->ClientHeight.get(), 18);
    EXPECT_FALSE(Form1->Timer1->Enabled);
    EXPECT_EQ(Form1->Color.get(), clActiveCaption);
    Form1->Slider1->Click();
    EXPECT_EQ(Form1->ClientHeight.get(), 42);
    EXPECT_TRUE(Form1->Timer1->Enabled);
    // Ends the first run by hand so that a second can start without the slider setting. GoogleTest
    // calls TearDown again after the body, so the fixture must bear it twice.
    TearDown();

    startWith({wav("rows.wav", 1000)});
    ASSERT_EQ(Form1->ClientHeight.get(), 17);
    Form1->Slider1->Click();
    EXPECT_EQ(Form1->ClientHeight.get(), 41);
    EXPECT_TRUE(Form1->Slider1->Checked);
}

TEST_F(PlayerTest, ModeOnThenOffReturnsTheOuterCornerExactly)
{
    writeSettings("[Other]\nShowSlider=1\n");
    startWith({wav("corner.wav", 1000)});
    showStrip();
    // Taken after the strip is shown and before the first click, as plain ints to compare with
    // later.
    const int left = Form1->Left, top = Form1->Top;

    click(Form1->Mode1Btn);
    EXPECT_EQ(Form1->Left.get(), left);
    EXPECT_EQ(Form1->Top.get(), top);
    click(Form1->Mode2Btn);
    EXPECT_EQ(Form1->Left.get(), left);
    EXPECT_EQ(Form1->Top.get(), top);
    // The corner returns, but the height does not go back to the 42 of creation.
    EXPECT_EQ(Form1->ClientHeight.get(), 41);
}

TEST_F(PlayerTest, ExitWithNothingOpenWritesTheSettingsAndEnds)
{
    // Queued before the start, because startWith itself brings up the open dialog and then the box
    // about the missing file.
    driver.cancelDialog().expect(Answer::CloseBox);
    startWith({});
    ASSERT_TRUE(driver.waitUntilDone());
    showStrip();
    Form1->Slider1->Click();

    click(Form1->ExitBtn);
    EXPECT_TRUE(waitFor([] { return Application->Terminated(); }));
    EXPECT_EQ(readBytes(settingsPath()), "[Other]\nShowSlider=1\nMoveMode=0\n");
}

TEST_F(PlayerTest, ExitWhilePlayingStopsFirst)
{
    startWith({wav("exit.wav", 5000)});
    ASSERT_TRUE(playing());
    showStrip();
    click(Form1->ExitBtn);
    // Checked straight after the click, without waiting, so playback must already be stopped when
    // the click returns.
    EXPECT_EQ(Form1->MediaPlayer1->Mode.get(), mpStopped);
    EXPECT_TRUE(waitFor([] { return Application->Terminated(); }));
    EXPECT_EQ(readBytes(settingsPath()), "[Other]\nShowSlider=0\nMoveMode=0\n");
}

// Both switches are flipped from the values in the file, 0 to 1 and 1 to 0, so a key left
// unwritten would show. The whole file is compared byte for byte, which also pins the comment, the
// foreign section, the extra key and their order.
TEST_F(PlayerTest, ExitKeepsOtherSettingsAndReplacesOnlyItsTwoKeys)
{
    writeSettings("; mine\n[Look]\nTheme=dark\n[Other]\nShowSlider=0\nMoveMode=1\nExtra=7\n");
    startWith({wav("keep.wav", 1000)});
    showStrip();
    click(Form1->Mode2Btn);
    Form1->Slider1->Click();
    click(Form1->ExitBtn);
    EXPECT_EQ(readBytes(settingsPath()), "; mine\n[Look]\nTheme=dark\n[Other]\nShowSlider=1\nMoveMode=0\nExtra=7\n");
}

// Unlike the Exit button, this way out leaves no settings file. The check relies on none being
// there when the test begins.
TEST_F(PlayerTest, ACloseRequestFromTheWindowSystemEndsWithoutWritingSettings)
{
    startWith({wav("close.wav", 1000)});
    showStrip();
    testing_support::sendCloseRequest(Form1->window());
    QApplication::processEvents();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

TEST_F(PlayerTest, OnlyTheWindowButtonsShowHints)
{
    startWith({wav("hints.wav", 1000)});
    for (TBitBtn* button : {Form1->PlayBtn, Form1->StopBtn, Form1->RewBtn})
        EXPECT_EQ(shownToolTip(button->widget()), "");
    EXPECT_EQ(shownToolTip(Form1->Mode1Btn->widget()), "Mode");
    EXPECT_EQ(shownToolTip(Form1->Mode2Btn->widget()), "Mode");
    EXPECT_EQ(shownToolTip(Form1->MinimBtn->widget()), "Minimize");
    EXPECT_EQ(shownToolTip(Form1->ExitBtn->widget()), "Exit");
}

namespace {

// The button's picture painted at `scale`: the positions of the pixels that are
// not the face's colour, inside the face's edges.
std::set<std::pair<int, int>> paintedInk(TBitBtn* button, double scale)
{
    const int size = vcl::pixels::edge(17, scale);
    QImage image(size, size, QImage::Format_ARGB32);
    // Must be set before render, so that the button's 17 logical units spread over the image's
    // device pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    button->widget()->render(&image);
    const int inset = 2 * vcl::pixels::unit(scale);
    // The first pixel inside the edges stands for the face, so no glyph may cover that corner;
    // otherwise face and ink would swap.
    const QRgb face = image.pixel(inset, inset);
    std::set<std::pair<int, int>> ink;
    for (int y = inset; y < size - inset; ++y)
        for (int x = inset; x < size - inset; ++x)
            if (image.pixel(x, y) != face)
                ink.insert({x, y});
    // Holds positions only, not colours, and nothing from the edges. With a size of 17 and an
    // inset of 2, columns and rows 2 to 14 are searched.
    return ink;
}

// Where the pixel rules put the glyph's ink on the face at `scale`.
std::set<std::pair<int, int>> ruledInk(vcl::pixels::Glyph glyph, bool enabled, double scale)
{
    const vcl::pixels::Canvas picture = vcl::pixels::buttonGlyph(glyph, scale);
    // The picture holds two states side by side, enabled on the left and disabled on the right.
    // Column half + 3 of a disabled glyph therefore lands at left + 3 on the face.
    const int half = picture.width() / 2;
    const int left = vcl::pixels::edge(1, scale), top = vcl::pixels::edge(2, scale);
    std::set<std::pair<int, int>> ink;
    for (int r = 0; r < picture.height(); ++r)
        for (int c = 0; c < half; ++c)
            if (picture.at((enabled ? 0 : half) + c, r) != vcl::pixels::kGlyphOlive)
                ink.insert({left + c, top + r});
    // Not clipped to the edges as the painted set is, so the two are equal only if the glyph's ink
    // lies wholly inside them.
    return ink;
}

} // namespace

// Painted at one scale after another, as when the window moves between screens,
// each button draws its picture for the scale at hand by the pixel rules.
TEST_F(PlayerTest, TheButtonsDrawTheirPicturesForEachScale)
{
    startWith({wav("scales.wav", 5000)});
    // Play is compared with its disabled picture below, which holds only while the file plays.
    ASSERT_TRUE(playingState());
    // The scales go up and down on the same buttons, so a picture kept from the previous scale
    // would be caught.
    for (double scale : {1.25, 1.5, 1.0, 2.0, 1.75, 2.75}) {
        SCOPED_TRACE(testing::Message() << "at " << scale);
        EXPECT_EQ(paintedInk(Form1->ExitBtn, scale), ruledInk(vcl::pixels::Glyph::Exit, true, scale));
        EXPECT_EQ(paintedInk(Form1->PlayBtn, scale), ruledInk(vcl::pixels::Glyph::Play, false, scale));
        // The glyph stays inside the edges: the inner shadow down the right
        // side is whole, the disabled picture's ground drawn over none of it.
        const int size = vcl::pixels::edge(17, scale), w = vcl::pixels::unit(scale);
        // One disabled and one enabled button, so both halves of the glyph pictures are tried
        // against the edge.
        for (TBitBtn* button : {Form1->PlayBtn, Form1->ExitBtn}) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.setDevicePixelRatio(scale);
            button->widget()->render(&image);
            // The inner edge's top-right corner is the shadow's, above any glyph.
            const QRgb shadow = image.pixel(size - 2 * w, w);
            // With a size of 17 and w of 1 this walks column 15 from row 1 to row 15. The first
            // wrong pixel ends the whole test, remaining scales included.
            for (int y = w; y < size - w; ++y)
                ASSERT_EQ(image.pixel(size - 2 * w, y), shadow) << button->AccessibleName.get() << " row " << y;
        }
    }
}
