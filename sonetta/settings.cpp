// The two preferences, kept in SONETTA.INI in the settings folder: read once when
// the window is made, written only by Exit.

#include "sonetta/sonetta.h"

#include "vcl/exceptions.h"
#include "vcl/ini_file.h"
#include "vcl/system.h"

namespace {

const char* const kSettingsFile = "SONETTA.INI";

} // namespace

void LoadSettings()
{
    try {
        // Without a settings folder (no home folder at all) there is no settings file.
        const std::string directory = SettingsDirectory();
        const std::string found = directory.empty() ? std::string() : FileSearch(kSettingsFile, directory);
        if (!found.empty()) {
            const TIniFile settings(found);
            ShowSlider = settings.ReadBool("Other", "ShowSlider", false);
            MoveMode = settings.ReadBool("Other", "MoveMode", false);
            return;
        }
    } catch (const EAbort&) {
        // The user would not wait for the disk: as if there were no file.
        ShowSlider = false;
        MoveMode = false;
    }
    Form1->Left = 20;
    Form1->Top = 1;
    MixerCommand = "none";
}

void SaveSettings()
{
    const std::string directory = SettingsDirectory();
    if (directory.empty())
        return;
    TIniFile settings(directory + "/" + kSettingsFile);
    // Both keys go to the file in one write.
    settings.BeginUpdate();
    settings.WriteBool("Other", "ShowSlider", ShowSlider);
    settings.WriteBool("Other", "MoveMode", MoveMode);
    settings.UpdateFile();
}
