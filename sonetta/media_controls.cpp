// The desktop's media controls and media keys: what the strip's buttons, slider
// and Exit do, for a desktop panel, a media key or a command-line controller, and
// the player's state as they show it.

#include "sonetta/sonetta.h"

#include "vcl/media_controls.h"

namespace {

TMediaControls* MediaControls1 = nullptr;

// After every handler: what plays, and what can be done with it.
void mediaupdate(TObject*)
{
    TMediaPlayer* player = Form1->MediaPlayer1;
    // Save As closes the device for a while, with the file still counted as open.
    const bool open = FileOpened && player->DeviceOpen;
    const int length = open ? player->Length.get() : 0;
    const TMPModes mode = player->Mode;
    // Paused wherever Play would go on from a place inside the file: after the
    // Stop button, and also where the device was stopped there (an Open...
    // cancelled, an Exit whose settings could not be written, a lost output).
    // At the start or the end, Play begins the file: stopped.
    const int position = open ? player->Position.get() : 0;
    if (mode == mpPlaying)
        MediaControls1->PlaybackStatus = psPlaying;
    else if (open && position < length && (mode == mpPaused || position > 0))
        MediaControls1->PlaybackStatus = psPaused;
    else
        MediaControls1->PlaybackStatus = psStopped;
    // A screen reader hears the same of the strip, once each time it changes.
    Form1->AccessibleDescription = !open                                      ? "No file open"
                                   : MediaControls1->PlaybackStatus == psPlaying ? "Playing"
                                   : MediaControls1->PlaybackStatus == psPaused  ? "Paused"
                                                                                 : "Stopped";
    MediaControls1->CanPlay = open;
    MediaControls1->CanPause = open;
    MediaControls1->CanSeek = open;
    MediaControls1->TrackFileName = open ? player->FileName.get() : std::string();
    MediaControls1->TrackLength = length;
    MediaControls1->TrackTitle = open ? player->Title.get() : std::string();
    MediaControls1->TrackArtist = open ? player->Artist.get() : std::string();
    MediaControls1->TrackAlbum = open ? player->Album.get() : std::string();
    MediaControls1->Volume = player->Volume;
}

// The transport calls do what the buttons do, and only what a button that can be
// clicked now would do, so that the strip and the desktop never disagree.
void mediaplay(TObject*)
{
    if (Form1->PlayBtn->Enabled)
        Form1->PlayBtnClick(Form1->PlayBtn);
}

void mediapause(TObject*)
{
    if (Form1->StopBtn->Enabled)
        Form1->StopBtnClick(Form1->StopBtn);
}

// The desktop's Stop stops, as desktops mean it: what the Stop button does, and
// then back to the start without playing, so that Play begins the file again.
void mediastop(TObject*)
{
    if (!FileOpened)
        return;
    if (Form1->StopBtn->Enabled)
        Form1->StopBtnClick(Form1->StopBtn);
    Form1->MediaPlayer1->Rewind();
    Form1->TrackBar1->Position = 0;
}

void mediaplaypause(TObject* Sender)
{
    if (Form1->PlayBtn->Enabled)
        mediaplay(Sender);
    else
        mediapause(Sender);
}

// A seek moves the slider's thumb and goes the slider's way from there.
void mediaseek(TObject*)
{
    if (!FileOpened)
        return;
    Form1->TrackBar1->Position = MediaControls1->SeekPosition;
    Form1->slidechange(Form1->TrackBar1);
}

// As a file chosen with Open... (or dropped on the strip).
void mediaopen(TObject*)
{
    Form1->StopForOpen();
    Form1->OpenChosenFile(MediaControls1->OpenFileName);
}

void mediavolume(TObject*)
{
    Form1->MediaPlayer1->Volume = MediaControls1->RequestedVolume;
}

void mediaraise(TObject*)
{
    Application->Restore();
}

void mediaquit(TObject*)
{
    Form1->ExitBtnClick(Form1->ExitBtn);
}

} // namespace

void CreateMediaControls()
{
    MediaControls1 = Form1->make<TMediaControls>();
    MediaControls1->Name = "sonetta";
    MediaControls1->Identity = "Sonetta";
    MediaControls1->DesktopEntry = "sonetta";
    MediaControls1->MimeTypes = {"audio/wav", "audio/x-wav", "audio/vnd.wave", "audio/x-pn-wav"};
    MediaControls1->Form = Form1;
    MediaControls1->OnGetPosition = [] { return Form1->MediaPlayer1->Position.get(); };
    MediaControls1->OnPlay = mediaplay;
    MediaControls1->OnPause = mediapause;
    MediaControls1->OnPlayPause = mediaplaypause;
    MediaControls1->OnStop = mediastop;
    MediaControls1->OnSeek = mediaseek;
    MediaControls1->OnOpen = mediaopen;
    MediaControls1->OnRaise = mediaraise;
    MediaControls1->OnQuit = mediaquit;
    MediaControls1->OnVolume = mediavolume;
    MediaControls1->OnUpdate = mediaupdate;
    MediaControls1->Active = true;
}
