// TForm: geometry around a fixed outer top-left corner, frame changes of a shown
// window, the client area's colour, centring, the font, and a disabled form.

#include "vcl/control.h"
#include "vcl/form.h"
#include "vcl/qt_font.h"
#include "strip_form.h"
#include "support/private_home.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, and QPoint belongs to the global
// namespace, so this overload must stand outside the unnamed namespace below. In there it would
// not be found, and a failed comparison would show raw bytes instead of coordinates.
void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

// Global for the same reason as the overload for QPoint.
void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << "x" << s.height();
}

namespace {

// Takes the corner from frameGeometry(), which counts a frame added by the window system;
// geometry() would leave that out.
QPoint outerTopLeft(const TForm& form)
{
    return form.window()->frameGeometry().topLeft();
}

// Where the client area lies inside the top-level window.
QPoint clientOffset(const TForm& form)
{
    // Yields (0, 0) for a window without a border. With a title bar, x is the side border and y
    // the height of everything above the client area.
    return form.widget()->mapTo(form.window(), QPoint(0, 0));
}

// Gives each test a form of its own that is not yet shown, so a test can set properties first and
// then call showForm() to see what the first showing makes of them.
class FormTest : public testing::Test {
protected:
    void SetUp() override { form = makeStripForm(); }

    void showForm()
    {
        form->Show();
        // Geometry, focus and painting are checked only once the window system has really put the
        // window up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    }

    // Assigning a new form here destroys the one before it; the test that loops over border styles
    // relies on that for a fresh window in each pass.
    std::unique_ptr<TForm> form;
};

TEST_F(FormTest, ShowsAtTheOuterPositionWithTheClientSizeAsked)
{
    EXPECT_FALSE(form->Visible);
    showForm();
    EXPECT_TRUE(form->Visible);
    EXPECT_EQ(outerTopLeft(*form), QPoint(20, 1));
    EXPECT_EQ(form->widget()->size(), QSize(105, 17));
    // Without a border the outer size equals the client size, so Width and Height repeat 105 and
    // 17.
    EXPECT_EQ(form->Width, 105);
    EXPECT_EQ(form->Height, 17);
    EXPECT_EQ(form->window()->windowTitle(), "Sonetta 1.2");
}

TEST_F(FormTest, ClientSizeChangesKeepTheOuterTopLeft)
{
    showForm();
    // Height and width are set one after the other, so a step may pass through a mixed size: from
    // 105x18 to 200x41 it goes by way of 105x41. The corner is checked after both. The last entry
    // returns to the starting size.
    for (const QSize size : {QSize(105, 42), QSize(105, 18), QSize(200, 41), QSize(105, 17)}) {
        form->ClientHeight = size.height();
        form->ClientWidth = size.width();
        QCoreApplication::processEvents();
        EXPECT_EQ(outerTopLeft(*form), QPoint(20, 1)) << size.width() << "x" << size.height();
        EXPECT_EQ(form->widget()->size(), size);
        EXPECT_EQ(form->ClientWidth, size.width());
        EXPECT_EQ(form->ClientHeight, size.height());
    }
}

TEST_F(FormTest, TitleBarOnAndOffKeepsTheWindowItsCornerAndItsContents)
{
    auto* button = new QPushButton;
    auto* control = new TControl(form.get(), button);
    control->Left = 54;
    control->Top = 0;
    control->Width = 17;
    control->Height = 17;
    showForm();
    // Both are taken before the first frame change, to be compared after the title bar has come
    // and gone.
    QWindow* native = form->window()->windowHandle();
    const WId id = form->window()->winId();

    form->BorderStyle = bsSingle;   // border icons stay empty: a title bar without buttons
    // The client size is asked for again under the new frame: the client area must measure 105 by
    // 17 while the outer size grows around it.
    form->ClientHeight = 17;
    form->ClientWidth = 105;
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Visible);
    EXPECT_EQ(outerTopLeft(*form), QPoint(20, 1));
    EXPECT_EQ(form->widget()->size(), QSize(105, 17));
    const QPoint offset = clientOffset(*form);
    EXPECT_GT(offset.y(), offset.x()) << "a caption strip above the client area";
    // The outer height is the client height plus what lies above it (offset.y) plus a bottom
    // border as thick as the side one (offset.x). An offset of (3, 22), for example, would make
    // Height 17 + 22 + 3 = 42 and Width 105 + 2 * 3 = 111.
    EXPECT_EQ(form->Height, 17 + offset.y() + offset.x());
    EXPECT_EQ(form->Width, 105 + 2 * offset.x());
    // Everything inside moved down with the client area, nothing else changed.
    EXPECT_EQ(button->mapTo(form->window(), QPoint(0, 0)), offset + QPoint(54, 0));
    EXPECT_EQ(button->size(), QSize(17, 17));
    // No buttons in the window itself besides the form's own control.
    EXPECT_EQ(form->window()->findChildren<QAbstractButton*>().size(), 1);

