#pragma once

#include "vcl/component.h"

#include <memory>
#include <string>

class QObject;

enum TMPDeviceTypes { dtAutoSelect, dtWaveAudio };

// Device modes as Mode reports them; the handlers only ever compare with mpPlaying.
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// How the command of a notification ended: carried out, superseded or aborted by
// a later command, or failed after it was accepted.
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

// The media player component: drives the waveform audio device of mci/ for one
// file at a time. Times are milliseconds.
//
// Failures of Open, and any operation that needs an open device when none is open
// ("No MCI device open"), raise EMCIDeviceError. Device errors of the other
// commands are recorded (Error, ErrorMessage), never raised.
//
// Every command that sends a device command other than a status request or Rewind
// takes the one-shot notify choice set through Notify; completion notifications
// arrive as queued events on this component's own object and run OnNotify on the
// user-interface thread, once per notification, also inside a modal loop.
class TMediaPlayer : public TComponent {
    // First of the members: the properties bind to what it stores.
    struct Impl;
    std::unique_ptr<Impl> m;

public:
    explicit TMediaPlayer(TComponent* AOwner);
    ~TMediaPlayer() override;

    Property<std::string> FileName;
    Property<TMPDeviceTypes> DeviceType;
    Property<bool> Visible;     // the component's own button bar; never shown here
    Property<bool> AutoOpen;    // off: the component never opens a device by itself
    Property<bool> AutoRewind;  // on: Play at the end first rewinds
    Property<bool> Shareable;   // off

    void Open();
    void Close();
    void Play();
    void Pause();
    void Stop();
    void Rewind();

    // A device is open: Length and the commands other than Open and Close need one.
    ReadOnlyProperty<bool> DeviceOpen;
    Property<int> Position;        // read: status request; write: seek (ends any playing)
    ReadOnlyProperty<int> Length;  // needs an open device
    ReadOnlyProperty<TMPModes> Mode;
    Property<bool> Notify;         // write sets the one-shot notify choice
    ReadOnlyProperty<int> Error;   // error code of the last command, 0 for success
    ReadOnlyProperty<std::string> ErrorMessage;
    // The outcome of the notification being handled (read it in OnNotify). After
    // nvFailure, Error and ErrorMessage say why that play failed: the reason
    // comes with the notification, whatever commands were sent since.
    ReadOnlyProperty<TMPNotifyValues> NotifyValue;
    // The volume of what plays, 0 (silent) to 1 (the file as it is); a set
    // outside that range is taken to its nearer end. It needs no open device and
    // holds for every file of the run. A sound server's mixer may change it (and
    // may set more than 1); the handler watchers then run, as after a handler.
    Property<double> Volume;
    // The open file's own tags (title, artist, album), where it has them;
    // empty otherwise and with no device open.
    ReadOnlyProperty<std::string> Title;
    ReadOnlyProperty<std::string> Artist;
    ReadOnlyProperty<std::string> Album;

    TNotifyEvent OnNotify;

    // The object that receives the posted notifications (for tests and the layer).
    QObject* eventTarget() const;

private:
    bool deviceOpen() const;
    int position() const;
    void seek(int ms);
    int length() const;
    TMPModes mode() const;
    void setNotify(bool v);
    std::string errorMessage() const;
    double volume() const;
    void setVolume(double v);
    std::string title() const;
    std::string artist() const;
    std::string album() const;
};
