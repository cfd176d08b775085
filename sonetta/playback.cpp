// Opening and playing a file, the transport buttons, the device's notifications
// and the position slider.

#include "sonetta/sonetta.h"

#include "vcl/exceptions.h"
#include "vcl/message_box.h"
#include "vcl/system.h"

#include <algorithm>
#include <cstdio>

// The focus on a transport button that disables itself goes to its partner,
// straight there: Stop is enabled first when Play has it, so that it never
// passes through the buttons beside them.
void TForm1::ShowPlaying()
{
    if (ActiveControl == PlayBtn) {
        StopBtn->Enabled = true;
        PassFocus(PlayBtn, StopBtn);
    }
    PlayBtn->Enabled = false;
    StopBtn->Enabled = true;
}

void TForm1::ShowStopped()
{
    PlayBtn->Enabled = true;
    PassFocus(StopBtn, PlayBtn);
    StopBtn->Enabled = false;
}

void TForm1::PassFocus(TControl* from, TControl* to)
{
    if (ActiveControl == from)
        ActiveControl = to;
}

std::string PositionText(int position, int length)
{
    auto clock = [](int milliseconds) {
        const int seconds = std::max(0, milliseconds) / 1000;
        const int hours = seconds / 3600;
        char text[32];
        if (hours > 0)
            std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
        return std::string(text);
    };
    return clock(position) + " of " + clock(length);
}

void TForm1::ShowNothingOpen()
{
    PlayBtn->Enabled = false;
    StopBtn->Enabled = false;
}

void TForm1::ShowPlayOutcome()
{
    if (MediaPlayer1->Mode == mpPlaying) {
        ShowPlaying();
    } else if (MediaPlayer1->Error == 0) {
        // The play was carried out and is over already: a file with no sound
        // in it, or none left, ends at once, and its end notification follows.
        ShowStopped();
    } else {
        MessageDlg("Sound Card Busy!", mtWarning, {mbOK}, 0);
        ShowStopped();
    }
}

void ShowOpenFailure(const std::string& name, const std::string& reason)
{
    MessageDlg("Cannot play " + name + "\n\n" + reason, mtWarning, {mbOK}, 0);
}

void OpenAndPlay(const std::string& name)
{
    TMediaPlayer* player = Form1->MediaPlayer1;
    player->FileName = name;
    LastFolder = ExtractFileDir(name);
    try {
        player->Open();
        FileOpened = true;
        Form1->TrackBar1->Max = player->Length;
    } catch (const EMCIDeviceError& e) {
        // Nothing is open now, so there is nothing to play: say what went wrong
        // with this file, and offer nothing until a file opens.
        FileOpened = false;
        ShowOpenFailure(name, e.Message());
        Form1->ShowNothingOpen();
        return;
    } catch (const EAbort&) {
        // The user cancelled the open, as a dialog is cancelled: nothing is
        // open and no box says so.
        FileOpened = false;
        Form1->ShowNothingOpen();
        throw;
    }
    player->Play();
    player->Notify = true;
    Form1->ShowPlayOutcome();
}

void TForm1::PlayBtnClick(TObject*)
{
    MediaPlayer1->Play();
    MediaPlayer1->Notify = true;
    ShowPlayOutcome();
}

void TForm1::StopBtnClick(TObject*)
{
    // The button pauses, so that Play continues from the same place.
    MediaPlayer1->Pause();
    ShowStopped();
    StartedFromCommandLine = false;
}

void TForm1::RewBtnClick(TObject*)
{
    StartedFromCommandLine = false;
    MediaPlayer1->Rewind();
    MediaPlayer1->Play();
    MediaPlayer1->Notify = true;
    ShowPlayOutcome();
}

void TForm1::medianotify(TObject*)
{
    // A late notification of an interrupted command finds the device playing
    // again and changes nothing.
    if (MediaPlayer1->Mode != mpPlaying)
        ShowStopped();
    // A play that fails on the way (the sound server went away, the file could no
    // longer be read) would otherwise just stop without a word.
    if (MediaPlayer1->NotifyValue == nvFailure)
        MessageDlg("Cannot go on playing " + MediaPlayer1->FileName.get() + "\n\n" + MediaPlayer1->ErrorMessage.get(),
                   mtWarning, {mbOK}, 0);
    if (ExitAfterPlay && StartedFromCommandLine)
        Application->Terminate();
}

void TForm1::ontimer(TObject*)
{
    if (MediaPlayer1->Mode == mpPlaying)
        TrackBar1->Position = MediaPlayer1->Position;
}

void TForm1::slidechange(TObject*)
{
    Timer1->Enabled = false;
    // The timer runs again however this ends, also when the device raises; it
    // runs only while the slider row is shown, and the desktop's media controls
    // seek through here also while the row is hidden.
    struct TimerBackOn {
        TTimer* timer;
        ~TimerBackOn() { timer->Enabled = ShowSlider; }
    } backOn{Timer1};

    MediaPlayer1->Pause();
    MediaPlayer1->Position = TrackBar1->Position;
    MediaPlayer1->Play();
    ShowPlayOutcome();
}

void TForm1::SlideFocus(TObject*)
{
    StartedFromCommandLine = false;
}
