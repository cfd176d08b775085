// Exit when the settings cannot be written, and a process without a home folder.

#include "player_fixture.h"

#include "support/private_home.h"
#include "support/unprivileged.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::Answer;

namespace {

// A settings file entry that no process can write, root included.
struct Unwritable {
    const char* name;
    std::function<void(const fs::path& settings)> make;
    std::function<bool(const fs::path& settings)> intact;
};

void PrintTo(const Unwritable& u, std::ostream* out) { *out << u.name; }

const fs::path kInner = "inner.txt";

bool isFifo(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// An alarm that ends the process unless the scope is left first.
class AlarmWithin {
public:
    explicit AlarmWithin(unsigned seconds) { ::alarm(seconds); }
    ~AlarmWithin() { ::alarm(0); }
    AlarmWithin(const AlarmWithin&) = delete;
    AlarmWithin& operator=(const AlarmWithin&) = delete;
};

// Gives up root for good, as the user "nobody"; false when that fails.
bool becomeNobody()
{
    if (::geteuid() != 0)
        return true;
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() != 0;
}

} // namespace

class UnwritableSettingsTest : public PlayerTest, public ::testing::WithParamInterface<Unwritable> {};

// The window system's close: what the taskbar button's Close or Alt+F4 sends.
void closeFromTheWindowSystem()
{
    QCloseEvent close;
    QCoreApplication::sendEvent(Form1->window(), &close);
}

TEST_P(UnwritableSettingsTest, ExitShowsTheErrorBoxEachTimeAndTheProgramGoesOnStopped)
{
    const fs::path settings = settingsPath();
    GetParam().make(settings);
    // Nothing may wait on the entry: a start-up or an Exit that blocks ends the
    // test process here instead of at the test runner's limit.
    const AlarmWithin alarm(60);
    startWith({wav("unwritable.wav", 1000)});
    EXPECT_FALSE(ShowSlider);
    EXPECT_FALSE(MoveMode);
    showStrip();

    // Exit may be pressed again, once the folder could be written: each time the
    // same box, and the program goes on with the device stopped and the strip
    // saying so.
    for (std::size_t press = 1; press <= 2; ++press) {
        driver.expect(Answer::Ok);
        click(Form1->ExitBtn);
        ASSERT_TRUE(driver.waitUntilDone());
        ASSERT_EQ(driver.seen().size(), press);
        EXPECT_EQ(driver.seen().back().caption, kTitle);
        EXPECT_EQ(driver.seen().back().text, "Unable to write to " + settings.string() + ".");
        EXPECT_EQ(driver.seen().back().icon, testing_support::BoxIcon::Critical);
        QTest::qWait(50);
        EXPECT_FALSE(Application->Terminated()) << "after press " << press;
        EXPECT_EQ(Form1->MediaPlayer1->Mode.get(), mpStopped);
        EXPECT_TRUE(Form1->PlayBtn->Enabled);
        EXPECT_FALSE(Form1->StopBtn->Enabled);
        EXPECT_TRUE(GetParam().intact(settings));
    }
    // The window system's close always ends the program, and writes nothing.
    closeFromTheWindowSystem();
    EXPECT_TRUE(waitFor([] { return Application->Terminated(); }));
    EXPECT_TRUE(GetParam().intact(settings));
    std::error_code ignored;
    fs::remove_all(settings, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnwritableSettingsTest,
    ::testing::Values(
        Unwritable{"directory",
                   [](const fs::path& s) {
                       fs::create_directory(s);
                       std::ofstream(s / kInner) << "keep";
                   },
                   [](const fs::path& s) { return fs::is_directory(s) && readBytes(s / kInner) == "keep"; }},
        Unwritable{"danglingLinkIntoNoFolder",
                   [](const fs::path& s) { fs::create_symlink(s.parent_path() / "gone" / "SONETTA.INI", s); },
                   [](const fs::path& s) { return fs::is_symlink(s) && !fs::exists(s.parent_path() / "gone"); }},
        // A FIFO blocks an ordinary open until someone writes to it: start-up
        // reads nothing from it, and Exit does not write into it.
        Unwritable{"fifo", [](const fs::path& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0644), 0); }, isFifo}),
    [](const auto& info) { return std::string(info.param.name); });

// As the user, whom file permissions bind: the settings write is refused, the
// box is shown and the program goes on; the window system's close then ends the
// message loop, as the program's main then returns 0. Runs in a process of its
// own, which gives up root and cannot get it back.
struct UserCase {
    const char* name;
    mode_t folderMode;
    const char* oldSettings;   // nullptr: no settings file yet
    mode_t fileMode;
};

