#pragma once

#include "Unit2/Unit2.h"
#include "sonetta/sonetta.h"
#include "sonetta/version.h"
#include "support/files.h"
#include "support/modal_driver.h"
#include "support/wav_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TControl;

// The caption of the program's boxes: the application's title, its name and version
// with the trailing space that sets it apart from the main window's caption.
inline const std::string kTitle = std::string("Sonetta ") + kVersion + " ";

// Runs the program's start-up in the test process: an application with the given
// command line, the main window and the About window, as the program entry makes
// them, minus the message loop (the test handles events itself).
class PlayerTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Makes the application and both windows; the boxes and dialogs of start-up
    // are answered by `driver`, which the test scripts beforehand. A second call
    // ends the first run's application first, as a new run of the program would,
    // and keeps the files, the settings file among them.
    void startWith(const std::vector<std::string>& arguments);
    // Shows the main window, as the message loop does when it starts.
    void showStrip();

    // A mono 16-bit file of the given length in the private HOME.
    std::string wav(const std::string& name, int milliseconds, int sampleRate = 8000);
    // A settings file in the settings folder.
    void writeSettings(const std::string& text);
    std::filesystem::path settingsPath() const;

    // Handles events until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);
    // Handles events for a while.
    static void pump(int milliseconds);

    static bool playingState() { return !Form1->PlayBtn->Enabled && Form1->StopBtn->Enabled; }
    static bool stoppedState() { return Form1->PlayBtn->Enabled && !Form1->StopBtn->Enabled; }
    static bool nothingOpenState() { return !Form1->PlayBtn->Enabled && !Form1->StopBtn->Enabled; }
    static bool playing() { return Form1->MediaPlayer1->Mode == mpPlaying; }

    // A left click in the middle of a control, as the user makes it.
    static void click(TControl* control);

    testing_support::ModalDriver driver;

private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<TApplication> m_application;
};

using testing_support::readBytes;