    form->BorderStyle = bsNone;
    QCoreApplication::processEvents();
    EXPECT_EQ(outerTopLeft(*form), QPoint(20, 1));
    EXPECT_EQ(clientOffset(*form), QPoint(0, 0));
    EXPECT_EQ(form->window()->size(), QSize(105, 17));
    EXPECT_EQ(button->mapTo(form->window(), QPoint(0, 0)), QPoint(54, 0));

    // The same native window throughout: never destroyed and made again.
    EXPECT_EQ(form->window()->windowHandle(), native);
    EXPECT_EQ(form->window()->winId(), id);
}

TEST_F(FormTest, SettingTheSameBorderStyleChangesNothing)
{
    form->BorderStyle = bsSingle;
    showForm();
    const QRect before = form->window()->frameGeometry();
    form->BorderStyle = bsSingle;
    form->BorderIcons = TBorderIcons{};
    QCoreApplication::processEvents();
    EXPECT_EQ(form->window()->frameGeometry(), before);
}

// Counts what reaches the window and its widgets: paints, and changes of size,
// place, palette, font, title and icon.
class WindowEvents : public QObject {
public:
    explicit WindowEvents(QWidget* window)
    {
        window->installEventFilter(this);
        // The search goes through all levels of descendants, but only those that exist now are
        // watched; a widget added later would not be counted.
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            ++count;
            break;
        default:
            break;
        }
        // Returning false passes the event on to its receiver, so counting does not change how the
        // window behaves.
        return false;
    }
};

// A handler that copies values that have not changed makes the window do nothing.
TEST_F(FormTest, SettingThePropertiesToTheirValuesTouchesNothing)
{
    for (const TFormBorderStyle style : {bsNone, bsSingle}) {
        form = makeStripForm();
        form->BorderStyle = style;
        form->Color = clBtnFace;
        form->Icon = ":/nothing-here.ico";
        showForm();
        // Lets the paints and resizes of the first showing run out before counting begins;
        // otherwise they would be taken for effects of the assignments below.
        QTest::qWait(50);
        WindowEvents events(form->window());
        const TFont font = form->Font;
        for (int i = 0; i < 5; ++i) {
            form->Caption = "Sonetta 1.2";
            form->Color = clBtnFace;
            form->ClientWidth = 105;
            form->ClientHeight = 17;
            form->Font = font;
            form->Icon = ":/nothing-here.ico";
            form->BorderStyle = style;
            form->BorderIcons = TBorderIcons{};
            form->FormStyle = fsStayOnTop;
        }
        QTest::qWait(50);
        EXPECT_EQ(events.count, 0) << "border style " << style;
        // A change still shows.
        form->Color = clBlack;
        QTest::qWait(50);
        // Shows that the filter does see events, so that the count of zero above means something.
        EXPECT_GT(events.count, 0) << "border style " << style;
    }
}

