#pragma once

// The media controls' insides, shared by their files: media_controls.cpp (the
// component and its properties), media_controls_state.cpp (the state the desktop
// reads and the batching of its changes), media_controls_object.cpp (the exported
// object, which answers the two interfaces' calls and properties) and
// media_controls_name.cpp (the object put on the bus and the bus name asked for).
// The object's introspection is media_controls.xml, compiled in as a resource.

#include "vcl/media_controls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// A text of the component's (UTF-8) as the bus carries it.
inline QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

class MediaService;

// The exported object. It answers the two interfaces' calls and their properties
// itself, so that each refusal carries the error a client expects (a property
// set with a value of the wrong type: InvalidArgs); introspection, and every
// call it does not take, Qt D-Bus answers.
class MediaObject : public QDBusVirtualObject {
public:
    explicit MediaObject(MediaService& service) : m_service(service) {}
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override;

private:
    MediaService& m_service;
};

// Everything the component does on the bus, shared with the two interfaces.
class MediaService {
public:
    TMediaControls* owner = nullptr;

    std::string name;
    std::string identity;
    std::string desktopEntry;
    std::vector<std::string> mimeTypes;
    TForm* form = nullptr;

    bool active = false;
    std::string busName;

    TPlaybackStatus status = psStopped;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    std::string trackFile;
    int trackLength = 0;
    std::string trackTitle;
    std::string trackArtist;
    std::string trackAlbum;
    double volume = 1.0;
    double requestedVolume = 1.0;
    // Each track the application sets gets an id of its own, so that a client's
    // SetPosition for the one before is told apart.
    unsigned trackNumber = 0;

    int seekPosition = 0;
    std::string openFileName;

    // The exported object, which answers the two interfaces' calls; the queued
    // events of calls go to it, so that they are dropped with it.
    std::unique_ptr<MediaObject> object;
    QDBusConnection connection{QString()};
    bool registered = false;

    QStringList changed;   // Player properties changed since the last announcement
    bool flushQueued = false;
    bool trackCounted = false;   // the track set since the last announcement has its id

    // ---- state (media_controls_state.cpp) ----------------------------------------

    bool takesInput() const;
    QString trackId() const;
    QVariantMap metadata() const;
    QString statusText() const;
    int position() const;
    // Another file, or the same one with another length: a track of its own.
    void newTrack();
    QVariant playerValue(const QString& property) const;

    // ---- announcing changes (media_controls_state.cpp) ------------------------------

    void markChanged(const char* property);
    void flush();
    void seeked();
    // Runs after every handler of the program while the service is on.
    void update();

    // ---- calls (media_controls_object.cpp) ------------------------------------------

    QString busyError() const;
    // A call that asks the program to do something: refused while the window takes
    // no input, else answered now and carried out from the message loop. A box
    // that came up in between makes it change nothing after all. Returns the answer.
    QDBusMessage request(const QDBusMessage& call, TNotifyEvent TMediaControls::*event,
                         std::function<bool()> prepare = {}, std::function<void()> after = {});
    QDBusMessage seekTo(const QDBusMessage& call, std::function<std::int64_t()> targetMs);
    // Taken whatever else is up, and carried out from the message loop.
    void setVolume(double wanted);

    // ---- the interfaces (media_controls_object.cpp) ---------------------------------

    QVariant property(const QString& interface, const QString& name) const;
    QDBusMessage getProperty(const QDBusMessage& call) const;
    QDBusMessage getAllProperties(const QDBusMessage& call) const;
    QDBusMessage setProperty(const QDBusMessage& call);
    QDBusMessage callRoot(const QDBusMessage& call);
    QDBusMessage callPlayer(const QDBusMessage& call);
    QDBusMessage openUri(const QDBusMessage& call);

    // ---- the bus (media_controls_name.cpp) ------------------------------------------

    void start();
    // Puts the object on the session bus and asks for the name.
    void connect();
    void stop();
    void askForName(const QString& wanted, bool firstChoice);
};
