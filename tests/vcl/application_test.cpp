// TApplication: creating forms, the message loop and its end, close requests,
// minimising, and the platform choice on Wayland sessions.

#include "support/modal_driver.h"
#include "vcl/application.h"
#include "vcl/exceptions.h"
#include "vcl/form.h"
#include "vcl/message_box.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using testing_support::Answer;
using testing_support::ModalDriver;

namespace {

// Gives each test its own TApplication. Members are built in order and destroyed in reverse, so
// argc and argv must stay above app, which receives them in its constructor.
class ApplicationTest : public testing::Test {
protected:
    int argc = 1;
    char arg0[16] = "vcl_test";
    char* argv[2] = {arg0, nullptr};
    std::optional<TApplication> app{std::in_place, argc, argv};
};

// A form whose creation handler records what it saw and may fail.
class ProbeForm : public TForm {
public:
    explicit ProbeForm(TComponent* owner) : TForm(owner)
    {
        // Bound in the constructor, so the handler is in place by the time CreateForm fires
        // OnCreate.
        OnCreate = [this](TObject* sender) {
            sawSender = sender;
            // Reads the caller's variable while the handler runs, which shows whether CreateForm
            // had filled it in by then.
            sawReference = reference ? *reference : nullptr;
            wasVisible = Visible;
            if (failWith)
                throw EMCIDeviceError(failWith);
            finishedCreate = true;
        };
    }

    // Static because CreateForm constructs the form itself and the test cannot pass it anything.
    // Both outlive a test, so they must be cleared again: reference points at a local variable
    // that would otherwise dangle for the next form.
    static inline ProbeForm** reference = nullptr;
    static inline const char* failWith = nullptr;
    TObject* sawSender = nullptr;
    ProbeForm* sawReference = nullptr;
    // Starts as true, so a later false can only come from the handler having run.
    bool wasVisible = true;
    bool finishedCreate = false;
};

TEST_F(ApplicationTest, CreateFormAssignsTheReferenceBeforeOnCreateAndSurvivesAFailure)
{
    app->Title = "Sonetta 1.2 ";
    ProbeForm* form = nullptr;
    ProbeForm::reference = &form;
    ProbeForm::failWith = "No MCI device open";
    ModalDriver driver;
    // The answer is arranged beforehand because the error box opens inside CreateForm, which does
    // not return until the box is closed.
    driver.expect(Answer::Ok);
    app->CreateForm(form);
    ProbeForm::failWith = nullptr;

    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->sawReference, form);
    EXPECT_EQ(form->sawSender, form);
    EXPECT_FALSE(form->wasVisible);
    EXPECT_FALSE(form->finishedCreate);
    EXPECT_FALSE(form->Visible);
    EXPECT_EQ(app->MainForm(), form);
    ASSERT_EQ(driver.seen().size(), 1u);
    // The title's trailing space must survive into the caption, while the text gains a full stop
    // that the exception did not have.
    EXPECT_EQ(driver.seen()[0].caption, "Sonetta 1.2 ");
    EXPECT_EQ(driver.seen()[0].text, "No MCI device open.");

    // The next form is created as usual and is not the main form.
    ProbeForm* second = nullptr;
    ProbeForm::reference = &second;
    app->CreateForm(second);
    EXPECT_TRUE(second->finishedCreate);
    EXPECT_EQ(app->MainForm(), form);
    ProbeForm::reference = nullptr;
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndTerminateLetsQueuedMessagesRunFirst)
{
    ProbeForm* form = nullptr;
    app->CreateForm(form);
    std::vector<std::string> order;
    bool shownInLoop = false;
    // The zero timer needs a running event loop, so this body executes inside Run().
    QTimer::singleShot(0, [&] {
        shownInLoop = form->Visible;
        QMetaObject::invokeMethod(qApp, [&] { order.push_back("queued before"); }, Qt::QueuedConnection);
        app->Terminate();
        order.push_back("rest of the handler");
        // Terminate only asks for the end: the flag is still false here, the handler finishes, and
        // the call queued earlier is delivered before the loop stops.
        EXPECT_FALSE(app->Terminated());
    });
    app->Run();
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(app->Terminated());
    EXPECT_EQ(order, (std::vector<std::string>{"rest of the handler", "queued before"}));
}

TEST_F(ApplicationTest, TerminateDuringAModalBoxEndsTheBoxAndTheLoop)
{
    ProbeForm* form = nullptr;
    app->CreateForm(form);
    bool afterBox = false;
    QTimer::singleShot(0, [&] {
        // A box whose only way out here is the terminate request queued before it.
        app->Terminate();
        MessageDlg("still open", mtInformation, {mbOK}, 0);
        afterBox = true;
    });
    app->Run();
    // True only if MessageDlg returned to its caller, so the handler was resumed and not abandoned
    // with the box.
    EXPECT_TRUE(afterBox);
    EXPECT_TRUE(app->Terminated());
}

