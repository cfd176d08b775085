#include "control_pixels.h"
#include "support/tool_tip.h"

#include "vcl/bit_btn.h"
#include "vcl/form.h"
#include "vcl/track_bar.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QBackingStore>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace control_test;

namespace {

// The slider row as the player lays it out: 97 x 18, range 0..100 for the tests,
// and a button before it in the focus order.
class TrackBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        installTestPalette(colours);
        form = std::make_unique<TForm>(nullptr);
        form->ClientWidth = 120;
        form->ClientHeight = 60;
        button = form->make<TBitBtn>();
        button->Left = 0;
        button->Top = 0;
        button->Width = 17;
        button->Height = 17;
        bar = form->make<TTrackBar>();
        bar->Left = 3;
        bar->Top = 21;
        bar->Width = 97;
        bar->Height = 18;
        bar->TickStyle = tsNone;
        bar->Max = 100;
        bar->Position = 50;
        bar->OnChange = [this](TObject* sender) {
            EXPECT_EQ(sender, bar);
            changes.push_back(bar->Position);
        };
        bar->OnEnter = [this](TObject*) { ++enters; };
    }

    QSlider* slider() const { return static_cast<QSlider*>(bar->widget()); }

    // The window's picture as it was last painted, without painting it again.
    QImage onScreen() const
    {
        QPaintDevice* device = form->window()->backingStore()->paintDevice();
        if (!device || device->devType() != QInternal::Image)
            return {};
        return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
    }
    // A pixel of the slider in a picture of the whole window.
    QColor shownAt(const QImage& shown, int x, int y) const
    {
        const QPoint p = slider()->mapTo(form->window(), QPoint(x, y));
        return at(shown, p.x(), p.y());
    }

    void showAndFocusButton()
    {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
        button->SetFocus();
        ASSERT_TRUE(button->Focused());
        enters = 0;
    }

    // Where the thumb lies at Qt's position, or at another one.
    QRect thumb() const { return thumbAt(slider()->sliderPosition()); }
    QRect thumbAt(int position) const
    {
        QStyleOptionSlider option;
        option.initFrom(slider());
        option.orientation = slider()->orientation();
        option.minimum = slider()->minimum();
        option.maximum = slider()->maximum();
        option.sliderPosition = position;
        option.sliderValue = slider()->value();
        option.tickPosition = slider()->tickPosition();
        option.upsideDown = slider()->invertedAppearance();
        return slider()->style()->subControlRect(QStyle::CC_Slider, &option,
                                                 QStyle::SC_SliderHandle, slider());
    }

    void key(QEvent::Type type, int code, bool autoRepeat = false)
    {
        QKeyEvent event(type, code, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(bar->widget(), &event);
    }

    TestColours colours;
    std::unique_ptr<TForm> form;
    TBitBtn* button = nullptr;
    TTrackBar* bar = nullptr;
    std::vector<int> changes;   // Position as each OnChange saw it
    int enters = 0;
};

TEST_F(TrackBarTest, ProgramSetsKeepTheRangeMoveTheThumbAndNeverRunOnChange)
{
    struct Step {
        const char* what;
        int min, max, position;   // what to set, -1: leave
        int wantMin, wantMax, wantPosition;
    };
    const Step steps[] = {
        {"position inside", -1, -1, 70, 0, 100, 70},
        {"position below Min", -1, -1, -5, 0, 100, 0},
        {"position above Max", -1, -1, 500, 0, 100, 100},
        {"Max below Position", -1, 60, -1, 0, 60, 60},
        {"Min above Position", 20, -1, 10, 20, 60, 20},
        {"Min above Max takes Max along", 80, -1, -1, 80, 80, 80},
        {"Max below Min takes Min along", -1, 30, -1, 30, 30, 30},
        {"a longer range keeps Position", 0, 10000, -1, 0, 10000, 30},
    };
    for (const Step& s : steps) {
        if (s.min >= 0)
            bar->Min = s.min;
        if (s.max >= 0)
            bar->Max = s.max;
        if (s.position != -1)
            bar->Position = s.position;
        EXPECT_EQ(bar->Min, s.wantMin) << s.what;
        EXPECT_EQ(bar->Max, s.wantMax) << s.what;
        EXPECT_EQ(bar->Position, s.wantPosition) << s.what;
        EXPECT_EQ(slider()->minimum(), s.wantMin) << s.what;
        EXPECT_EQ(slider()->maximum(), s.wantMax) << s.what;
        EXPECT_EQ(slider()->value(), s.wantPosition) << s.what;
    }
    EXPECT_TRUE(changes.empty());
}