// The picture is read as the window first shows, not when the program names
// it, and a new one shows at once on a window that is up.
TEST_F(FormTest, TheIconIsReadAsTheWindowFirstShows)
{
    const auto picture = [](const char* file, QRgb colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = QString::fromStdString((testing_support::privateHome() / file).string());
        // EXPECT_TRUE and not ASSERT_TRUE, because a failing ASSERT returns without a value and
        // this lambda has to return the path.
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    };
    const auto shownColour = [this] {
        const QIcon icon = form->window()->windowIcon();
        // A null icon has no pixel to read, so it is reported as 0, fully transparent, which
        // equals neither of the opaque colours used here. Otherwise the middle pixel of the 16x16
        // picture is taken.
        return icon.isNull() ? QRgb(0) : icon.pixmap(16, 16).toImage().pixel(8, 8);
    };
    form->Icon = picture("red.png", qRgb(255, 0, 0));
    EXPECT_TRUE(form->window()->windowIcon().isNull()) << "read before the window shows";
    showForm();
    EXPECT_EQ(shownColour(), qRgb(255, 0, 0));

    form->Icon = picture("blue.png", qRgb(0, 0, 255));
    EXPECT_EQ(shownColour(), qRgb(0, 0, 255)) << "a new icon on a window that is up";
    form->Icon = "";
    EXPECT_TRUE(form->window()->windowIcon().isNull());
}

TEST_F(FormTest, FollowsTheUserWhoMovesTheWindow)
{
    form->BorderStyle = bsSingle;
    showForm();
    form->window()->move(300, 200);   // as a drag by the title bar ends
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Left, 300);
    EXPECT_EQ(form->Top, 200);
    // Changing the frame must keep the corner where the user left the window, not return it to the
    // designed (20, 1).
    form->BorderStyle = bsNone;
    QCoreApplication::processEvents();
    EXPECT_EQ(outerTopLeft(*form), QPoint(300, 200));
}

