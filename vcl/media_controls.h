#pragma once

#include "vcl/component.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TForm;

enum TPlaybackStatus { psStopped, psPlaying, psPaused };

// The desktop's media controls: media keys, the shells' player panels and
// command-line controllers reach the program through this component, the
// MPRIS2 service on the session bus (bus name org.mpris.MediaPlayer2.<Name>,
// or org.mpris.MediaPlayer2.<Name>.instance<pid> while another process has that
// one; object /org/mpris/MediaPlayer2).
//
// It knows nothing of what plays: the application sets the state it shows, and
// binds its events to the handlers that the buttons run. A call that asks for
// something is answered first, and its event runs afterwards from the message
// loop, so that a handler that shows a message box never keeps the caller
// waiting, and a call arriving while the box is up cannot run a handler inside
// it. While Form takes no input (disabled, or a modal box or dialog is shown)
// the calls change nothing and are answered with an error that says so.
//
// Without a session bus, or with both names taken, the component stays off and
// nothing else changes; a session bus that did not answer at start (bus_check.h)
// is joined once it answers. Times here are milliseconds.
class TMediaControls : public TComponent {
    // First of the members: the properties bind to what it stores.
    struct Impl;
    std::unique_ptr<Impl> m;

public:
    explicit TMediaControls(TComponent* AOwner);
    ~TMediaControls() override;

    // What the desktop shows of the program; set before Active.
    Property<std::string> Name;          // the bus name's last part, e.g. "sonetta"
    Property<std::string> Identity;      // e.g. "Sonetta"
    Property<std::string> DesktopEntry;  // the desktop entry's name, without ".desktop"
    Property<std::vector<std::string>> MimeTypes;
    // The window whose buttons the calls stand for.
    Property<TForm*> Form;

    // Switching it on connects to the session bus and asks for the name; the
    // answer comes through the message loop. Off: the service is withdrawn.
    Property<bool> Active;
    // The bus name owned now; empty while there is none.
    ReadOnlyProperty<std::string> BusName;

    // The state, as the application sets it (typically in OnUpdate). Each change
    // is announced to the desktop once the handler that made it is done.
    Property<TPlaybackStatus> PlaybackStatus;
    Property<bool> CanPlay;
    Property<bool> CanPause;
    Property<bool> CanSeek;
    Property<std::string> TrackFileName;   // the open file; empty: nothing open
    Property<int> TrackLength;
    // The track's own tags, where the file has them; empty: none (the title is
    // then the file's name).
    Property<std::string> TrackTitle;
    Property<std::string> TrackArtist;
    Property<std::string> TrackAlbum;
    // The volume as the desktop shows it, 0 to 1 (a mixer may have set more).
    Property<double> Volume;

    // Read in OnSeek: where to go, within 0..TrackLength.
    ReadOnlyProperty<int> SeekPosition;
    // Read in OnOpen: the local file a client asked to play.
    ReadOnlyProperty<std::string> OpenFileName;
    // Read in OnVolume: the volume a client asked for, within 0..1.
    ReadOnlyProperty<double> RequestedVolume;

    // The position now, asked for whenever a client reads it.
    std::function<int()> OnGetPosition;

    TNotifyEvent OnPlay;
    TNotifyEvent OnPause;
    TNotifyEvent OnPlayPause;
    TNotifyEvent OnStop;
    TNotifyEvent OnSeek;
    TNotifyEvent OnOpen;
    TNotifyEvent OnRaise;
    TNotifyEvent OnQuit;
    // A client set the volume. Unlike the other calls it is taken also while a
    // box is up: it changes nothing but how loud the sound is.
    TNotifyEvent OnVolume;
    // Runs after every event handler of the program, and once when Active is
    // switched on: the place to set the state from whatever a handler changed.
    TNotifyEvent OnUpdate;

private:
    void setActive(bool v);
    // Each state change is noted for the desktop.
    void setPlaybackStatus(TPlaybackStatus v);
    void setCanPlay(bool v);
    void setCanPause(bool v);
    void setCanSeek(bool v);
    void setTrackFileName(const std::string& v);
    void setTrackLength(int v);
    void setTrackTitle(const std::string& v);
    void setTrackArtist(const std::string& v);
    void setTrackAlbum(const std::string& v);
    void setVolume(double v);
};
