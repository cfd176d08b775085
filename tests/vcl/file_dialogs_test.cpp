// TOpenDialog and TSaveDialog: the default extension, the remembered name, no
// questions of their own, and a filter that ignores letter case.

#include "support/modal_driver.h"
#include "support/private_home.h"
#include "vcl/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using testing_support::Answer;
using testing_support::ModalDriver;
namespace fs = std::filesystem;

namespace {

// Gives each test a numbered folder of its own holding two waveform files, whose extensions differ
// in case, and a text file that the filter should leave out. The dialogs are set up here but not
// run.
class FileDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = testing_support::privateHome() / ("dialogs-" + std::to_string(++counter));
        fs::create_directories(dir);
        for (const char* name : {"a.wav", "B.WAV", "c.txt"})
            std::ofstream(dir / name) << "RIFF";
        // The space before the bar is deliberate input: the last test expects the description
        // without it.
        open.Filter = "Windows PCM Waveform |*.WAV";
        open.DefaultExt = "WAV";
        save.Filter = "Windows PCM Waveform|*.WAV";
        save.DefaultExt = "WAV";
        // A bare name without a folder, so the save dialog's first run falls back to the working
        // folder.
        save.FileName = "sound1.wav";
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Shared by all tests in the process, so no two of them get the same folder.
    static inline int counter = 0;
    fs::path dir;
    TOpenDialog open{nullptr};
    TSaveDialog save{nullptr};
};

struct ExtensionCase {
    const char* defaultExt;
    const char* typed;
    const char* result;
};

class DefaultExtension : public FileDialogTest, public testing::WithParamInterface<ExtensionCase> {};

TEST_P(DefaultExtension, IsAddedOnlyToANameWithoutOne)
{
    save.DefaultExt = GetParam().defaultExt;
    // The answers must be lined up before Execute is called, since that call doesn't return until
    // the dialog has closed.
    ModalDriver driver;
    driver.chooseFile(path(GetParam().typed));
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName.get(), path(GetParam().result));
}

// An extension is cut to three characters, so "WAVE" adds ".WAV", and a leading dot is not
// doubled. A typed extension stays even when the filter doesn't cover it, as with "copy.mp3", and
// an empty default adds nothing.
INSTANTIATE_TEST_SUITE_P(Names, DefaultExtension,
                         testing::Values(ExtensionCase{"WAV", "copy", "copy.WAV"},
                                         ExtensionCase{"WAV", "copy.wav", "copy.wav"},
                                         ExtensionCase{"WAV", "copy.mp3", "copy.mp3"},
                                         ExtensionCase{"WAVE", "copy", "copy.WAV"},
                                         ExtensionCase{".WAV", "copy", "copy.WAV"},
                                         ExtensionCase{"", "copy", "copy"}));

TEST_F(FileDialogTest, OpenDialogAcceptsATypedNameOfAMissingFile)
{
    ModalDriver driver;
    driver.chooseFile(path("missing"));
    ASSERT_TRUE(open.Execute());
    // The extension is added although no such file exists, and accepting the name doesn't create
    // one.
    EXPECT_EQ(open.FileName.get(), path("missing.WAV"));
    EXPECT_FALSE(fs::exists(open.FileName.get()));
    ASSERT_EQ(driver.seen().size(), 1u);   // no question of its own
    EXPECT_FALSE(driver.seen()[0].saveDialog);
    EXPECT_EQ(driver.seen()[0].caption, "Open");
}

TEST_F(FileDialogTest, RelativeNameIsTakenInTheFolderShown)
{
    // The full path makes the dialog start in the test's folder, so the bare name typed next must
    // resolve there and not in the working folder.
    open.FileName = path("a.wav");
    ModalDriver driver;
    driver.chooseFile("B.WAV");
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName.get(), path("B.WAV"));
}

