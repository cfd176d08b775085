#pragma once

#include "vcl/application.h"
#include "vcl/bit_btn.h"
#include "vcl/file_dialogs.h"
#include "vcl/form.h"
#include "vcl/media_player.h"
#include "vcl/panel.h"
#include "vcl/popup_menu.h"
#include "vcl/timer.h"
#include "vcl/track_bar.h"

#include <string>

// The main window: the strip of six buttons, the slider row under it, and
// everything behind the right-click menu.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* AOwner);

    TMediaPlayer* MediaPlayer1;
    TBitBtn* PlayBtn;
    TBitBtn* StopBtn;
    TBitBtn* RewBtn;
    TBitBtn* Mode1Btn;
    TBitBtn* Mode2Btn;
    TBitBtn* MinimBtn;
    TBitBtn* ExitBtn;
    TPopupMenu* valikko;
    TMenuItem* O1;
    TMenuItem* SaveAs1;
    TMenuItem* Mixer1;
    TMenuItem* About1;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TTrackBar* TrackBar1;
    TTimer* Timer1;
    TPanel* Panel1;
    TMenuItem* Slider1;

    void FormCreate(TObject* Sender);
    void MinimBtnClick(TObject* Sender);
    void ExitBtnClick(TObject* Sender);
    void PlayBtnClick(TObject* Sender);
    void StopBtnClick(TObject* Sender);
    void RewBtnClick(TObject* Sender);
    void medianotify(TObject* Sender);
    void Mode1BtnClick(TObject* Sender);
    void Mode2BtnClick(TObject* Sender);
    void About1Click(TObject* Sender);
    void O1Click(TObject* Sender);
    void SaveAs1Click(TObject* Sender);
    void popproc(TObject* Sender);
    void slidechange(TObject* Sender);
    void ontimer(TObject* Sender);
    void SlideFocus(TObject* Sender);
    void Slider1Click(TObject* Sender);
    void FormDropFile(TObject* Sender, const std::string& FileName);

    // The transport buttons, always both and PlayBtn first.
    void ShowPlaying();
    void ShowStopped();
    // Nothing open, so nothing to offer: both disabled, as at a start without a file.
    void ShowNothingOpen();
    // After a Play: the playing state when the device really plays; the stopped
    // state when the play was carried out and is over already (nothing left to
    // play); otherwise the busy warning and the stopped state.
    void ShowPlayOutcome();
    // The focus goes with a button that the program disables or hides to the one
    // that stands in for it: `to` takes it when `from` has it.
    void PassFocus(TControl* from, TControl* to);

    // Open..., a drop and the desktop's media controls: the player stopped for the
    // open, then the chosen file (none: "") in the slider's hint, opened and played.
    void StopForOpen();
    void OpenChosenFile(const std::string& name);

private:
    TNotifyEvent handler(void (TForm1::*method)(TObject*));
    TBitBtn* makeButton(const char* glyph, const char* name, void (TForm1::*onClick)(TObject*));
    TMenuItem* makeItem(const char* caption, void (TForm1::*onClick)(TObject*));

    void LayOutStrip();
    void LayOutSliderRow();
    void ApplySliderOption();
};

extern TForm1* Form1;

// The player state, shared by the handlers; FormCreate gives every field its first value.
extern bool FileOpened;
extern bool ShowSlider;
extern bool MoveMode;
extern int ButtonCount;
extern std::string MixerCommand;
extern bool StartedFromCommandLine;
extern bool ExitAfterPlay;
// The folder of the file opened or saved last in this run, where Open... and
// Save As... start; empty before any, when they start in the working folder.
extern std::string LastFolder;

void OpenAndPlay(const std::string& name);
// A position in milliseconds as a screen reader says it: "1:18 of 5:00".
std::string PositionText(int position, int length);
// The warning of an open that failed: the file's name and the device's reason.
void ShowOpenFailure(const std::string& name, const std::string& reason);
void CopyWaveFile(const std::string& source, const std::string& target);
void PromptForFirstFile();
void LoadSettings();
void SaveSettings();
// The desktop's media controls (media keys, the shells' player panels), bound
// to the strip's handlers; the program runs as well without a session bus.
void CreateMediaControls();
