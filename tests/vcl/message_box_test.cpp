// Message boxes and the application's error box, driven through the modal driver.

#include "support/modal_driver.h"
#include "vcl/application.h"
#include "vcl/dispatch.h"
#include "vcl/exceptions.h"
#include "vcl/message_box.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

using testing_support::Answer;
using testing_support::BoxIcon;
using testing_support::ModalDriver;

namespace {

// Opens message boxes and the error box on a live TApplication and checks both what the user sees
// and what the caller gets back. A modal call returns only once its box is answered, so the answer
// is prepared first, by a ModalDriver script or in one test by a timer, and the recorded boxes in
// seen() are read afterwards. Exceptions follow the same pattern: thrown inside vcl::dispatch or
// handed to HandleException, they come out as a box with one button. The last two tests turn on
// the driver itself and expect it to fail.
class MessageBoxTest : public testing::Test {
protected:
    int argc = 1;
    // A writable array, since argv holds char* and a string literal would not convert to that.
    char arg0[16] = "vcl_test";
    char* argv[2] = {arg0, nullptr};
    // Declared after argc and argv: members are initialised in order, so both are ready when the
    // application is built from them, and they outlive it.
    TApplication app{argc, argv};
};

struct KindCase {
    TMsgDlgType type;
    const char* caption;
    BoxIcon icon;
};

class MessageBoxKind : public MessageBoxTest, public testing::WithParamInterface<KindCase> {};

TEST_P(MessageBoxKind, ShowsCaptionIconTextAndOneOkButton)
{
    ModalDriver driver;
    // Scripted before the call, because nothing after MessageDlg runs until the box is gone.
    driver.expect(Answer::Ok);
    EXPECT_EQ(MessageDlg("You did not specify a file to play!", GetParam().type, {mbOK}, 0), mrOk);
    // Fatal on failure, since indexing seen() below needs an entry.
    ASSERT_EQ(driver.seen().size(), 1u);
    const auto& box = driver.seen()[0];
    EXPECT_EQ(box.kind, testing_support::SeenBox::Kind::MessageBox);
    EXPECT_EQ(box.caption, GetParam().caption);
    EXPECT_EQ(box.icon, GetParam().icon);
    EXPECT_EQ(box.text, "You did not specify a file to play!");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.defaultButton, "OK");
}

INSTANTIATE_TEST_SUITE_P(Kinds, MessageBoxKind,
                         testing::Values(KindCase{mtWarning, "Warning", BoxIcon::Warning},
                                         KindCase{mtInformation, "Information", BoxIcon::Information},
                                         KindCase{mtError, "Error", BoxIcon::Critical},
                                         KindCase{mtConfirmation, "Confirmation", BoxIcon::Question}));

struct AnswerCase {
    Answer answer;
    TModalResult result;
};

class MessageBoxAnswer : public MessageBoxTest, public testing::WithParamInterface<AnswerCase> {};

// The button, Enter and Esc all mean OK; only the title bar's close box is Cancel.
TEST_P(MessageBoxAnswer, ReturnsOkUnlessClosedByTheCloseBox)
{
    ModalDriver driver;
    driver.expect(GetParam().answer);
    EXPECT_EQ(MessageDlg("Sound Card Busy!", mtWarning, {mbOK}, 0), GetParam().result);
    EXPECT_TRUE(driver.waitUntilDone());
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxAnswer,
                         testing::Values(AnswerCase{Answer::Ok, mrOk}, AnswerCase{Answer::Enter, mrOk},
                                         AnswerCase{Answer::Escape, mrOk},
                                         AnswerCase{Answer::CloseBox, mrCancel}));

TEST_F(MessageBoxTest, ShowsTextAsItIsNeverAsMarkup)
{
    ModalDriver driver;
    driver.expect(Answer::Ok);
    // Holds a tag and a bare ampersand, both of which a rich-text label would interpret.
    MessageDlg("Cannot open file /tmp/<b>loud</b> & clear.wav", mtWarning, {mbOK}, 0);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Cannot open file /tmp/<b>loud</b> & clear.wav");
}

// What a handler changed before its box is published before the box is up
// (the desktop's media controls watch it), not only once the box is answered.
TEST_F(MessageBoxTest, TheHandlerWatchersSeeTheHandlersChangeBeforeItsBoxOpens)
{
    int state = 0;
    struct Seen {
        int state;
        bool boxUp;
    };
    std::vector<Seen> seen;
    // Only the address matters: it is the key under which the watcher is added and removed.
    const int key = 0;
    vcl::addHandlerWatcher(&key, [&] { seen.push_back({state, QApplication::activeModalWidget() != nullptr}); });
    ModalDriver driver;
    driver.expect(Answer::Ok);
    // Two calls of the watcher are expected: one with state 1 as MessageDlg is entered and no box
    // is up, one with state 2 after the handler has finished.
    vcl::dispatch([&] {
        state = 1;
        MessageDlg("The sound output was lost", mtWarning, {mbOK}, 0);
        state = 2;
    });
    // Removed before the assertions: a failing ASSERT leaves the function, and the watcher would
    // keep references to locals that are gone.
    vcl::removeHandlerWatcher(&key);
    ASSERT_EQ(driver.seen().size(), 1u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, 1);
    EXPECT_FALSE(seen[0].boxUp);
    EXPECT_EQ(seen[1].state, 2);
}

