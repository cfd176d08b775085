// Files dropped on a form: which path a drag's uri-list gives, and when the
// window takes the drop and runs OnDropFile.

#include "vcl/drop_target.h"
#include "vcl/form.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The label also becomes part of the test's name, and an empty optional means that the list yields
// no file.
struct UriListCase {
    const char* what;
    std::string uriList;
    std::optional<std::string> file;
};

class DroppedFileTest : public testing::TestWithParam<UriListCase> {};

TEST_P(DroppedFileTest, GivesTheFirstLocalFile)
{
    QMimeData data;
    // Set as raw bytes instead of through QUrl, so that odd escapes and line ends reach the code
    // under test unaltered.
    data.setData("text/uri-list", QByteArray::fromStdString(GetParam().uriList));
    EXPECT_EQ(vcl::droppedFile(data), GetParam().file);
}

// A file URI may name a host. This machine's own name counts as local, just like localhost, while
// another host's gives no file.
const std::string kHost = QSysInfo::machineHostName().toStdString();

// Escapes are decoded exactly once: "%2520" becomes "%20" and not a space. Decoding yields bytes,
// not characters, so "%E4" stays the single byte E4 although that is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    UriLists, DroppedFileTest,
    testing::Values(
        UriListCase{"one file", "file:///home/u/tone.wav\r\n", "/home/u/tone.wav"},
        UriListCase{"several: the first", "file:///a/one.wav\r\nfile:///a/two.wav\r\n", "/a/one.wav"},
        UriListCase{"no line end", "file:///a/one.wav", "/a/one.wav"},
        UriListCase{"spaces, percent, markup",
                    "file:///a/my%20song%2520%3Cb%3Ex%3C%2Fb%3E.wav\r\n", "/a/my song%20<b>x</b>.wav"},
        UriListCase{"UTF-8 name", "file:///a/s%C3%A4vel.wav\r\n", "/a/s\xc3\xa4vel.wav"},
        UriListCase{"a name that is not UTF-8", "file:///a/s%E4vel.wav\r\n", "/a/s\xe4vel.wav"},
        UriListCase{"comment lines skipped", "# from a file manager\r\nfile:///a/one.wav\r\n", "/a/one.wav"},
        UriListCase{"other schemes passed over",
                    "https://example.org/x.wav\r\nsmb://server/share/x.wav\r\nfile:///a/local.wav\r\n",
                    "/a/local.wav"},
        UriListCase{"localhost", "file://localhost/a/one.wav\r\n", "/a/one.wav"},
        UriListCase{"this machine by name", "file://" + kHost + "/a/one.wav\r\n", "/a/one.wav"},
        UriListCase{"another host", "file://elsewhere.example/a/one.wav\r\n", std::nullopt},
        UriListCase{"a NUL would cut the name short", "file:///a/one.wav%00.txt\r\n", std::nullopt},
        UriListCase{"only other schemes", "http://example.org/x.wav\r\n", std::nullopt},
        UriListCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<UriListCase>& info) {
        // gtest allows only letters, digits and underscores in test names, so "no line end"
        // becomes "no_line_end". Two labels that differ only in punctuation would collide. The
        // cast matters because isalnum is undefined for negative values.
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(DroppedFile, PlainTextIsNoFile)
{
    QMimeData data;
    // This sets text/plain alone. A path in plain text must not count as a file, however much it
    // looks like one.
    data.setText("/home/u/tone.wav");
    EXPECT_EQ(vcl::droppedFile(data), std::nullopt);
}

class FormDropTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm>(nullptr);
        form->BorderStyle = bsNone;
        form->ClientWidth = 105;
        form->ClientHeight = 17;
        // Records the names in order, so the tests can tell how often the handler ran as well as
        // with what.
        form->OnDropFile = [this](TObject* sender, const std::string& name) {
            EXPECT_EQ(sender, form.get());
            dropped.push_back(name);
        };
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    }

    // A drag of `uriList` over the window, then its drop, as a drag source
    // offering `actions` makes them. Each answer: the action taken, or
    // IgnoreAction for a refusal.
    struct Answers {
        Qt::DropAction enter, move, drop;
    };
    // Sends the three events straight to the window without a real drag session, then returns the
    // answers without running the event loop; callers do that themselves to let the handler run.
    Answers drag(const std::string& uriList, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // Gone once this function returns, which is before the handler runs, so the form has to
        // take the path out of it during the drop.
        QMimeData data;
        data.setData("text/uri-list", QByteArray::fromStdString(uriList));
        // The middle of the 105 by 17 client area.
        const QPoint at(52, 8);
        auto answer = [](QDropEvent& e) { return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction; };
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form->window(), &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form->window(), &move);
        QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form->window(), &drop);
        return {answer(enter), answer(move), answer(drop)};
    }

    std::unique_ptr<TForm> form;
    std::vector<std::string> dropped;
};

TEST_F(FormDropTest, TakesTheFirstLocalFileAsACopyAndRunsOnDropFileAfterTheDrop)
{
    const Answers a = drag("file:///a/one.wav\r\nfile:///a/two.wav\r\n");
    EXPECT_EQ(a.enter, Qt::CopyAction);
    EXPECT_EQ(a.move, Qt::CopyAction);
    EXPECT_EQ(a.drop, Qt::CopyAction);
    // Not inside the drop: the source has its answer before the handler runs.
    EXPECT_TRUE(dropped.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, std::vector<std::string>{"/a/one.wav"});
}

TEST_F(FormDropTest, NeverMovesTheSourcesFile)
{
    // After a move the source may delete its file, so the form must never answer with one. Without
    // a copy on offer it settles for a link, and with nothing but a move it refuses.
    EXPECT_EQ(drag("file:///a/one.wav", Qt::MoveAction | Qt::LinkAction).drop, Qt::LinkAction);
    EXPECT_EQ(drag("file:///a/two.wav", Qt::MoveAction).drop, Qt::IgnoreAction);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, std::vector<std::string>{"/a/one.wav"});
}

TEST_F(FormDropTest, RefusesEveryDropWhileTheFormTakesNoInput)
{
    struct {
        const char* what;
        const char* uriList;
        std::function<void()> before, after;
    } cases[] = {
        {"no local file", "http://example.org/a.wav", [] {}, [] {}},
        {"OnDropFile unbound", "file:///a/one.wav", [this] { form->OnDropFile = nullptr; }, [] {}},
        {"the form disabled", "file:///a/one.wav", [this] { form->Enabled = false; },
         [this] { form->Enabled = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back after each row, because one row clears the handler and the next would then be
        // refused for the wrong reason.
        const auto saved = form->OnDropFile;
        c.before();
        const Answers a = drag(c.uriList);
        EXPECT_EQ(a.enter, Qt::IgnoreAction);
        EXPECT_EQ(a.move, Qt::IgnoreAction);
        EXPECT_EQ(a.drop, Qt::IgnoreAction);
        c.after();
        form->OnDropFile = saved;
    }
    // Gives a handler that was queued by mistake the chance to run before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dropped.empty());
}

TEST_F(FormDropTest, RefusesADropWhileAModalWindowIsUp)
{
    // As a message box is while it waits for its answer.
    QWidget box;
    // Must be set before the box is shown to take effect. The assertion below makes sure that the
    // box really is modal, as the refusal would otherwise prove nothing.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    EXPECT_EQ(drag("file:///a/one.wav").drop, Qt::IgnoreAction);
    // Hidden before events run, so an empty list can't be put down to the box still being up.
    box.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dropped.empty());
}

} // namespace
