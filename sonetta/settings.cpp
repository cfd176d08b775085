// The two preferences, kept in SONETTA.INI in the settings folder: read once when
// the window is made, written only by Exit.

#include "sonetta/sonetta.h"

#include "vcl/ini_file.h"
#include "vcl/system.h"

namespace {

const char* const kSettingsFile = "SONETTA.INI";

} // namespace

void LoadSettings()
{
    const std::string found = FileSearch(kSettingsFile, SettingsDirectory());
    if (found.empty()) {
        Form1->Left = 20;
        Form1->Top = 1;
        MixerCommand = "none";
        return;
    }
    const TIniFile settings(found);
    ShowSlider = settings.ReadBool("Other", "ShowSlider", false);
    MoveMode = settings.ReadBool("Other", "MoveMode", false);
}

void SaveSettings()
{
    TIniFile settings(SettingsDirectory() + "/" + kSettingsFile);
    settings.WriteBool("Other", "ShowSlider", ShowSlider);
    settings.WriteBool("Other", "MoveMode", MoveMode);
}