void PrintTo(const UserCase& c, std::ostream* out) { *out << c.name; }

class UnwritableForTheUserTest : public PlayerTest, public ::testing::WithParamInterface<UserCase> {};

TEST_P(UnwritableForTheUserTest, ExitShowsTheBoxThenTheWindowSystemsCloseEndsTheLoopAndTheOldFileStays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const UserCase& c = GetParam();
    const auto run = [&] {
        ::alarm(60);
        // This child gives up root before the scratch ends (see UnprivilegedScratch).
        testing_support::UnprivilegedScratch scratch(testing_support::privateHome());
        if (!scratch.usable())
            return 4;
        const fs::path folder = scratch.path() / "cfg";
        const fs::path file = folder / "SONETTA.INI";
        fs::create_directories(folder);
        if (c.oldSettings) {
            std::ofstream(file, std::ios::binary) << c.oldSettings;
            scratch.giveAway(file);
            ::chmod(file.c_str(), c.fileMode);
        }
        scratch.giveAway(folder);
        ::chmod(folder.c_str(), c.folderMode);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // Everything in the scratch folder belongs to the user now, so that it
        // can still be removed once root is given up.
        if (!becomeNobody())
            return 5;

        // Started without a file: the dialog is cancelled, the box closed by
        // its close box, and the strip runs empty.
        driver.cancelDialog().expect(Answer::CloseBox).expect(Answer::Ok);
        startWith({});
        QTimer::singleShot(0, [] {
            Form1->ExitBtn->Click();
            // The box has been answered: the program is still there to close.
            if (!Application->Terminated())
                closeFromTheWindowSystem();
        });
        Application->Run();

        const bool boxSeen = driver.seen().size() == 3
                             && driver.seen()[2].text == "Unable to write to " + file.string() + ".";
        const bool intact = c.oldSettings ? readBytes(file) == c.oldSettings : !fs::exists(file);
        std::fprintf(stderr, "box %s, settings %s\n", boxSeen ? "seen" : "missing", intact ? "intact" : "changed");
        return boxSeen && intact ? 0 : 3;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "box seen, settings intact");
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, UnwritableForTheUserTest,
    ::testing::Values(UserCase{"readOnlyFile", 0755, "[Other]\nShowSlider=1\nMoveMode=1\n", 0444},
                      UserCase{"readOnlyFolderWithoutAFile", 0555, nullptr, 0},
                      UserCase{"readOnlyFolderAndFile", 0555, "; mine\n[Other]\nShowSlider=0\n", 0444}),
    [](const auto& info) { return std::string(info.param.name); });

// A process whose user has no home folder at all (no HOME, no account entry)
// has no settings file: a SONETTA.INI in the current folder is not taken for
// one, and Exit writes nothing and says nothing.
TEST_F(PlayerTest, WithoutAHomeFolderThereAreNoSettingsToReadOrWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can become a user without an account entry";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&] {
        ::alarm(60);
        // A user id that no account has, and a current folder of its own, in
        // the test's private home, which the test process removes as root.
        const uid_t stranger = 4042424;
        std::string pattern = (testing_support::privateHome() / "sonetta-nohome-XXXXXX").string();
        if (::getpwuid(stranger) || !::mkdtemp(pattern.data()))
            return 4;
        const fs::path cwd = pattern;
        const std::string settings = "[Other]\nShowSlider=1\nMoveMode=1\n";
        std::ofstream(cwd / "SONETTA.INI") << settings;
        if (::chown(cwd.c_str(), stranger, stranger) != 0
            || ::chown((cwd / "SONETTA.INI").c_str(), stranger, stranger) != 0 || ::chdir(cwd.c_str()) != 0)
            return 4;
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        if (::setgroups(0, nullptr) != 0 || ::setgid(stranger) != 0 || ::setuid(stranger) != 0)
            return 5;

        driver.cancelDialog().expect(Answer::CloseBox);
        startWith({});
        const bool firstRunPlace = Form1->Left == 20 && Form1->Top == 1 && !ShowSlider && !MoveMode;
        QTimer::singleShot(0, [] { Form1->ExitBtn->Click(); });
        Application->Run();

        const bool silent = driver.seen().size() == 2;
        const bool untouched = readBytes(cwd / "SONETTA.INI") == settings
                               && testing_support::entriesOf(cwd) == std::set<std::string>{"SONETTA.INI"};
        std::error_code ignored;
        fs::remove_all(cwd, ignored);
        std::fprintf(stderr, "first-run place %d, silent %d, untouched %d\n", firstRunPlace, silent, untouched);
        return firstRunPlace && silent && untouched ? 0 : 3;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "first-run place 1, silent 1, untouched 1");
}