TEST_F(FormTest, PaintsTheClientAreaInItsNamedColourAndLeavesControlsAlone)
{
    auto* button = new QPushButton;
    auto* control = new TControl(form.get(), button);
    control->Left = 0;
    control->Width = 17;
    control->Height = 17;
    // Noted before the form changes colour, since Qt widgets inherit palette changes from their
    // parent and the button's face could change along with the form.
    const QColor buttonFace = button->palette().color(QPalette::Button);
    showForm();
    for (const TColor color : {clActiveCaption, clBtnFace, TColor(0x00336699)}) {
        form->Color = color;
        const QImage image = form->widget()->grab().toImage();
        // The point (60, 8) is inside the 105x17 client area and clear of the button, which covers
        // only x from 0 to 16.
        EXPECT_EQ(image.pixelColor(60, 8), vcl::toQColor(color)) << std::hex << color;
        EXPECT_EQ(button->palette().color(QPalette::Button), buttonFace);
    }
    // A TColor holds blue in the high byte and red in the low one: 0x00336699 is blue 0x33, green
    // 0x66, red 0x99. Named colours come from the active group of the application's palette
    // instead.
    EXPECT_EQ(vcl::toQColor(TColor(0x00336699)), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(vcl::toQColor(clActiveCaption), QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(vcl::toQColor(clBtnFace), QApplication::palette().color(QPalette::Active, QPalette::Button));
}

TEST_F(FormTest, CentresOnTheScreenAtTheFirstShowingOnly)
{
    form->BorderStyle = bsDialog;
    form->FormStyle = fsNormal;
    form->Position = poScreenCenter;
    form->ClientWidth = 323;
    form->ClientHeight = 341;
    showForm();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form->window()->frameGeometry();
    // Centring goes by the outer size, frame included, and halves in whole pixels: an outer width
    // of 329 on a screen 1920 wide leaves 1591, which puts the left edge at 795.
    EXPECT_EQ(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);

    form->window()->move(7, 9);   // the user drags it away, then closes it
    QCoreApplication::processEvents();
    // Position is still poScreenCenter at the second Show(), yet the window must come back at (7,
    // 9).
    form->Hide();
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(outerTopLeft(*form), QPoint(7, 9));
}

TEST_F(FormTest, CentringNeverPlacesAWindowOffTheTopLeftOfTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    form->Position = poScreenCenter;
    // With an outer size 100 pixels beyond the screen's, plain centring would give -100 / 2 = -50
    // on each axis; the corner is expected to stop at the screen's own.
    form->ClientWidth = screen.width() + 100;
    form->ClientHeight = screen.height() + 100;
    showForm();
    EXPECT_EQ(outerTopLeft(*form), screen.topLeft());
}

TEST_F(FormTest, DesignedFontResolvesToAMetricCompatibleSans)
{
    TFont font;   // "MS Sans Serif", 11 pixels
    form->Font = font;
    // QFontInfo tells which font was really matched, not which was asked for, so this check needs
    // Liberation Sans installed where the test runs.
    const QFontInfo info(form->widget()->font());
    EXPECT_EQ(info.family(), "Liberation Sans");
    EXPECT_EQ(info.pixelSize(), 11);
    // A negative Height gives the character size in pixels, so -13 becomes a pixel size of 13.
    font.Height = -13;
    font.Bold = true;
    const QFont bold = vcl::toQFont(font);
    EXPECT_EQ(bold.pixelSize(), 13);
    EXPECT_TRUE(bold.bold());
}

TEST_F(FormTest, DisabledFormTakesNoMouseOrKeyboardInput)
{
    auto* button = new QPushButton;
    auto* control = new TControl(form.get(), button);
    control->Width = 17;
    control->Height = 17;
    showForm();
    QSignalSpy clicks(button, &QPushButton::clicked);

    form->Enabled = false;
    QTest::mouseClick(button, Qt::LeftButton);
    // The key is sent to the button itself after an attempt to focus it, so the keyboard is tried
    // apart from the mouse.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    // The controls keep their look and their own state; assistive technology
    // reads them as disabled.
    EXPECT_TRUE(control->Enabled);
    // Qt sets this attribute on a widget that is disabled in its own right, so finding it clear
    // shows that the form did not disable the button directly.
    EXPECT_FALSE(button->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().disabled);

    form->Enabled = true;
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->state().disabled);
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one click: the input sent while the form was disabled was dropped, not kept for
    // later.
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(FormTest, FocusComesBackToItsControlWhenTheFormTakesInputAgain)
{
    new TControl(form.get(), new QPushButton);   // the focus has somewhere else to go
    auto* second = new TControl(form.get(), new QPushButton);
    second->Left = 17;
    showForm();
    // A widget has the keyboard focus only while its window is active, and being exposed does not
    // guarantee that.
    QApplication::setActiveWindow(form->window());
    second->SetFocus();
    ASSERT_TRUE(second->Focused());

    form->Enabled = false;
    EXPECT_FALSE(second->Focused());
    // ActiveControl still names the control after the focus has left it, so the form knows where
    // to put the focus when it is enabled again.
    EXPECT_EQ(form->ActiveControl.get(), second);
    form->Enabled = true;
    EXPECT_TRUE(second->Focused());
    EXPECT_EQ(form->ActiveControl.get(), second);
}

TEST_F(FormTest, ActiveControlGetsTheFocusAtTheFirstShowing)
{
    auto* first = new TControl(form.get(), new QPushButton);
    auto* second = new TControl(form.get(), new QPushButton);
    first->Width = second->Width = 17;
    first->Height = second->Height = 17;
    second->Left = 17;
    // Set before the first showing, and to the control created second, so that focus simply going
    // to the first one would fail the test.
    form->ActiveControl = second;
    showForm();
    QApplication::setActiveWindow(form->window());
    EXPECT_TRUE(second->widget()->hasFocus());
    EXPECT_EQ(form->ActiveControl.get(), second);
}

} // namespace
