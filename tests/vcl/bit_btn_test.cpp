#include "support/private_home.h"
#include "control_pixels.h"

#include "vcl/bit_btn.h"
#include "vcl/panel.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace control_test;

namespace {

// A 28 x 13 picture: the enabled image on the left, the disabled one on the right,
// on olive, which the bottom-left pixel makes the transparent colour. Each image
// holds one pixel of black, white, grey and red in a row.
std::string testGlyph()
{
    std::vector<std::uint8_t> pixels(28 * 13, kOlive);
    auto set = [&](int x, int y, std::uint8_t index) { pixels[std::size_t(y * 28 + x)] = index; };
    set(5, 3, kBlack);
    set(6, 3, kWhite);
    set(7, 3, kGrey);
    set(8, 3, kRed);
    set(14 + 5, 4, kBlack);
    set(14 + 6, 4, kWhite);
    set(14 + 7, 4, kGrey);
    set(14 + 8, 4, kRed);
    const auto path = testing_support::privateHome() / "glyph.bmp";
    writeBmp4(path, 28, 13, pixels);
    return path.string();
}

class BitBtnTest : public testing::Test {
protected:
    void SetUp() override
    {
        installTestPalette(colours);
        button = std::make_unique<TBitBtn>(nullptr);
        button->Width = 17;
        button->Height = 17;
        button->NumGlyphs = 2;
        button->Glyph = testGlyph();
        button->OnClick = [this](TObject* sender) {
            EXPECT_EQ(sender, button.get());
            ++clicks;
        };
        button->widget()->show();
    }

    QAbstractButton* qt() const { return static_cast<QAbstractButton*>(button->widget()); }

