/*
 * Drives the form's controls with synthetic key, mouse and tooltip events and checks their
 * properties, the Qt widgets behind them and the pixels they paint. The fixture installs a known
 * palette, then builds a new form for each test; the controls come from the form and are changed
 * through their properties. Tests that need focus, hit-testing or a grab of the window show the
 * form first, while the label and colour tests read geometry and palettes from a form that was
 * never shown. The contrast test uses no form and pins down the rule that the test after it sees
 * at work when the theme changes.
 */
#include "control_pixels.h"
#include "support/private_home.h"
#include "support/tool_tip.h"

#include "vcl/bevel.h"
#include "vcl/bit_btn.h"
#include "vcl/edit.h"
#include "vcl/form.h"
#include "vcl/image.h"
#include "vcl/label.h"
#include "vcl/qt_font.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

using namespace control_test;

namespace {

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The palette goes in before the form exists, so the form and its controls start out with
        // it. The same object later supplies the colours that the bevel test expects in its
        // pixels.
        installTestPalette(colours);
        form = std::make_unique<TForm>(nullptr);
        form->ClientWidth = 323;
        form->ClientHeight = 340;
    }

    void showForm()
    {
        // Waits until the window is active, as keyboard focus depends on that. A failed wait ends
        // this helper but not the test that called it, since a gtest assertion returns only from
        // its own function.
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
    }

    TestColours colours;
    std::unique_ptr<TForm> form;
};

TEST_F(ControlsTest, ReadOnlyEditCopiesButRefusesChanges)
{
    const std::string address = "https://example.org/sonetta/";
    TEdit* edit = form->make<TEdit>();
    edit->Left = 32;
    edit->Top = 188;
    edit->Width = 262;
    edit->Height = 24;
    edit->ReadOnly = true;
    edit->Text = address;
    showForm();
    edit->SetFocus();
    // The cast is unchecked, so it holds only while the edit's widget is a QLineEdit.
    auto* line = static_cast<QLineEdit*>(edit->widget());

    // Emptied first, so that finding the address there afterwards proves that Ctrl+C put it there.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);

    // Ctrl+A left the whole address selected, so a single accepted keystroke, deletion, paste or
    // cut would wipe or replace all of it.
    QTest::keyClicks(line, "typed");
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Delete);
    // Differs from the address, as pasting the address over itself would go unnoticed.
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_X, Qt::ControlModifier);
    // The widget's text and the property are checked separately, so a change reaching just one of
    // them shows up.
    EXPECT_EQ(line->text().toStdString(), address);
    EXPECT_EQ(edit->Text.get(), address);

    // The mouse selects too: a drag across the start of the text.
    line->deselect();
    line->setCursorPosition(0);
    QTest::mousePress(line, Qt::LeftButton, {}, QPoint(3, 12));
    QTest::mouseMove(line, QPoint(120, 12));
    QTest::mouseRelease(line, Qt::LeftButton, {}, QPoint(120, 12));
    EXPECT_TRUE(line->hasSelectedText());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // selection is a prefix of the address. An empty selection would pass too, hence the check
    // before it.
    EXPECT_EQ(address.rfind(line->selectedText().toStdString(), 0), 0u);

    // An editable box keeps what the user types.
    edit->ReadOnly = false;
    // The drag left a selection and a cursor inside the text. Moving the cursor to the end drops
    // the selection, so the typed letter is appended instead of replacing the selected part.
    line->setCursorPosition(int(address.size()));
    QTest::keyClicks(line, "x");
    EXPECT_EQ(edit->Text.get(), address + "x");
}

TEST_F(ControlsTest, AHintShowsAsWrittenWhateverMarkupItsNameCarries)
{
    TBitBtn* button = form->make<TBitBtn>();
    button->Width = 17;
    button->Height = 17;
    button->ShowHint = true;
    showForm();
    // Read as rich text, these names would change: tags vanish, "&amp;" turns into "&", and two
    // spaces shrink to one.
    const std::string names[] = {
        "/music/<b>x</b>.wav",
        "/music/Tom & Jerry &amp; co.wav",
        "/music/two  spaces.wav",
        "<p style='color:red'>loud</p>.wav",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        button->Hint = name;
        // The help event is sent directly, so the test need not hover and wait for the tooltip
        // delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(8, 8), button->widget()->mapToGlobal(QPoint(8, 8)));
        QApplication::sendEvent(button->widget(), &help);
        QLabel* tip = nullptr;
        // QToolTip offers no access to its label, so it is looked up among the top-level widgets
        // by the object name Qt gives it. A label that is not visible doesn't count.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "qtooltip_label" && w->isVisible())
                tip = qobject_cast<QLabel*>(w);
        // Fatal, because the checks below dereference the label.
        ASSERT_NE(tip, nullptr);
        // What the label renders, read back as text.
        EXPECT_EQ(tip->textFormat(), Qt::AutoText);
        // With AutoText the label itself decides whether its text is markup, so the comparison is
        // made on the text as shown and not on the raw string handed to the label.
        EXPECT_EQ(testing_support::shownText(tip->text()), name);
        EXPECT_EQ(button->widget()->accessibleDescription().toStdString(), name);
        QToolTip::hideText();
    }
}