struct KeyCase {
    const char* name;
    int key;
    int presses;                // the first real, the rest auto-repeats
    std::vector<int> changes;   // from Position 50 in 0..100
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class TrackBarKeys : public TrackBarTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(TrackBarKeys, EachStepAndTheReleaseRunOnChangeWithTheNewPosition)
{
    const KeyCase& c = GetParam();
    for (int i = 0; i < c.presses; ++i) {
        if (i > 0)
            key(QEvent::KeyRelease, c.key, true);   // X11 pairs each repeat with a release
        key(QEvent::KeyPress, c.key, i > 0);
    }
    key(QEvent::KeyRelease, c.key);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(bar->Position, c.changes.back());
    EXPECT_EQ(slider()->value(), c.changes.back());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TrackBarKeys,
    testing::Values(KeyCase{"Right", Qt::Key_Right, 1, {51, 51}},
                    KeyCase{"Left", Qt::Key_Left, 1, {49, 49}},
                    KeyCase{"Down", Qt::Key_Down, 1, {51, 51}},
                    KeyCase{"Up", Qt::Key_Up, 1, {49, 49}},
                    KeyCase{"PageDown", Qt::Key_PageDown, 1, {52, 52}},
                    KeyCase{"PageUp", Qt::Key_PageUp, 1, {48, 48}},
                    KeyCase{"Home", Qt::Key_Home, 1, {0, 0}},
                    KeyCase{"End", Qt::Key_End, 1, {100, 100}},
                    KeyCase{"RightHeld", Qt::Key_Right, 3, {51, 52, 53, 53}},
                    KeyCase{"PageUpHeld", Qt::Key_PageUp, 2, {48, 46, 46}},
                    // At the end nothing moves, and OnChange still runs.
                    KeyCase{"EndTwice", Qt::Key_End, 2, {100, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackBarTest, OtherKeysAndTheRightButtonRunNothing)
{
    key(QEvent::KeyPress, Qt::Key_A);
    key(QEvent::KeyRelease, Qt::Key_A);
    QTest::mouseClick(bar->widget(), Qt::RightButton, {}, QPoint(90, 9));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(bar->Position, 50);
}

TEST_F(TrackBarTest, ClickBesideTheThumbPagesByTwoAndRunsOnChangeOnPressAndRelease)
{
    const QRect t = thumb();
    ASSERT_TRUE(t.isValid());
    ASSERT_LT(t.right(), 90);
    QTest::mouseClick(bar->widget(), Qt::LeftButton, {}, QPoint(90, 9));
    EXPECT_EQ(changes, (std::vector<int>{52, 52}));

    changes.clear();
    ASSERT_GT(t.left(), 3);
    QTest::mouseClick(bar->widget(), Qt::LeftButton, {}, QPoint(3, 9));
    EXPECT_EQ(changes, (std::vector<int>{50, 50}));
    EXPECT_EQ(bar->Position, 50);
}

// The slider's own timers: the repeat of a held mouse button.
std::vector<int> timersOf(QObject* object)
{
    std::vector<int> ids;
    for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
        ids.push_back(timer.timerId);
    return ids;
}

// As the player's handler does when no file is open: the first OnChange shows a
// modal box, which the user closes with its button.
struct ModalOnFirstChange {
    TTrackBar* bar;
    std::vector<int>& changes;

    void operator()(TObject*) const
    {
        changes.push_back(bar->Position);
        if (changes.size() > 1)
            return;
        QDialog box;
        box.setModal(true);
        QTimer::singleShot(0, &box, &QDialog::accept);
        box.exec();
    }
};

TEST_F(TrackBarTest, ModalBoxFromOnChangeEndsTheGesture)
{
    showAndFocusButton();
    bar->OnChange = ModalOnFirstChange{bar, changes};

    // Paging beside the thumb: no repeat is left to go on behind the box.
    QTest::mousePress(bar->widget(), Qt::LeftButton, {}, QPoint(90, 9));
    EXPECT_TRUE(timersOf(bar->widget()).empty());
    QTest::mouseRelease(bar->widget(), Qt::LeftButton, {}, QPoint(90, 9));
    EXPECT_EQ(changes, std::vector<int>{52});

    // A drag: the thumb lets go; moves that still arrive change nothing.
    changes.clear();
    const QPoint grip = thumb().center();
    QTest::mousePress(bar->widget(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar->widget(), grip + QPoint(10, 0));
    const int afterBox = bar->Position;
    EXPECT_FALSE(slider()->isSliderDown());
    QTest::mouseMove(bar->widget(), grip + QPoint(20, 0));
    QTest::mouseRelease(bar->widget(), Qt::LeftButton, {}, grip + QPoint(20, 0));
    EXPECT_EQ(changes, std::vector<int>{afterBox});
    EXPECT_EQ(bar->Position, afterBox);
    EXPECT_EQ(slider()->value(), afterBox);
}

TEST_F(TrackBarTest, DragRunsOnChangeAsTheThumbMovesAndOnceMoreOnRelease)
{
    const QPoint grip = thumb().center();
    QTest::mousePress(bar->widget(), Qt::LeftButton, {}, grip);
    EXPECT_TRUE(changes.empty());
    const int moves[] = {5, 12, 20, 27};
    for (int dx : moves)
        QTest::mouseMove(bar->widget(), grip + QPoint(dx, 0));
    ASSERT_EQ(changes.size(), std::size(moves));
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_GT(changes[i], changes[i - 1]);
    // The thumb follows the pointer: its middle stays under the grip point.
    EXPECT_LE(std::abs(thumb().center().x() - (grip.x() + 27)), 1);

    QTest::mouseRelease(bar->widget(), Qt::LeftButton, {}, grip + QPoint(27, 0));
    ASSERT_EQ(changes.size(), std::size(moves) + 1);
    EXPECT_EQ(changes.back(), changes[changes.size() - 2]);
    EXPECT_EQ(changes.back(), bar->Position);
    EXPECT_GT(bar->Position, 50);
}

TEST_F(TrackBarTest, OnEnterRunsWhenTheFocusComesByClickOrByTab)
{
    showAndFocusButton();
    QTest::mouseClick(bar->widget(), Qt::LeftButton, {}, thumb().center());
    EXPECT_TRUE(bar->Focused());
    EXPECT_EQ(enters, 1);
    // A click on the thumb itself moves nothing; its release still notifies.
    EXPECT_EQ(changes, std::vector<int>{50});

    button->SetFocus();
    QTest::keyClick(button->widget(), Qt::Key_Tab);
    EXPECT_TRUE(bar->Focused());
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(changes.size(), 1u);
}

// What assistive technology reads of the slider: its position as the program
// holds it (also between the steps that it does not tell), and that position
// in words as its description. (Which changes it is told of, the desktop suite
// hears on a real accessibility bus.)
TEST_F(TrackBarTest, AssistiveTechnologyReadsThePositionAndItsWords)
{
    bar->OnValueText = [](TTrackBar* sender) { return std::to_string(sender->Position) + " of 100"; };
    bar->Hint = "/music/chime.wav";
    bar->ShowHint = true;
    bar->Position = 30;
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(bar->widget());
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name).toStdString(), "");
    EXPECT_EQ(slider->text(QAccessible::Description).toStdString(), "30 of 100");
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 30);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toInt(), 100);
    EXPECT_EQ(slider->valueInterface()->minimumStepSize().toInt(), 1);

    // A move that assistive technology asks for is the user's, as a key's step
    // and its release: OnChange runs for each.
    slider->valueInterface()->setCurrentValue(40);
    EXPECT_EQ(bar->Position, 40);
    EXPECT_EQ(changes, (std::vector<int>{40, 40}));
}

TEST_F(TrackBarTest, TooltipIsTheHintAndNoneWhenTheHintIsEmpty)
{
    bar->ShowHint = true;
    bar->ParentShowHint = false;
    EXPECT_TRUE(bar->widget()->toolTip().isEmpty());
    bar->Hint = "/music/chime.wav";
    EXPECT_EQ(testing_support::shownToolTip(bar->widget()), "/music/chime.wav");
    bar->Hint = "";
    EXPECT_TRUE(bar->widget()->toolTip().isEmpty());
}

TEST_F(TrackBarTest, SmallClassicThumbTravelsTheWholeWidth)
{
    bar->Position = 0;
    QImage image = render(bar->widget());
    ASSERT_EQ(image.size(), QSize(97, 18));
    // A raised thumb 11 wide at the left end: highlight left edge, black right edge.
    const int middle = thumb().center().y();
    EXPECT_EQ(thumb().left(), 0);
    EXPECT_EQ(thumb().width(), 11);
    EXPECT_EQ(at(image, 0, middle), colours.highlight);
    EXPECT_EQ(at(image, 10, middle), colours.dark);
    EXPECT_EQ(at(image, 5, middle), colours.face);
    // Beside it, the thin sunken channel: shadow above, highlight below.
    EXPECT_EQ(at(image, 50, middle - 1), colours.shadow);
    EXPECT_EQ(at(image, 50, middle + 2), colours.highlight);
    EXPECT_EQ(at(image, 50, 1), colours.face);

    bar->Position = 100;
    image = render(bar->widget());
    EXPECT_EQ(thumb().right(), 96);
    EXPECT_EQ(at(image, 96, middle), colours.dark);
    EXPECT_EQ(at(image, 86, middle), colours.highlight);
}

// Counts the paint events that reach one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lets the window paint what is due.
void settle()
{
    QTest::qWait(20);
}

// The player's ticks over a 30 s file: the thumb travels 86 pixels in 30000 ms, so
// most 100 ms steps leave it where it was painted. Those paint nothing and tell
// Qt nothing, not even the value; the steps that move it paint it, and only it.
TEST_F(TrackBarTest, StepsThatLeaveTheThumbOnItsPixelsPaintNothingAndOthersPaintIt)
{
    showAndFocusButton();
    bar->Max = 30000;
    bar->Position = 0;
    // Changed behind the component's back: a step that sent every setting again
    // would put it back.
    slider()->setPageStep(7);
    settle();
    PaintCounter counter(slider());
    // The classic slider covers every pixel of its own: what lies behind it is
    // never painted for it.
    PaintCounter behind(form->widget());
    int moves = 0;
    for (int ms = 100; ms <= 3000; ms += 100) {
        const QRect before = thumb();
        const int valueBefore = slider()->value();
        const int paintsBefore = counter.paints;
        bar->Position = ms;
        settle();
        ASSERT_EQ(bar->Position, ms);
        if (thumbAt(ms) == before) {
            EXPECT_EQ(slider()->value(), valueBefore) << "at " << ms << " ms the thumb stayed but Qt was told";
            EXPECT_EQ(counter.paints, paintsBefore) << "at " << ms << " ms the thumb stayed but was painted";
        } else {
            EXPECT_EQ(slider()->value(), ms) << "at " << ms << " ms the thumb moved but Qt was not told";
            ++moves;
            EXPECT_GT(counter.paints, paintsBefore) << "at " << ms << " ms the thumb moved unpainted";
        }
    }
    EXPECT_GE(moves, 5);
    EXPECT_LE(moves, 12);
    EXPECT_EQ(behind.paints, 0);
    EXPECT_EQ(slider()->pageStep(), 7);

    // What the window shows, after all those skipped and partial paints: the thumb
    // where the value puts it, and nothing left of it where it started.
    const QImage shown = onScreen();
    const int middle = thumb().center().y();
    ASSERT_GT(thumb().left(), 2);
    EXPECT_EQ(shownAt(shown, thumb().left(), middle), colours.highlight);
    EXPECT_EQ(shownAt(shown, thumb().right(), middle), colours.dark);
    EXPECT_EQ(shownAt(shown, 0, middle), colours.face);
    EXPECT_TRUE(changes.empty());
}

// A position that the thumb did not show, since it stayed on its pixels, is still
// the one that the keys and the mouse step from.
TEST_F(TrackBarTest, KeysAndClicksStepFromAPositionTheThumbDidNotShow)
{
    showAndFocusButton();
    bar->Max = 30000;
    bar->Position = 1000;
    settle();
    const struct {
        const char* what;
        std::function<void()> act;
        int want;   // from 1040
    } cases[] = {
        {"Right", [this] { key(QEvent::KeyPress, Qt::Key_Right), key(QEvent::KeyRelease, Qt::Key_Right); }, 1041},
        {"Left", [this] { key(QEvent::KeyPress, Qt::Key_Left), key(QEvent::KeyRelease, Qt::Key_Left); }, 1039},
        {"Page Down", [this] { key(QEvent::KeyPress, Qt::Key_PageDown), key(QEvent::KeyRelease, Qt::Key_PageDown); },
         1042},
        {"a click beside the thumb",
         [this] { QTest::mouseClick(bar->widget(), Qt::LeftButton, {}, QPoint(90, 9)); }, 1042},
    };
    for (const auto& c : cases) {
        bar->Position = 1000;
        settle();
        ASSERT_EQ(thumbAt(1040), thumbAt(1000));
        bar->Position = 1040;
        ASSERT_NE(slider()->value(), 1040) << c.what << ": the step that kept the thumb was told to Qt";
        changes.clear();
        c.act();
        ASSERT_FALSE(changes.empty()) << c.what;
        EXPECT_EQ(changes.back(), c.want) << c.what;
        EXPECT_EQ(bar->Position, c.want) << c.what;
        EXPECT_EQ(slider()->value(), c.want) << c.what;
    }
}

// Setting what the track bar already holds, as a handler that copies a position
// that has not changed would, tells the slider nothing.
TEST_F(TrackBarTest, SettingTheValuesItHoldsPaintsNothing)
{
    showAndFocusButton();
    bar->Max = 30000;
    bar->Position = 1234;
    slider()->setPageStep(7);
    settle();
    PaintCounter counter(slider());
    for (int i = 0; i < 10; ++i) {
        bar->Position = 1234;
        bar->Max = 30000;
        bar->Min = 0;
        bar->TickStyle = tsNone;
        bar->Frequency = 1;
        bar->Orientation = trHorizontal;
        bar->PageSize = 2;
        settle();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(slider()->pageStep(), 7);
    // A real change is still sent, and only it.
    bar->PageSize = 5;
    EXPECT_EQ(slider()->pageStep(), 5);
    bar->Position = 30000;
    settle();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(slider()->value(), 30000);
}


// What changes the slider's geometry or look while the thumb follows playing.
struct GeometryChange {
    const char* what;
    void (*apply)(TTrackBar* bar);
};

class TrackBarGeometry : public TrackBarTest, public testing::WithParamInterface<GeometryChange> {};

// After the change, the steps that paint only the thumb's old and new places
// leave the window showing what a full paint of the slider shows: the thumb
// where the value puts it now, and nothing of it where it was.
TEST_P(TrackBarGeometry, StepsAfterTheChangeShowWhatAFullPaintShows)
{
    showAndFocusButton();
    bar->Max = 30000;
    bar->Position = 3000;
    settle();
    GetParam().apply(bar);
    settle();
    for (int ms = 3100; ms <= 9000; ms += 100) {
        bar->Position = ms;
        settle();
    }
    const QImage shown = onScreen();
    ASSERT_FALSE(shown.isNull());
    const QImage full = render(slider());
    ASSERT_EQ(full.size(), slider()->size());
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            ASSERT_EQ(shownAt(shown, x, y), at(full, x, y)) << GetParam().what << ": at " << x << "," << y;
    EXPECT_GT(thumb().left(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TrackBarGeometry,
    testing::Values(GeometryChange {"wider", [](TTrackBar* bar) { bar->Width = 115; }},
                    GeometryChange {"narrower", [](TTrackBar* bar) { bar->Width = 60; }},
                    GeometryChange {"a longer range", [](TTrackBar* bar) { bar->Max = 90000; }},
                    GeometryChange {"a shorter range", [](TTrackBar* bar) { bar->Max = 12000; }},
                    GeometryChange {"ticks shown and hidden again",
                                    [](TTrackBar* bar) {
                                        bar->TickStyle = tsAuto;
                                        bar->Position = 3050;
                                        QTest::qWait(20);
                                        bar->TickStyle = tsNone;
                                    }}),
    [](const testing::TestParamInfo<GeometryChange>& info) { return std::to_string(info.index); });

} // namespace