TEST_F(FileDialogTest, SaveDialogReplacesAnExistingFileWithoutAsking)
{
    ModalDriver driver;
    driver.chooseFile(path("a.wav"));
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName.get(), path("a.wav"));
    // Waits before counting, so that a window opened late would be counted too.
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(driver.seen().size(), 1u);
    EXPECT_TRUE(driver.seen()[0].saveDialog);
    EXPECT_EQ(driver.seen()[0].caption, "Save As");
}

TEST_F(FileDialogTest, RemembersTheConfirmedNameAndKeepsItWhenCancelled)
{
    // The first run proposes the designed bare name in the current folder.
    ModalDriver driver;
    // The four answers are used up in order, one per run: a choice, two ways of cancelling, then
    // OK on whatever is proposed.
    driver.chooseFile(path("first.wav")).cancelDialog().expect(Answer::Escape).expect(Answer::Ok);
    ASSERT_TRUE(save.Execute());
    EXPECT_FALSE(save.Execute());
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.FileName.get(), path("first.wav"));
    ASSERT_TRUE(save.Execute());   // OK on the proposal confirms it again
    EXPECT_EQ(save.FileName.get(), path("first.wav"));

    ASSERT_EQ(driver.seen().size(), 4u);
    EXPECT_EQ(driver.seen()[0].proposedName, "sound1.wav");
    EXPECT_EQ(fs::path(driver.seen()[0].directory), fs::current_path());
    // Run 0 came before any confirmation. The later runs must all propose the confirmed path,
    // including the one right after a cancelled run.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(driver.seen()[i].proposedPath(), path("first.wav")) << i;
}

// A FileName with a folder starts the dialog there, proposing its name; a bare
// name, or none, starts in InitialDir where that is a folder, else in the working
// folder. A folder the toolkit cannot show (a name that is not UTF-8) is never
// replaced by its look-alike: the dialog starts in the nearest folder above it,
// and proposes the remembered name only in that name's own folder.
TEST_F(FileDialogTest, StartsInItsOwnFolderElseInInitialDir)
{
    const std::string latin = "dir\xE9";             // not UTF-8
    const std::string lookAlike = "dir\xEF\xBF\xBD";  // what a text decoding makes of it
    for (const std::string& folder : {std::string("elsewhere"), latin, lookAlike, latin + "/sub"})
        fs::create_directories(dir / folder);
    std::ofstream(dir / "plain file") << "x";
    struct Case {
        std::string fileName, initialDir;
        fs::path shown;
        const char* proposed;
    };
    const Case cases[] = {
        {"sound1.wav", path("elsewhere"), dir / "elsewhere", "sound1.wav"},
        {"sound1.wav", path("elsewhere") + "/", dir / "elsewhere", "sound1.wav"},
        {"", path("elsewhere"), dir / "elsewhere", ""},
        {path("a.wav"), path("elsewhere"), dir, "a.wav"},
        {path("a.wav"), "", dir, "a.wav"},
        {path("elsewhere/missing.wav"), path("a.wav"), dir / "elsewhere", "missing.wav"},
        {"sound1.wav", path("gone"), fs::current_path(), "sound1.wav"},
        {"sound1.wav", path("plain file"), fs::current_path(), "sound1.wav"},
        {"", "", fs::current_path(), ""},
        {"sound1.wav", path(latin), dir, "sound1.wav"},
        {"sound1.wav", path(latin + "/sub"), dir, "sound1.wav"},
        {path(latin + "/y.wav"), "", dir, ""},
        {path("a\xE9.wav"), "", dir, ""},
        {"sound1.wav", path(lookAlike), dir / lookAlike, "sound1.wav"},
    };
    for (const Case& c : cases) {
        save.FileName = c.fileName;
        save.InitialDir = c.initialDir;
        ModalDriver driver;
        driver.cancelDialog();
        EXPECT_FALSE(save.Execute());
        ASSERT_TRUE(driver.waitUntilDone());
        EXPECT_EQ(fs::path(driver.seen().at(0).directory), c.shown) << c.fileName << " in " << c.initialDir;
        EXPECT_EQ(driver.seen().at(0).proposedName, c.proposed) << c.fileName << " in " << c.initialDir;
        EXPECT_EQ(save.FileName.get(), c.fileName) << "a cancelled run keeps the name";
    }
}

