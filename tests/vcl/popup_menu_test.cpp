// The right-click menu: opened on the release of the right button over any part of
// a form's client area, or by the Menu key and Shift+F10, OnPopup first, only the
// visible entries, chosen with either button; nothing on a disabled form.

#include "support/modal_driver.h"
#include "vcl/control.h"
#include "vcl/form.h"
#include "vcl/popup_menu.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using testing_support::ModalDriver;
using Strings = std::vector<std::string>;

namespace {

// Sends mouse and key events to a shown form and checks which menu opens, what it lists and what
// runs. SetUp gives the form a menu of four entries and puts two Qt widgets on it, wrapped as
// controls. OnPopup and the entries' OnClick append to one log, so its order shows that OnPopup
// came before the chosen entry. Where a menu is expected, the choice or dismissal is scripted on
// the driver before the event that opens it; seen() and the log are read afterwards.
class PopupMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm>(nullptr);
        form->BorderStyle = bsNone;
        form->ClientWidth = 105;
        form->ClientHeight = 41;
        form->Left = 20;
        form->Top = 1;

        menu = form->make<TPopupMenu>();
        open = item("Open...");
        saveAs = item("Save As...");
        slider = item("Slider");
        about = item("About...");
        slider->Checked = true;
        // Runs at each opening and sets Save As from fileOpened, so a test must set that flag
        // before its click or key. While it is false, three entries remain.
        menu->OnPopup = [this](TObject*) {
            log.push_back("popup");
            saveAs->Visible = fileOpened;
        };
        form->PopupMenu = menu;

        button = new QPushButton;
        // The button covers 0 to 16 both ways and the edit box x 3 to 99, y 21 to 38; the tests
        // pick their bare spots around these.
        buttonControl = control(button, 0, 0, 17, 17);
        edit = new QLineEdit;
        editControl = control(edit, 3, 21, 97, 18);

        form->Show();
        // A fatal failure in SetUp makes the framework skip the test body, so no test sends events
        // to a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    }

    // Entries are added in call order, which is the order the tests expect in the menu. The
    // handler keeps the caption pointer itself, so pass a literal or something else that outlives
    // the form.
    TMenuItem* item(const char* caption)
    {
        auto* entry = form->make<TMenuItem>();
        entry->Caption = caption;
        // The suffix turns a wrong order into a mismatch: an entry run while a popup is still up
        // logs "Open... (menu open)" instead of "Open...".
        entry->OnClick = [this, caption](TObject*) {
            // Runs once the menu has closed.
            log.push_back(std::string(caption) + (QApplication::activePopupWidget() ? " (menu open)" : ""));
        };
        menu->Add(entry);
        return entry;
    }

    TControl* control(QWidget* w, int left, int top, int width, int height)
    {
        auto* c = new TControl(form.get(), w);
        c->Left = left;
        c->Top = top;
        c->Width = width;
        c->Height = height;
        return c;
    }

    // Sends press and release together, at a point in the widget's own coordinates.
    void rightClick(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::RightButton, {}, at); }

    std::unique_ptr<TForm> form;
    TPopupMenu* menu = nullptr;
    TMenuItem *open = nullptr, *saveAs = nullptr, *slider = nullptr, *about = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    TControl* buttonControl = nullptr;
    TControl* editControl = nullptr;
    bool fileOpened = false;
    Strings log;
};

// A right click opens the form's menu over one of its controls as over the
// bare client area, with the entries that OnPopup left visible, and runs the
// one chosen once the menu has closed.
struct OpenCase {
    const char* name;
    bool overTheButton; // else the gap between the buttons
    bool fileOpened;    // what OnPopup decides Save As by
    const char* chosen;
    Strings items;
};

// Lets the framework print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }

class PopupMenuOpens : public PopupMenuTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(PopupMenuOpens, WithTheEntriesOnPopupLeftVisible)
{
    const OpenCase& c = GetParam();
    fileOpened = c.fileOpened;
    ModalDriver driver;
    driver.chooseMenuItem(c.chosen);
    // (8, 8) is the middle of the 17 x 17 button; (52, 8) is on the same row but well to the right
    // of it.
    if (c.overTheButton)
        rightClick(button, QPoint(8, 8));
    else
        rightClick(form->widget(), QPoint(52, 8));
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].items, c.items);
    EXPECT_EQ(driver.seen()[0].checkedItems, Strings{"Slider"});
    // An exact match also shows that OnPopup ran once and that the menu had closed before the
    // entry ran.
    EXPECT_EQ(log, (Strings{"popup", c.chosen}));
}

INSTANTIATE_TEST_SUITE_P(
    PopupMenu, PopupMenuOpens,
    testing::Values(OpenCase{"over_a_control", true, false, "About...", {"Open...", "Slider", "About..."}},
                    OpenCase{"over_the_bare_client_area", false, true, "Save As...",
                             {"Open...", "Save As...", "Slider", "About..."}}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(PopupMenuTest, EntriesCanBeChosenWithTheRightButton)
{
    ModalDriver driver;
    driver.chooseMenuItem("Open...", Qt::RightButton);
    // Just outside the edit box, whose last column is 99.
    rightClick(form->widget(), QPoint(100, 30));
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(log, (Strings{"popup", "Open..."}));
}

TEST_F(PopupMenuTest, OpensOnTheReleaseNotOnThePress)
{
    ModalDriver driver;
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(8, 8));
    // Gives a menu queued by the press the chance to appear, so that the empty checks below mean
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_TRUE(log.empty());
    // Scripted only between press and release: the dismissal is meant for the menu that the
    // release opens.
    driver.dismissMenu();
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(8, 8));
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(log, Strings{"popup"});   // dismissed: no entry ran
}

