#pragma once

#include <Qt>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace testing_support {

enum class BoxIcon { None, Information, Warning, Critical, Question };

// What the driver saw of one modal window or popup menu, recorded when it appeared.
struct SeenBox {
    enum class Kind { MessageBox, FileDialog, Menu, Other };

    Kind kind = Kind::Other;
    std::string caption;                 // the window title
    std::string text;                    // a message box's text
    BoxIcon icon = BoxIcon::None;
    std::vector<std::string> buttons;    // a message box's buttons, in order
    std::string defaultButton;

    // File dialogs.
    bool saveDialog = false;
    std::string directory;               // the folder the dialog shows
    std::string proposedName;            // the text in its name field
    std::vector<std::string> filters;    // its name filters, as Qt shows them

    // Popup menus: the entries shown, in order, and those with a check mark.
    std::vector<std::string> items;
    std::vector<std::string> checkedItems;

    // Captions of the application's other top-level windows that were visible.
    std::vector<std::string> visibleWindows;

    // directory + "/" + proposedName
    std::string proposedPath() const;
};

// Sends a window the close request that the window system sends when the user
// clicks the title bar's close box (or presses its close keystroke).
void sendCloseRequest(QWidget* window);

// How to answer a message box (or a file dialog: Ok and Enter accept the proposed
// name, Escape and CloseBox cancel it).
enum class Answer {
    Ok,         // click the default button (the first button when there is none)
    Enter,      // press Return
    Escape,     // press Esc
    CloseBox,   // a close request from the window system, as the title bar's close box
};

// Answers modal boxes, file dialogs and popup menus as the test scripts them.
//
//     ModalDriver driver;
//     driver.chooseFile("/tmp/a.wav").expect(Answer::Ok);
//     form->Run...;                       // opens the dialog, then a box
//     ASSERT_TRUE(driver.waitUntilDone());
//     EXPECT_EQ(driver.seen()[1].caption, "Warning");
//
// The driver polls for the active modal widget (and the active popup menu) while
// the event loop runs, also inside the nested loop of the box itself. Each one
// that appears is recorded and answered with the next scripted step. A box that
// appears with no matching step fails the test and is dismissed, so a test never
// hangs on a box nobody answers; a box that does not close within the timeout
// after its answer fails the test and is closed by force. Steps still unused when
// the driver is destroyed fail the test.
class ModalDriver {
public:
    explicit ModalDriver(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The next message box or file dialog gets this answer.
    ModalDriver& expect(Answer answer);
    // The next file dialog: type this name (absolute, or relative to the folder the
    // dialog shows) into its name field and accept it.
    ModalDriver& chooseFile(const std::string& name);
    // The next file dialog: press its Cancel button.
    ModalDriver& cancelDialog();
    // The next popup menu: choose the entry with this caption, clicking it with the
    // given mouse button.
    ModalDriver& chooseMenuItem(const std::string& caption, Qt::MouseButton button = Qt::LeftButton);
    // The next popup menu: close it without choosing (Esc).
    ModalDriver& dismissMenu();
    // The step just scripted waits until `ready` holds for its window (a window
    // whose content changes while it is up, as a progress window's does), or
    // until the timeout has passed; then it is answered as scripted.
    ModalDriver& when(std::function<bool(QWidget*)> ready);

    // Everything seen so far, in order, also the unexpected ones.
    const std::vector<SeenBox>& seen() const;
    // Drops the records of what was seen, once every window seen has closed: a
    // test that repeats an action many times keeps no record per repeat.
    void forgetSeen();
    // Scripted steps not used yet.
    std::size_t pending() const;

    // Handles events until every scripted step has been used and its window has
    // closed (true), or the timeout has passed (false).
    bool waitUntilDone();
    // Handles events until at least count windows have been seen (true), or the
    // timeout has passed (false).
    bool waitForSeen(std::size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace testing_support
