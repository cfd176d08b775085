// Actions the user repeats for as long as the strip stays on: none of them may
// leave memory behind that stays until the program ends.

#include "player_fixture.h"

#include "support/private_home.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <malloc.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <functional>

using testing_support::Answer;

namespace {

// The heap in use: small blocks and the large ones the allocator maps itself.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Handles what the X server has sent so far, and the deletions put off. A round
// trip to the server (a request and its reply) leaves every event it made before
// it in the queue; without it a slow machine hands a repeat's map, expose and
// unmap to the next one, which then runs on a window the toolkit still believes
// mapped and, from time to time, paints what a quiet run never does.
void settle()
{
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* c = x11->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Repeated {
    const char* what;
    std::function<void(PlayerTest&)> once;
};

} // namespace

class RepeatedAction : public PlayerTest, public ::testing::WithParamInterface<Repeated> {
public:
    // What the cases need of the fixture.
    testing_support::ModalDriver& boxes() { return driver; }
    std::string file(const std::string& name) { return wav(name, 2000); }
    static bool until(const std::function<bool()>& condition) { return waitFor(condition); }
};

// Each action is repeated; after a warm-up (the toolkit's caches fill on first
// use) the heap may grow by no more than a little per repeat. A run that keeps
// what it made (some 18 KB for a file dialog made anew each time) is far above it.
TEST_P(RepeatedAction, KeepsNoMemoryPerRepeat)
{
    constexpr int kWarmUp = 30;
    constexpr int kRepeats = 300;
    constexpr std::size_t kBytesPerRepeat = 512;

    startWith({wav("playing.wav", 60000)});
    showStrip();
    if (heapInUse() == 0)
        GTEST_SKIP() << "this allocator does not report the heap in use";
    // Each repeat ends back in the loop, as the user's next action would: what
    // the last one posted (repaints, deletions put off) and what the X server
    // answered is handled first, however far behind a loaded machine runs.
    const auto once = [this] {
        GetParam().once(*this);
        pump(1);
        settle();
    };
    for (int i = 0; i < kWarmUp; ++i)
        once();
    const std::size_t before = heapInUse();
    for (int i = 0; i < kRepeats; ++i)
        once();
    const std::size_t after = heapInUse();
    const double perRepeat = after > before ? double(after - before) / kRepeats : 0.0;
    RecordProperty("bytes_per_repeat", std::to_string(perRepeat));
    EXPECT_LE(perRepeat, double(kBytesPerRepeat)) << GetParam().what << ": " << before << " -> " << after;
}

namespace {

// Cancels the file dialog that the action opens, from inside its loop, as its
// Cancel button does.
void cancelled(const std::function<void()>& action)
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    action();
}

void answered(PlayerTest& test, const std::function<void()>& action)
{
    auto& driver = static_cast<RepeatedAction&>(test).boxes();
    action();
    ASSERT_TRUE(driver.waitUntilDone());
    driver.forgetSeen();
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Actions, RepeatedAction,
    ::testing::Values(
        Repeated{"open_cancelled", [](PlayerTest&) { cancelled([] { Form1->O1->Click(); }); }},
        Repeated{"save_as_cancelled", [](PlayerTest&) { cancelled([] { Form1->SaveAs1->Click(); }); }},
        Repeated{"menu",
                 [](PlayerTest& t) {
                     static_cast<RepeatedAction&>(t).boxes().dismissMenu();
                     answered(t, [] { QTest::mouseClick(Form1->widget(), Qt::RightButton, {}, QPoint(52, 8)); });
                 }},
        // The window is seen, painted, before OK is clicked, as the user sees it;
        // clicked at once, whether it painted at all would be left to the timing.
        Repeated{"about",
                 [](PlayerTest&) {
                     Form1->About1->Click();
                     ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2->window()));
                     QTest::mouseClick(Form2->okbtn->widget(), Qt::LeftButton);
                     ASSERT_TRUE(RepeatedAction::until([] { return !Form2->window()->windowHandle()->isExposed(); }));
                 }},
        Repeated{"open_a_then_b",
                 [](PlayerTest& t) {
                     static const std::string a = static_cast<RepeatedAction&>(t).file("a.wav");
                     static const std::string b = static_cast<RepeatedAction&>(t).file("b.wav");
                     Form1->OpenChosenFile(a);
                     Form1->OpenChosenFile(b);
                 }}),
    [](const auto& info) { return std::string(info.param.what); });