TEST_F(ControlsTest, LabelTakesTheSizeOfItsTextInItsOwnFontOrTheForms)
{
    TFont formFont;
    formFont.Height = -11;
    form->Font = formFont;
    TLabel* own = form->make<TLabel>();
    TLabel* shared = form->make<TLabel>();
    TFont big;
    big.Height = -16;
    big.Color = clBlack;
    own->Font = big;
    own->Caption = "Sonetta 1.2";
    shared->Caption = "for new versions and development plans.";

    // Expected sizes are measured from the same font conversion instead of being written down as
    // pixels, so they hold whichever font the machine substitutes. The widget's real size must
    // agree with the Width and Height properties as well.
    auto expectSize = [](TLabel* label, const TFont& font, const char* text) {
        const QFontMetrics metrics(vcl::toQFont(font));
        EXPECT_EQ(label->Width, metrics.horizontalAdvance(QString::fromUtf8(text))) << text;
        EXPECT_EQ(label->Height, metrics.height()) << text;
        EXPECT_EQ(label->widget()->size(), QSize(label->Width, label->Height)) << text;
    };
    expectSize(own, big, "Sonetta 1.2");
    expectSize(shared, formFont, "for new versions and development plans.");
    // No font was assigned to this label, so reading the property gives the form's.
    EXPECT_EQ(shared->Font.get(), formFont);

    // The form's font changes: only the label without a font of its own follows.
    TFont larger = formFont;
    // The form is not shown and no events are run between the assignment and the checks, so the
    // label must have its new size as soon as the form's font is set.
    larger.Height = -20;
    form->Font = larger;
    expectSize(shared, larger, "for new versions and development plans.");
    expectSize(own, big, "Sonetta 1.2");
}

// The ratio runs from 1 for equal colours to 21 for black and white, in either order. The last two
// rows bracket the limit for keeping a colour: grey 118 on white gives 4.54 and stays, grey 119
// gives 4.48 and is replaced.
TEST(Contrast, RatioAndTheReadableChoice)
{
    struct Case {
        QColor designed, background;
        double ratio;
        bool kept;
    };
    // Equal to none of the designed colours, so a replaced colour can't be mistaken for a kept
    // one. It is returned without being judged itself: on white its own ratio is only about 2.3.
    const QColor theme(10, 200, 30);
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0, true},
        {Qt::white, Qt::black, 21.0, true},
        {Qt::white, Qt::white, 1.0, false},
        {Qt::black, QColor(0xef, 0xef, 0xef), 18.26, true},   // a light face
        {Qt::black, QColor(53, 53, 53), 1.71, false},         // a dark one
        {QColor(118, 118, 118), Qt::white, 4.54, true},       // just readable
        {QColor(119, 119, 119), Qt::white, 4.48, false},      // just not
    };
    for (const Case& c : cases) {
        // The ratios in the table are rounded to two decimals, hence the tolerance.
        EXPECT_NEAR(vcl::contrastRatio(c.designed, c.background), c.ratio, 0.01)
            << c.designed.name().toStdString() << " on " << c.background.name().toStdString();
        EXPECT_EQ(vcl::readableText(c.designed, c.background, theme), c.kept ? c.designed : theme)
            << c.designed.name().toStdString() << " on " << c.background.name().toStdString();
    }
}

// A text colour the form fixes is kept where it reads, and gives way to the
// theme's own where the theme's background would swallow it, also when the
// theme changes while the window is open.
TEST_F(ControlsTest, AFixedTextColourGivesWayToTheThemesWhereItWouldNotRead)
{
    TLabel* title = form->make<TLabel>();
    title->Font = TFont{"MS Sans Serif", 16, clBlack, false};
    title->Caption = "Sonetta 1.2";
    TEdit* address = form->make<TEdit>();
    address->Font = TFont{"MS Sans Serif", 13, clBlack, true};
    address->Text = "https://sonetta.example.org/";
    // Hides the fixture's member of the same name inside this test. It reads the widgets' palettes
    // anew at each call: the label's text colour first, the edit's second.
    auto colours = [&] {
        return std::pair{title->widget()->palette().color(QPalette::WindowText),
                         address->widget()->palette().color(QPalette::Text)};
    };
    // Kept for the end of the test, because the palette belongs to the whole application and would
    // otherwise carry over into later tests.
    const QPalette light = QApplication::palette();
    EXPECT_EQ(colours(), std::pair(QColor(Qt::black), QColor(Qt::black)));

    QPalette dark = light;
    // The label is judged against the button face and the edit against the field's base. Black on
    // this grey has a ratio of about 1.71, so both controls must take the theme's colours.
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::WindowText, QColor(250, 250, 250));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    QApplication::setPalette(dark);
    // Delivers what the palette change may have posted, so that the controls have settled before
    // their colours are read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(colours(), std::pair(QColor(250, 250, 250), QColor(220, 220, 220)));

    // Dark text fields on a light face: each text is judged on its own background.
    QPalette mixed = light;
    mixed.setColor(QPalette::Base, QColor(30, 30, 60));
    mixed.setColor(QPalette::Text, QColor(240, 240, 200));
    QApplication::setPalette(mixed);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(colours(), std::pair(QColor(Qt::black), QColor(240, 240, 200)));

    // Black must come back, so the controls have to remember the designed colour and can't simply
    // overwrite it with the theme's.
    QApplication::setPalette(light);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(colours(), std::pair(QColor(Qt::black), QColor(Qt::black)));
}