TEST_F(MessageBoxTest, IsApplicationModalAndCentredOnTheScreen)
{
    bool modal = false;
    QRect outer, screen;
    int exposedTicks = 0;
    QTimer probe;
    probe.setInterval(5);
    // The timer fires inside the box's own event loop, the only place from which the open box can
    // be measured. It also answers the box, so no driver is needed.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        // Measured once the window system has shown it, frame and all.
        if (++exposedTicks < 3)
            return;
        modal = box->windowModality() == Qt::ApplicationModal;
        outer = box->frameGeometry();
        screen = box->screen()->geometry();
        // Stopped before the click, so that no later tick measures again; the click then lets
        // MessageDlg return.
        probe.stop();
        box->buttons().first()->click();
    });
    probe.start();
    MessageDlg("centred", mtInformation, {mbOK}, 0);
    EXPECT_TRUE(modal);
    // Integer division, so an odd remainder rounds down: a box 301 wide on a screen 1920 wide
    // starts 809 from the left, (1920 - 301) / 2.
    EXPECT_EQ(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);
}

// --- the error box ---------------------------------------------------------------

struct ErrorCase {
    const char* name;
    // Kept as a callable so that the throw happens inside dispatch, not while the case is built.
    std::function<void()> raise;
    const char* text;
};

class ErrorBox : public MessageBoxTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorBox, ShowsTheMessageAsASentenceUnderTheApplicationTitle)
{
    // The trailing space is deliberate test data: the caption must come out unchanged, not
    // trimmed.
    app.Title = "Sonetta 1.2 ";
    ModalDriver driver;
    driver.expect(Answer::Ok);
    bool after = false;
    // Were the exception to escape dispatch, the next line would be skipped and the test would
    // fail.
    vcl::dispatch(GetParam().raise);
    after = true;   // the program goes on after the box
    ASSERT_EQ(driver.seen().size(), 1u);
    const auto& box = driver.seen()[0];
    EXPECT_EQ(box.caption, "Sonetta 1.2 ");
    EXPECT_EQ(box.icon, BoxIcon::Critical);
    EXPECT_EQ(box.text, GetParam().text);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(after);
}

// The cases fix the rule for the full stop: it is added unless the message already ends in one, so
// even "busy!" becomes "busy!.". A thrown int carries no message and gets a fixed text.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBox,
    testing::Values(
        ErrorCase{"device", [] { throw EMCIDeviceError("No MCI device open"); }, "No MCI device open."},
        ErrorCase{"stream", [] { throw EFCreateError("Cannot create file /tmp/a b.wav"); },
                  "Cannot create file /tmp/a b.wav."},
        ErrorCase{"exclamation", [] { throw Exception("Sound card busy!"); }, "Sound card busy!."},
        // A message that already is a sentence keeps its one full stop.
        ErrorCase{"sentence", [] { throw Exception("The file is not a waveform file."); },
                  "The file is not a waveform file."},
        ErrorCase{"standard", [] { throw std::runtime_error("Unable to write to /x/SONETTA.INI"); },
                  "Unable to write to /x/SONETTA.INI."},
        ErrorCase{"foreign", [] { throw 42; }, "Unknown error."}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(MessageBoxTest, ApplicationHandleExceptionShowsTheSameBox)
{
    app.Title = "Sonetta 1.2 ";
    ModalDriver driver;
    driver.expect(Answer::Ok);
    app.HandleException(std::make_exception_ptr(EStreamError("Stream read error")));
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].caption, "Sonetta 1.2 ");
    EXPECT_EQ(driver.seen()[0].text, "Stream read error.");
}

// --- the driver's own safety net -------------------------------------------------

TEST_F(MessageBoxTest, DriverFailsAndDismissesABoxThatNobodyExpected)
{
    // The macro wants exactly one non-fatal failure containing this text. The inner EXPECT_EQ must
    // therefore pass, which means that the driver's dismissal has to give mrOk.
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver;
            EXPECT_EQ(MessageDlg("nobody answers this", mtWarning, {mbOK}, 0), mrOk);
        },
        "Unexpected message box \"Warning\" saying \"nobody answers this\"");
}

TEST_F(MessageBoxTest, DriverFailsWhenAScriptedBoxNeverAppears)
{
    // Nothing in the block opens a dialog, so the failure must be reported by the time the driver
    // is destroyed at the closing brace. The inner scope keeps that moment within the macro.
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver;
            driver.chooseFile("/tmp/x.wav");
        },
        "choosing the file \"/tmp/x.wav\"");
}

} // namespace
