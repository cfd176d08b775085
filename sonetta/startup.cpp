// The creation of the main window: the player state, the layout, the settings,
// and the first file, from the command line or from the open dialog.

#include "sonetta/sonetta.h"

#include "vcl/message_box.h"
#include "vcl/system.h"

void TForm1::FormCreate(TObject*)
{
    // The desktop's media controls come first, so that the desktop knows the
    // player while a box or the open dialog of the start waits for the user.
    CreateMediaControls();
    ExitAfterPlay = false;
    StartedFromCommandLine = false;
    LastFolder.clear();
    ShowSlider = false;
    MoveMode = false;
    MixerCommand = "none";
    // As designed, the window is placed twice: here for a run that finds its
    // settings, and again by LoadSettings (20, 1) when there is no settings file,
    // so that a first run puts the strip elsewhere. Keep both.
    Form1->Left = 1;
    Form1->Top = 20;
    ButtonCount = 6;
    FileOpened = false;
    // As designed, a second reset of ShowSlider (and LoadSettings sets
    // MixerCommand once more): harmless repeats that keep every step of the start
    // in its designed order. Do not fold them away.
    ShowSlider = false;

    LayOutStrip();
    LayOutSliderRow();
    LoadSettings();
    ApplySliderOption();
    if (MoveMode)
        Mode1BtnClick(this);

    const int count = ParamCount();
    if (count == 0) {
        PlayBtn->Enabled = false;
        StopBtn->Enabled = false;
        FileOpened = false;
        PromptForFirstFile();
        return;
    }

    // A path with spaces may arrive split into several arguments.
    std::string name = ParamStr(1);
    for (int i = 2; i <= count; ++i) {
        name += ' ';
        name += ParamStr(i);
    }

    StartedFromCommandLine = true;
    MediaPlayer1->FileName = name;
    TrackBar1->Hint = name;
    ShowPlaying();
    OpenAndPlay(name);
}

void PromptForFirstFile()
{
    Form1->PlayBtn->Enabled = false;
    Form1->StopBtn->Enabled = false;
    const std::string name = Form1->OpenDialog1->Execute() ? Form1->OpenDialog1->FileName.get() : "";
    Form1->TrackBar1->Hint = name;
    if (!name.empty()) {
        Form1->ShowPlaying();
        OpenAndPlay(name);
        return;
    }
    if (MessageDlg("You did not specify a file to play!", mtInformation, {mbOK}, 0) == mrOk)
        Halt(0);
}