TEST_F(ControlsTest, LoweredBevelDrawsOnlyItsEdgesAndLetsClicksThrough)
{
    TBitBtn* under = form->make<TBitBtn>();
    under->Left = 20;
    under->Top = 20;
    under->Width = 40;
    under->Height = 20;
    // Made after the button, so it lies above it in the stacking order.
    TBevel* bevel = form->make<TBevel>();
    bevel->Left = 9;
    bevel->Top = 9;
    bevel->Width = 304;
    bevel->Height = 322;
    EXPECT_EQ(bevel->Shape.get(), bsBox);
    EXPECT_EQ(bevel->Style.get(), bsLowered);
    showForm();

    // The mouse finds the button beneath the bevel, and the frame's own edge
    // belongs to the form.
    EXPECT_EQ(form->widget()->childAt(30, 30), under->widget());
    // A null result means that no child widget claims the point.
    EXPECT_EQ(form->widget()->childAt(9, 100), nullptr);

    const QImage image = form->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The frame covers columns 9 to 312 (9 + 304 - 1) and rows 9 to 330 (9 + 322 - 1). Shadow runs
    // along the top and left, highlight along the bottom and right. The highlight owns the corners
    // where the two meet, so the top shadow ends at column 311 and the left one at row 329.
    EXPECT_EQ(at(image, 9, 9), colours.shadow);
    EXPECT_EQ(at(image, 311, 9), colours.shadow);
    EXPECT_EQ(at(image, 9, 329), colours.shadow);
    EXPECT_EQ(at(image, 312, 9), colours.highlight);
    EXPECT_EQ(at(image, 9, 330), colours.highlight);
    EXPECT_EQ(at(image, 312, 330), colours.highlight);
    EXPECT_EQ(at(image, 10, 10), at(image, 5, 5));   // the inside shows what is beneath
    EXPECT_EQ(at(image, 21, 21), colours.face);  // the button under the bevel
}

TEST_F(ControlsTest, ImageShowsItsPictureAtTheTopLeftAndAutoSizeTakesItsSize)
{
    const auto bmp = testing_support::privateHome() / "strip.bmp";
    // One palette index per pixel. The first and last pixels differ from the rest, so a flipped,
    // mirrored or shifted picture fails the checks below.
    std::vector<std::uint8_t> pixels(105 * 17, kSilver);
    pixels[0] = kRed;
    pixels[105 * 17 - 1] = kBlack;
    writeBmp4(bmp, 105, 17, pixels);
    const auto ico = testing_support::privateHome() / "icon.ico";
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixel(16, 16, qRgb(0, 128, 128));
    ASSERT_TRUE(icon.save(QString::fromStdString(ico.string()), "ICO"));

    TImage* strip = form->make<TImage>();
    strip->Left = 112;
    strip->Top = 40;
    // Here AutoSize is on before the picture arrives; the logo below does it the other way round,
    // and both orders must end at the picture's size.
    strip->AutoSize = true;
    strip->Picture = bmp.string();
    EXPECT_EQ(strip->Width, 105);
    EXPECT_EQ(strip->Height, 17);
    const QImage shown = render(strip->widget());
    EXPECT_EQ(at(shown, 0, 0), QColor(Qt::red));
    EXPECT_EQ(at(shown, 104, 16), QColor(Qt::black));
    EXPECT_EQ(at(shown, 50, 8), QColor(192, 192, 192));

    TImage* logo = form->make<TImage>();
    logo->Left = 40;
    logo->Top = 32;
    logo->Width = 50;
    logo->Height = 50;
    logo->Picture = ico.string();
    EXPECT_EQ(logo->Width, 50);   // without AutoSize the size stays
    logo->AutoSize = true;
    EXPECT_EQ(logo->Width, 32);
    EXPECT_EQ(logo->Height, 32);
    showForm();
    const QImage window = form->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The icon's opaque pixel (16, 16) lands at (56, 48) in the window, as the control stands at
    // (40, 32).
    EXPECT_EQ(at(window, 40 + 16, 32 + 16), QColor(0, 128, 128));
    EXPECT_EQ(at(window, 40 + 2, 32 + 2), at(window, 20, 20));   // transparent: the form shows

    // A picture that cannot be read shows nothing and keeps the size.
    logo->Picture = (testing_support::privateHome() / "missing.png").string();
    // AutoSize is still on, yet the failed load must not shrink the control to nothing.
    EXPECT_EQ(logo->Width, 32);
}

} // namespace