// What the user confirms is the name the dialog showed or was typed, as bytes:
// the confirmed name from a folder above a Latin-1 one is that folder's file,
// and a name typed with a replacement character is the look-alike, as typed.
TEST_F(FileDialogTest, AConfirmedNameIsTheFileShown)
{
    fs::create_directories(dir / "dir\xE9");
    save.InitialDir = path("dir\xE9");
    ModalDriver driver;
    driver.expect(Answer::Enter).chooseFile("a\xEF\xBF\xBD.wav");
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName.get(), path("sound1.wav"));
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName.get(), path("a\xEF\xBF\xBD.wav"));
}

// The toolkit's dialog would keep its own history in the home folder (the
// folders visited, its layout); the dialogs remember nothing beyond the run.
TEST_F(FileDialogTest, TheToolkitKeepsNoHistoryInTheHomeFolder)
{
    const fs::path settings = testing_support::privateHome() / ".config" / "QtProject.conf";
    fs::remove(settings);
    {
        TOpenDialog once(nullptr);
        once.InitialDir = dir.string();
        ModalDriver driver;
        driver.chooseFile(path("a.wav"));
        ASSERT_TRUE(once.Execute());
    }
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(FileDialogTest, ClosingTheDialogByItsCloseBoxCancels)
{
    open.FileName = path("a.wav");
    ModalDriver driver;
    driver.expect(Answer::CloseBox);
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName.get(), path("a.wav"));
}

// The files that the dialog lists in its folder, read while it is open.
std::set<std::string> listedFiles(TCommonFileDialog& dialog)
{
    std::set<std::string> names;
    bool done = false;
    QTimer probe;
    probe.setInterval(10);
    // Execute blocks, so the listing has to be read from a timer that fires inside the dialog's
    // own event loop. Each tick returns early until the dialog, its view and its files are there.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files || done)
            return;
        // The name Qt's own file dialog gives its list view internally. A native dialog would have
        // no such child.
        auto* view = files->findChild<QListView*>(QStringLiteral("listView"));
        auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        if (!model)
            return;
        const QModelIndex root = view->rootIndex();
        // The folder is read in the background; wait until both waveform files are in.
        std::set<std::string> now;
        for (int row = 0; row < model->rowCount(root); ++row)
            now.insert(model->fileName(model->index(row, 0, root)).toStdString());
        // Two matches are expected. If letter case mattered, "*.WAV" would list B.WAV alone, the
        // count would stay at 1, and the watchdog would end the dialog with an empty result.
        if (now.size() < 2)
            return;
        names = now;
        done = true;
        files->reject();
    });
    probe.start();
    // The probe answers the dialog; the watchdog ends it should the folder never load.
    QTimer::singleShot(10000, [] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            files->reject();
    });
    dialog.Execute();
    return names;
}

TEST_F(FileDialogTest, PatternMatchesRegardlessOfLetterCase)
{
    open.FileName = path("a.wav");
    // Compared as a whole set, so c.txt slipping past the filter would fail this as well.
    EXPECT_EQ(listedFiles(open), (std::set<std::string>{"B.WAV", "a.wav"}));
}

TEST_F(FileDialogTest, OffersTheFilterAsItsOnlyChoice)
{
    ModalDriver driver;
    driver.expect(Answer::Escape);
    open.Execute();
    ASSERT_EQ(driver.seen().size(), 1u);
    ASSERT_EQ(driver.seen()[0].filters.size(), 1u);
    EXPECT_EQ(driver.seen()[0].filters[0], "Windows PCM Waveform (*.WAV)");
}

} // namespace