TEST_F(PopupMenuTest, AControlsOwnMenuWinsAndNoOtherMenuAppears)
{
    // The edit box has a context menu of its own in Qt; the form's rule replaces it.
    auto* own = form->make<TPopupMenu>();
    auto* copy = form->make<TMenuItem>();
    copy->Caption = "Copy address";
    own->Add(copy);
    // This menu has no OnPopup, so anything in the log would come from the form's menu.
    editControl->PopupMenu = own;
    ModalDriver driver;
    driver.dismissMenu();
    rightClick(edit, QPoint(10, 9));
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].items, Strings{"Copy address"});
    EXPECT_TRUE(log.empty());   // the form's OnPopup did not run

    editControl->PopupMenu = nullptr;   // back to the form's menu
    driver.dismissMenu();
    rightClick(edit, QPoint(10, 9));
    ASSERT_TRUE(driver.waitUntilDone());
    // The same driver keeps counting, so the second menu is at index 1. Save As is missing from it
    // because fileOpened is still false.
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].items, (Strings{"Open...", "Slider", "About..."}));
}

TEST_F(PopupMenuTest, DisabledFormOpensNoMenu)
{
    form->Enabled = false;
    ModalDriver driver;
    rightClick(button, QPoint(8, 8));
    rightClick(form->widget(), QPoint(52, 8));
    // Nothing is scripted here; queued events are run first so that a late menu would still be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupMenuTest, MenuKeyAndShiftF10OpenTheSameMenuForTheFocusedControl)
{
    // Needed for the choice below: otherwise OnPopup would hide Save As.
    fileOpened = true;
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Menu", Qt::Key_Menu, Qt::NoModifier},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        // Log and driver start afresh for each key, so the counts below are for one opening.
        log.clear();
        ModalDriver driver;
        driver.chooseMenuItem("Save As...");
        button->setFocus();
        QTest::keyClick(button, k.key, k.modifiers);
        ASSERT_TRUE(driver.waitUntilDone());
        ASSERT_EQ(driver.seen().size(), 1u);
        EXPECT_EQ(driver.seen()[0].items, (Strings{"Open...", "Save As...", "Slider", "About..."}));
        EXPECT_EQ(log, (Strings{"popup", "Save As..."}));
    }
}

TEST_F(PopupMenuTest, MenuKeyWithoutAFocusedControlOpensTheFormsMenuAndOtherKeysNone)
{
    ModalDriver driver;
    driver.dismissMenu();
    // Sent to the window itself, before the test has given any control the focus.
    QTest::keyClick(form->window(), Qt::Key_Menu);
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].items, (Strings{"Open...", "Slider", "About..."}));

    // F10 alone, Ctrl+F10 and Shift+Menu are not the menu key; nor is any key on
    // a disabled form.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_F10);
    QTest::keyClick(button, Qt::Key_F10, Qt::ControlModifier);
    QTest::keyClick(button, Qt::Key_Menu, Qt::ShiftModifier);
    form->Enabled = false;
    QTest::keyClick(button, Qt::Key_Menu);
    QTest::keyClick(button, Qt::Key_F10, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // Still the one menu from the first key press; the log likewise holds its single "popup", as
    // that menu was dismissed.
    EXPECT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(log, Strings{"popup"});
}

TEST_F(PopupMenuTest, MenuWithoutVisibleEntriesShowsNothingButRanOnPopup)
{
    for (TMenuItem* entry : menu->Items())
        entry->Visible = false;
    // Replaces the fixture's handler, which would write Save As's Visible again after the loop has
    // hidden it.
    menu->OnPopup = [this](TObject*) { log.push_back("popup"); };
    ModalDriver driver;
    rightClick(button, QPoint(8, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_EQ(log, Strings{"popup"});
}

TEST_F(PopupMenuTest, ADisabledEntryDoesNotRun)
{
    about->Enabled = false;
    // Clicked from code with no menu open, so no "popup" is logged. The enabled entry after it
    // shows that such a click does reach the log.
    about->Click();
    open->Click();
    EXPECT_EQ(log, Strings{"Open..."});
}

} // namespace

// From the keyboard the first entry is selected as the menu opens, so that the
// keys go on from there and a screen reader reads it; a click selects nothing.
// A check item reads as one also while unticked.
TEST_F(PopupMenuTest, KeyboardSelectsTheFirstEntryAndACheckItemReadsAsOne)
{
    slider->Checked = false;
    slider->Checkable = true;
    struct Shown {
        std::string active;
        std::string sliderDescription;
        bool sliderCheckable = false;
    };
    auto look = [](Shown& shown) {
        return [&shown](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu)
                return false;
            for (QAction* action : menu->actions()) {
                if (action->text() == "Slider") {
                    shown.sliderCheckable = action->isCheckable();
                    shown.sliderDescription =
                        QAccessible::queryAccessibleInterface(action)->text(QAccessible::Description).toStdString();
                }
            }
            shown.active = menu->activeAction() ? menu->activeAction()->text().toStdString() : "";
            return !shown.active.empty();
        };
    };

    Shown byKey;
    {
        ModalDriver driver;
        driver.dismissMenu().when(look(byKey));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Menu);
        ASSERT_TRUE(driver.waitUntilDone());
    }
    EXPECT_EQ(byKey.active, "Open...");
    EXPECT_TRUE(byKey.sliderCheckable);
    EXPECT_EQ(byKey.sliderDescription, "not checked");

    Shown byMouse;
    {
        ModalDriver driver(std::chrono::milliseconds(1500));
        driver.dismissMenu().when(look(byMouse));
        rightClick(button, QPoint(8, 8));
        ASSERT_TRUE(driver.waitUntilDone());
    }
    EXPECT_EQ(byMouse.active, "");
}