TEST_F(ApplicationTest, CloseRequestToTheMainFormEndsTheProgramOtherFormsHide)
{
    ProbeForm* main = nullptr;
    ProbeForm* other = nullptr;
    // The first form created is the main form, so the order of these two calls decides which close
    // request ends the program.
    app->CreateForm(main);
    app->CreateForm(other);
    bool mainStillShown = false;
    QTimer::singleShot(0, [&] {
        other->Show();
        testing_support::sendCloseRequest(other->window());
        // Checked straight after the request, so hiding has to happen within it and not in a later
        // event.
        EXPECT_FALSE(other->Visible);
        testing_support::sendCloseRequest(main->window());
        // Nothing else happens to the window before the loop ends.
        mainStillShown = main->Visible;
    });
    app->Run();   // returns only through the close request
    EXPECT_TRUE(app->Terminated());
    EXPECT_TRUE(mainStillShown);
}

TEST_F(ApplicationTest, BoundOnCloseDecidesByItself)
{
    ProbeForm* main = nullptr;
    app->CreateForm(main);
    int closes = 0;
    // A bound handler replaces the default reaction to a close request. This one only counts, so
    // the form stays open and the program goes on.
    main->OnClose = [&](TObject*) { ++closes; };
    main->Show();
    testing_support::sendCloseRequest(main->window());
    // Gives a wrongly queued termination the chance to take effect before the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(main->Visible);
    EXPECT_FALSE(app->Terminated());
}

TEST_F(ApplicationTest, MinimizeSendsTheShownMainFormToTheTaskBarOnce)
{
    ProbeForm* main = nullptr;
    app->CreateForm(main);
    app->Minimize();   // not shown yet: nothing to minimise, nothing shown
    EXPECT_FALSE(main->Visible);

    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->window()));
    app->Minimize();
    EXPECT_TRUE(main->window()->isMinimized());
    // A repeated call must leave the window minimised, not toggle it back.
    app->Minimize();
    EXPECT_TRUE(main->window()->isMinimized());
    // Minimising is not hiding: Visible stays true although the window is off the screen.
    EXPECT_TRUE(main->Visible);
}

TEST_F(ApplicationTest, RestoreBringsAMinimisedMainFormBackAndLeavesAHiddenOneHidden)
{
    ProbeForm* main = nullptr;
    app->CreateForm(main);
    app->Restore();   // never shown: the desktop's controls do not show it
    EXPECT_FALSE(main->Visible);

    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->window()));
    app->Minimize();
    ASSERT_TRUE(main->window()->isMinimized());
    app->Restore();
    EXPECT_FALSE(main->window()->isMinimized());
    EXPECT_TRUE(main->Visible);
}

// --- the platform choice, made before Qt starts ----------------------------------

struct PlatformCase {
    const char* name;
    // In this field and the next two, nullptr means the variable is removed for the case, not set
    // to empty.
    const char* waylandDisplay;
    const char* sessionType;
    const char* chosen;     // QT_QPA_PLATFORM before
    const char* expected;   // QT_QPA_PLATFORM after, nullptr: unset
};

// Changes process-wide environment variables, so the values found beforehand are put back after
// each case.
class PlatformChoice : public testing::TestWithParam<PlatformCase> {
protected:
    void SetUp() override
    {
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"}) {
            const char* value = std::getenv(name);
            // The value is copied, since a later setenv may invalidate the pointer from getenv. An
            // empty optional records an unset variable, which differs from an empty one.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    static void put(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_P(PlatformChoice, UsesXcbOnAWaylandSessionUnlessAPlatformIsChosen)
{
    const PlatformCase& c = GetParam();
    // All three must be in place before TApplication is constructed below, as the platform is
    // chosen there.
    put("WAYLAND_DISPLAY", c.waylandDisplay);
    put("XDG_SESSION_TYPE", c.sessionType);
    put("QT_QPA_PLATFORM", c.chosen);
    int argc = 1;
    char arg0[16] = "vcl_test";
    char* argv[2] = {arg0, nullptr};
    {
        TApplication app(argc, argv);   // the test's QApplication already runs
    }
    // Read after the object is gone: the choice remains in the environment.
    const char* after = std::getenv("QT_QPA_PLATFORM");
    if (c.expected)
        EXPECT_STREQ(after, c.expected);
    else
        EXPECT_EQ(after, nullptr);
}

// Either Wayland sign alone is enough for xcb, a platform already chosen wins over both, and an
// X11 session leaves the variable unset. The names become part of the test names, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoice,
    testing::Values(PlatformCase{"WaylandDisplay", "wayland-0", nullptr, nullptr, "xcb"},
                    PlatformCase{"WaylandSession", nullptr, "wayland", nullptr, "xcb"},
                    PlatformCase{"UserChoiceKept", "wayland-0", "wayland", "wayland", "wayland"},
                    PlatformCase{"X11Session", nullptr, "x11", nullptr, nullptr}),
    [](const testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

} // namespace