    TestColours colours;
    std::unique_ptr<TBitBtn> button;
    int clicks = 0;
};

// The picture's image lies centred: (17 - 14) / 2 = 1 from the left, (17 - 13) / 2 = 2 from the top.
constexpr int kLeft = 1, kTop = 2;

TEST_F(BitBtnTest, EnabledFaceShowsTheFirstImageAsStoredOnTheFace)
{
    const QImage image = render(button->widget());
    ASSERT_EQ(image.size(), QSize(17, 17));
    // The raised face: highlight and black outside, light and shadow inside.
    EXPECT_EQ(at(image, 0, 0), colours.highlight);
    EXPECT_EQ(at(image, 15, 0), colours.highlight);
    EXPECT_EQ(at(image, 16, 0), colours.dark);
    EXPECT_EQ(at(image, 0, 16), colours.dark);
    EXPECT_EQ(at(image, 16, 16), colours.dark);
    EXPECT_EQ(at(image, 1, 1), colours.face);
    EXPECT_EQ(at(image, 15, 15), colours.shadow);
    EXPECT_EQ(at(image, 15, 2), colours.shadow);

    EXPECT_EQ(at(image, kLeft + 5, kTop + 3), QColor(Qt::black));
    EXPECT_EQ(at(image, kLeft + 6, kTop + 3), QColor(Qt::white));
    EXPECT_EQ(at(image, kLeft + 7, kTop + 3), QColor(128, 128, 128));
    EXPECT_EQ(at(image, kLeft + 8, kTop + 3), QColor(Qt::red));
    // Everything else of the image is the transparent olive: the face shows.
    EXPECT_EQ(boxOfOthers(image, colours.face, QRect(2, 2, 13, 13)),
              QRect(kLeft + 5, kTop + 3, 4, 1));
}

TEST_F(BitBtnTest, DisabledFaceShowsTheSecondImageInTheSystemColours)
{
    button->Enabled = false;
    const QImage image = render(button->widget());
    EXPECT_EQ(at(image, kLeft + 5, kTop + 4), QColor(Qt::black));   // as stored
    EXPECT_EQ(at(image, kLeft + 6, kTop + 4), colours.highlight);   // white
    EXPECT_EQ(at(image, kLeft + 7, kTop + 4), colours.shadow);      // grey
    EXPECT_EQ(at(image, kLeft + 8, kTop + 4), QColor(Qt::red));     // as stored
    EXPECT_EQ(boxOfOthers(image, colours.face, QRect(2, 2, 13, 13)),
              QRect(kLeft + 5, kTop + 4, 4, 1));
}

// On a dark face the pictures' black would vanish: it takes the theme's text
// colour; a disabled picture's grey takes the theme's disabled text colour,
// which shows where the dark shadow would not. The other colours stay.
TEST_F(BitBtnTest, OnADarkFaceThePicturesDrawInTheThemesTextColours)
{
    struct Restore {
        QPalette before = QApplication::palette();
        ~Restore() { QApplication::setPalette(before); }
    } restore;
    TestColours dark;
    dark.face = QColor(53, 53, 53);
    dark.highlight = QColor(69, 69, 69);
    dark.shadow = QColor(35, 35, 35);
    dark.text = QColor(250, 250, 250);
    installTestPalette(dark);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    QApplication::setPalette(palette);

    QImage image = render(button->widget());
    EXPECT_EQ(at(image, kLeft + 5, kTop + 3), dark.text);                 // black
    EXPECT_EQ(at(image, kLeft + 6, kTop + 3), QColor(Qt::white));         // as stored
    EXPECT_EQ(at(image, kLeft + 7, kTop + 3), QColor(128, 128, 128));     // as stored
    EXPECT_EQ(at(image, kLeft + 8, kTop + 3), QColor(Qt::red));           // as stored

    button->Enabled = false;
    image = render(button->widget());
    EXPECT_EQ(at(image, kLeft + 6, kTop + 4), dark.highlight);            // white
    EXPECT_EQ(at(image, kLeft + 7, kTop + 4), QColor(127, 127, 127));     // grey
    EXPECT_EQ(at(image, kLeft + 8, kTop + 4), QColor(Qt::red));           // as stored
}

TEST_F(BitBtnTest, PressedFaceIsSunkenAndTheImageMovesOnePixel)
{
    QTest::mousePress(button->widget(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(qt()->isDown());
    const QImage image = render(button->widget());
    EXPECT_EQ(at(image, 0, 0), colours.dark);
    EXPECT_EQ(at(image, 16, 16), colours.highlight);
    EXPECT_EQ(at(image, 1, 1), colours.shadow);
    EXPECT_EQ(boxOfOthers(image, colours.face, QRect(2, 2, 13, 13)),
              QRect(kLeft + 6, kTop + 4, 4, 1));
    EXPECT_EQ(at(image, kLeft + 6, kTop + 4), QColor(Qt::black));
    QTest::mouseRelease(button->widget(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(clicks, 1);
}

TEST_F(BitBtnTest, ClickRunsOnClickOnceOnlyWhenCompletedOverAnEnabledButton)
{
    QTest::mouseClick(button->widget(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // Released outside: no click. The right button never clicks.
    QTest::mousePress(button->widget(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseMove(button->widget(), QPoint(40, 8));
    QTest::mouseRelease(button->widget(), Qt::LeftButton, {}, QPoint(40, 8));
    QTest::mouseClick(button->widget(), Qt::RightButton);
    EXPECT_EQ(clicks, 1);

    // The keyboard: Space and Enter on the focused button.
    button->widget()->activateWindow();
    button->widget()->setFocus();
    QTest::keyClick(button->widget(), Qt::Key_Space);
    QTest::keyClick(button->widget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 3);

    button->Click();
    EXPECT_EQ(clicks, 4);

    button->Enabled = false;
    QTest::mouseClick(button->widget(), Qt::LeftButton);
    QTest::keyClick(button->widget(), Qt::Key_Space);
    button->Click();
    EXPECT_EQ(clicks, 4);
}

// A picture named by its suffix is read without loading an image plugin,
// which would otherwise be loaded, all of them, before the first button
// shows; one whose name says nothing of its format is still read. Checked in
// a process of its own, where no other test has loaded a plugin yet.
TEST(BitBtnGlyph, APictureIsReadByItsSuffixWithoutImagePlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pluginsLoaded = [] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find("/imageformats/") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_EXIT(
        {
            TBitBtn button(nullptr);
            button.NumGlyphs = 2;
            button.Glyph = testGlyph();
            button.Width = 17;
            button.Height = 17;
            const bool read = at(render(button.widget()), kLeft + 5, kTop + 3) == QColor(Qt::black);
            std::_Exit(read && !pluginsLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    const auto unnamed = testing_support::privateHome() / "glyph-without-suffix";
    std::filesystem::copy_file(testGlyph(), unnamed, std::filesystem::copy_options::overwrite_existing);
    TBitBtn button(nullptr);
    button.Width = 17;
    button.Height = 17;
    button.NumGlyphs = 2;
    button.Glyph = unnamed.string();
    EXPECT_EQ(at(render(button.widget()), kLeft + 5, kTop + 3), QColor(Qt::black)) << "the picture's black pixel";
}

TEST(BitBtnCaption, WithoutPictureTheCaptionIsCentredOnTheFace)
{
    TestColours colours;
    installTestPalette(colours);
    TBitBtn ok(nullptr);
    ok.Width = 89;
    ok.Height = 25;
    ok.NumGlyphs = 2;
    ok.Caption = "OK";
    ok.AccessibleName = "Close";
    EXPECT_EQ(ok.widget()->accessibleName(), "Close");

    const QImage image = render(ok.widget());
    const QRect text = boxOfOthers(image, colours.face, QRect(2, 2, 85, 21));
    ASSERT_FALSE(text.isEmpty());
    // Centred within a pixel or two (the glyphs' own side bearings).
    EXPECT_LE(std::abs((text.left() - 0) - (88 - text.right())), 2) << text.left() << ".." << text.right();
    EXPECT_LE(std::abs(text.top() - (24 - text.bottom())), 3) << text.top() << ".." << text.bottom();
}

TEST(Panel, RaisedEdgeOnePixelWideAndTheCaptionCentred)
{
    TestColours colours;
    installTestPalette(colours);
    TPanel panel(nullptr);
    panel.Width = 105;
    panel.Height = 24;
    panel.Caption = "Panel1";

    const QImage image = render(panel.widget());
    EXPECT_EQ(at(image, 0, 0), colours.highlight);
    EXPECT_EQ(at(image, 103, 0), colours.highlight);
    EXPECT_EQ(at(image, 0, 22), colours.highlight);
    EXPECT_EQ(at(image, 104, 0), colours.shadow);
    EXPECT_EQ(at(image, 0, 23), colours.shadow);
    EXPECT_EQ(at(image, 104, 23), colours.shadow);
    EXPECT_EQ(at(image, 1, 1), colours.face);     // no inner edge
    EXPECT_EQ(at(image, 103, 22), colours.face);

    const QRect text = boxOfOthers(image, colours.face, QRect(1, 1, 103, 22));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(std::abs(text.left() - (104 - text.right())), 2) << text.left() << ".." << text.right();
}

} // namespace
