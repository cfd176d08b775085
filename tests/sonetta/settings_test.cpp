// The settings steps as the program takes them: LoadSettings inside the main
// window's creation (where the file is looked for, where the window starts, which
// values count) and SaveSettings (where the file is written).

#include "player_fixture.h"

#include "support/private_home.h"

#include <filesystem>

namespace fs = std::filesystem;

using testing_support::privateHome;
using testing_support::writeFileBytes;

namespace {

// Each test runs in a current folder of its own, which the search looks at first.
class SettingsTest : public PlayerTest {
protected:
    void SetUp() override
    {
        m_savedCwd = fs::current_path();
        m_cwd = privateHome() / "cwd" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_cwd);
        fs::current_path(m_cwd);
    }

    void TearDown() override
    {
        PlayerTest::TearDown();
        fs::current_path(m_savedCwd);
        fs::remove_all(m_cwd);
        fs::remove_all(settingsPath());
    }

    fs::path m_cwd;
    fs::path m_savedCwd;
};

// What stands under the name SONETTA.INI in one of the two places.
constexpr const char* kNothing = nullptr;
constexpr const char* kFolder = "(a folder)";

void place(const fs::path& path, const char* what)
{
    if (what == kNothing)
        return;
    if (what == kFolder)
        fs::create_directories(path);
    else
        writeFileBytes(path, what);
}

struct Where {
    const char* name;
    const char* inCurrentFolder;
    const char* inSettingsFolder;
    bool found;   // the window then starts at (1, 20), else at (20, 1)
    bool showSlider;
    bool moveMode;
};

class WhereTheFileIsFound : public SettingsTest, public testing::WithParamInterface<Where> {};

TEST_P(WhereTheFileIsFound, DecidesTheFirstPlaceAndTheValues)
{
    const Where& w = GetParam();
    place(m_cwd / "SONETTA.INI", w.inCurrentFolder);
    place(settingsPath(), w.inSettingsFolder);
    startWith({wav("where.wav", 500)});

    EXPECT_EQ(Form1->Left.get(), w.found ? 1 : 20);
    EXPECT_EQ(Form1->Top.get(), w.found ? 20 : 1);
    EXPECT_EQ(ShowSlider, w.showSlider);
    EXPECT_EQ(MoveMode, w.moveMode);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WhereTheFileIsFound,
    testing::Values(
        Where{"nowhere", kNothing, kNothing, false, false, false},
        Where{"inTheSettingsFolder", kNothing, "[Other]\nShowSlider=1\nMoveMode=$1\n", true, true, true},
        Where{"withoutItsSection", kNothing, "[Window]\nShowSlider=1\nMoveMode=1\n", true, false, false},
        // Found, but the values are read from the settings folder, which has none.
        Where{"onlyInTheCurrentFolder", "[Other]\nShowSlider=1\nMoveMode=1\n", kNothing, true, false, false},
        Where{"inBothPlaces", "[Other]\nShowSlider=0\nMoveMode=1\n", "[Other]\nShowSlider=1\nMoveMode=0\n", true,
              true, false},
        Where{"foldersOfThatName", kFolder, kFolder, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The write always goes to the settings folder, whatever the search found, and the
// next run finds it there.
TEST_F(SettingsTest, SaveWritesToTheSettingsFolderAndTheNextRunReadsIt)
{
    const std::string inCurrentFolder = "[Other]\nShowSlider=0\nMoveMode=1\n";
    writeFileBytes(m_cwd / "SONETTA.INI", inCurrentFolder);
    startWith({wav("save.wav", 500)});
    ASSERT_FALSE(ShowSlider);
    Form1->Slider1->Click();
    SaveSettings();
    EXPECT_EQ(readBytes(settingsPath()), "[Other]\nShowSlider=1\nMoveMode=0\n");
    EXPECT_EQ(readBytes(m_cwd / "SONETTA.INI"), inCurrentFolder);

    fs::remove(m_cwd / "SONETTA.INI");
    startWith({wav("save.wav", 500)});
    EXPECT_EQ(Form1->Left.get(), 1);
    EXPECT_EQ(Form1->Top.get(), 20);
    EXPECT_TRUE(ShowSlider);
    EXPECT_FALSE(MoveMode);
    EXPECT_EQ(Form1->ClientHeight.get(), 42);
}

} // namespace
