// File names are bytes from wherever they come to the open, the copy and the
// messages: a name that is not UTF-8 opens that file and never its look-alike
// (the same name with a replacement character), and is text only where shown.

#include "player_fixture.h"

#include "support/private_home.h"

#include <QApplication>
#include <QByteArray>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>

using testing_support::Answer;
namespace fs = std::filesystem;

namespace {

const std::string kLatin = "a\xE9.wav";                 // Latin-1: not UTF-8
const std::string kLookAlike = "a\xEF\xBF\xBD.wav";     // what a text decoding makes of it

std::string home(const std::string& name)
{
    return (testing_support::privateHome() / name).string();
}

// A file manager's drop of one file, its URL made from the name's bytes.
void dropOnStrip(const std::string& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))});
    const QPoint at(52, 8);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Form1->window(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(Form1->window(), &drop);
}

} // namespace

class NamesTest : public PlayerTest {
protected:
    // The Latin-1 file lasts one second, its look-alike two: the length tells
    // which one the device opened.
    void makeBoth(const std::string& folder)
    {
        fs::create_directories(testing_support::privateHome() / folder);
        latin = wav(folder + "/" + kLatin, 1000);
        lookAlike = wav(folder + "/" + kLookAlike, 2000);
    }
    std::string latin, lookAlike;
};

TEST_F(NamesTest, ALatin1NameOpensItselfByEveryWayIn)
{
    makeBoth("by-name");
    const std::string other = wav("other.wav", 3000);
    const struct {
        const char* way;
        std::function<void(const std::string&)> open;
    } ways[] = {
        {"command line", [this](const std::string& name) { startWith({name}); }},
        {"drop", [this, other](const std::string& name) {
             startWith({other});
             showStrip();
             dropOnStrip(name);
             ASSERT_TRUE(waitFor([&] { return Form1->MediaPlayer1->FileName.get() == name; }));
         }},
    };
    for (const auto& way : ways) {
        for (const std::string& name : {latin, lookAlike}) {
            way.open(name);
            EXPECT_TRUE(FileOpened) << way.way;
            EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), name) << way.way;
            EXPECT_EQ(Form1->MediaPlayer1->Length.get(), name == latin ? 1000 : 2000) << way.way;
            EXPECT_EQ(Form1->TrackBar1->Hint.get(), name) << way.way;
        }
    }
}

// A name that cannot be opened is shown whole, its stray byte as a replacement
// character: the message never cuts it short.
TEST_F(NamesTest, AMessageShowsTheWholeName)
{
    fs::create_directories(testing_support::privateHome() / "gone");
    const std::string missing = home("gone/b\xE9 tail.wav");
    driver.expect(Answer::Ok);
    startWith({missing});
    ASSERT_TRUE(driver.waitUntilDone());
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_NE(driver.seen()[0].text.find("Cannot play " + home("gone/b\xEF\xBF\xBD tail.wav")), std::string::npos)
        << driver.seen()[0].text;
}

// Save As from a folder whose name is not UTF-8: the dialog cannot show that
// folder and never shows its look-alike, so it starts in the folder above; the
// copy is written where the dialog showed, and the look-alike folder is untouched.
TEST_F(NamesTest, SaveAsFromAFolderTheDialogCannotShowWritesWhereItShows)
{
    makeBoth("dir\xE9");
    fs::create_directories(testing_support::privateHome() / "dir\xEF\xBF\xBD");
    startWith({latin});
    driver.expect(Answer::Enter);
    Form1->SaveAs1->Click();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen().at(0).directory, testing_support::privateHome().string());
    EXPECT_EQ(readBytes(home("sound1.wav")), readBytes(latin));
    EXPECT_TRUE(fs::is_empty(testing_support::privateHome() / "dir\xEF\xBF\xBD"));
    EXPECT_EQ(Form1->MediaPlayer1->FileName.get(), latin);
    EXPECT_EQ(Form1->MediaPlayer1->Length.get(), 1000);

    // A copy onto a Latin-1 name, given as the target: the bytes are the name.
    const std::string target = home("dir\xE9/copy\xE9.wav");
    CopyWaveFile(latin, target);
    EXPECT_EQ(readBytes(target), readBytes(latin));
    EXPECT_FALSE(fs::exists(home("dir\xE9/copy\xEF\xBF\xBD.wav")));
}
