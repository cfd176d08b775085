/*
 * Puts the program on the session bus as an MPRIS media player, so that the desktop's media
 * controls can show what plays and send commands. Calls from clients arrive at one exported
 * object, which passes them to the service behind it; that answers property reads from its fields
 * and turns commands into events fired later from the message loop. State flows the other way when
 * the program assigns the component's properties: the changed names are collected and go out
 * together in one signal. Turning Active on creates and registers the object before the bus name
 * is asked for; turning it off destroys the object, and the queued work goes with it.
 */
#include "vcl/media_controls.h"

#include "vcl/dispatch.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unistd.h>

namespace {

// The one path the service uses: the object is registered here, and the signals name it as their
// origin.
const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// The bus's answers to RequestName, and the flag that makes it refuse instead of
// queueing us behind the owner.
constexpr unsigned kDoNotQueue = 4;
// askForName takes either of these two answers as success; other answers lead to a second try
// under another name.
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;

// The bytes are read as UTF-8, which is how fromStdString takes them.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Named ahead because MediaObject keeps a reference to it; the MediaObject methods that use the
// service are defined further down, once its members are known.
class MediaService;

// The exported object. It answers the two interfaces' calls and their properties
// itself, so that each refusal carries the error a client expects (a property
// set with a value of the wrong type: InvalidArgs); introspection, and every
// call it does not take, Qt D-Bus answers.
class MediaObject : public QDBusVirtualObject {
public:
    explicit MediaObject(MediaService& service) : m_service(service) {}
    QString introspect(const QString& path) const override;
    // True means the call was taken and any reply already sent; false hands the message back to Qt
    // D-Bus, which then answers it itself.
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override;

private:
    // The service owns this object through its object pointer, so the reference stays valid for as
    // long as the object exists.
    MediaService& m_service;
};

// Everything the component does on the bus, shared with the two interfaces.
class MediaService {
public:
    // Filled in by the component's constructor body. The methods below use it without a test, so
    // none of them may run before that.
    TMediaControls* owner = nullptr;

    // The last part of the bus name, and also a part of the track ids and of the busy error's
    // name. The bus name is built once, in start(), so a new value reaches it at the next
    // activation, while ids and errors use it at once.
    std::string name;
    std::string identity;
    std::string desktopEntry;
    std::vector<std::string> mimeTypes;
    // The form whose Enabled decides whether commands are accepted; with nullptr, only a running
    // modal loop refuses them.
    TForm* form = nullptr;

    // What the program asked for, not what was achieved: it stays true without a session bus. The
    // registered flag tells whether the object is on the bus, and busName stays empty until the
    // bus grants a name.
    bool active = false;
    std::string busName;

    TPlaybackStatus status = psStopped;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    std::string trackFile;
    // In milliseconds, like the other times kept here; the bus side counts in microseconds, so
    // values are multiplied or divided by 1000 at that border.
    int trackLength = 0;
    std::string trackTitle;
    std::string trackArtist;
    std::string trackAlbum;
    // The level the program reports, which clients read. A client's wish goes into requestedVolume
    // instead and fires OnVolume; clients see a new level once the program assigns Volume.
    double volume = 1.0;
    double requestedVolume = 1.0;
    // Each track the application sets gets an id of its own, so that a client's
    // SetPosition for the one before is told apart.
    unsigned trackNumber = 0;

    // Written just before OnSeek fires, in milliseconds from the start of the track, for the
    // handler to read.
    int seekPosition = 0;
    std::string openFileName;

    // The exported object, which answers the two interfaces' calls; the queued
    // events of calls go to it, so that they are dropped with it.
    std::unique_ptr<MediaObject> object;
    // QDBusConnection has no default constructor, so this begins as an unconnected one; start()
    // replaces it with the session bus.
    QDBusConnection connection{QString()};
    // Guards the signals and the clean-up in stop(): with it false, nothing is sent and there is
    // nothing to unregister.
    bool registered = false;

    // Names alone are kept. The values are read when the signal is built, so a property set three
    // times before that goes out once, with its last value.
    QStringList changed;   // Player properties changed since the last announcement
    // Set when markChanged has started a timer, so that further changes join that flush instead of
    // starting timers of their own.
    bool flushQueued = false;
    bool trackCounted = false;   // the track set since the last announcement has its id

    // ---- state -----------------------------------------------------------------

    bool takesInput() const
    {
        if (vcl::modalLoopRunning())
            return false;
        return !form || form->Enabled;
    }

    QString trackId() const
    {
        // With a name of "demo" and track number 3 this gives "/demo/track/3". The text is used as
        // a D-Bus object path, so the name may contain only ASCII letters, digits and underscores.
        if (trackFile.empty())
            return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
        return QStringLiteral("/%1/track/%2").arg(q(name.empty() ? "player" : name)).arg(trackNumber);
    }

    QVariantMap metadata() const
    {
        QVariantMap map;
        // Without a file the map stays empty, which tells clients that there is no current track,
        // whatever title or length is still stored.
        if (trackFile.empty())
            return map;
        const QFileInfo file(q(trackFile));
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
        // Widened before the multiplication: a track of 3600000 ms is 3600000000 microseconds,
        // more than a 32-bit int holds.
        map.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(trackLength) * 1000));
        // A track without a title shows its file name, extension included, so a client has
        // something to display. Artist and album are left out when empty.
        map.insert(QStringLiteral("xesam:title"), trackTitle.empty() ? file.fileName() : q(trackTitle));
        if (!trackArtist.empty())
            map.insert(QStringLiteral("xesam:artist"), QStringList {q(trackArtist)});
        if (!trackAlbum.empty())
            map.insert(QStringLiteral("xesam:album"), q(trackAlbum));
        // The path is made absolute and percent-encoded, so a space becomes %20 and the client
        // gets a complete URL that does not depend on the program's working directory.
        map.insert(QStringLiteral("xesam:url"),
                   QString::fromUtf8(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded()));
        return map;
    }

    QString statusText() const
    {
        switch (status) {
        case psPlaying: return QStringLiteral("Playing");
        case psPaused: return QStringLiteral("Paused");
        case psStopped: break;
        }
        return QStringLiteral("Stopped");
    }

    // Asks the program for the position each time instead of storing it, since it moves on while a
    // track plays. Without an OnGetPosition handler the answer is 0. The handler's result is
    // written into ms by reference, so it has to have run by the time dispatch returns.
    int position() const
    {
        int ms = 0;
        if (owner->OnGetPosition)
            vcl::dispatch([&] { ms = owner->OnGetPosition(); });
        return ms;
    }

    // Another file, or the same one with another length: a track of its own.
    void newTrack()
    {
        // Setting the file and then its length before the next flush is one new track: the first
        // assignment moves the number from 4 to 5 and sets trackCounted, the second leaves it at
        // 5. A length set while there is no file uses up no number.
        if (!trackFile.empty() && !trackCounted) {
            ++trackNumber;
            trackCounted = true;
        }
        // Also needed when the file was cleared: clients then receive the empty map and drop the
        // old track.
        markChanged("Metadata");
    }

    // The values of the properties that are announced on change. The last line answers CanSeek,
    // and would answer an unknown name as well, so callers pass only names they have checked; a
    // new announced property needs a branch here.
    QVariant playerValue(const QString& property) const
    {
        if (property == QLatin1String("PlaybackStatus"))
            return statusText();
        if (property == QLatin1String("Metadata"))
            return metadata();
        if (property == QLatin1String("CanPlay"))
            return canPlay;
        if (property == QLatin1String("CanPause"))
            return canPause;
        if (property == QLatin1String("Volume"))
            return volume;
        return canSeek;
    }

    // ---- announcing changes -----------------------------------------------------

    void markChanged(const char* property)
    {
        // Before start() there is no object to queue on, so the name is just remembered; the flush
        // made on activation takes it along.
        const QString name = QLatin1String(property);
        if (!changed.contains(name))
            changed << name;
        // Changes made outside a handler are announced from the message loop.
        if (!flushQueued && object) {
            // The object is the timer's context, so destroying it in stop() cancels the flush and
            // the captured pointer is not used afterwards.
            flushQueued = true;
            QTimer::singleShot(0, object.get(), [this] { flush(); });
        }
    }

    void flush()
    {
        // Both flags are reset before the early return. Even with nothing to announce, the next
        // change must be able to queue a flush, and the next track must get a new id.
        flushQueued = false;
        trackCounted = false;
        if (changed.isEmpty())
            return;
        QVariantMap values;
        for (const QString& property : std::as_const(changed))
            values.insert(property, playerValue(property));
        // Emptied even when the object is not registered, so that names do not pile up while there
        // is no bus to tell.
        changed.clear();
        if (!registered)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                         QLatin1String(kPropertiesInterface),
                                                         QStringLiteral("PropertiesChanged"));
        // The last argument lists properties whose value is withheld. It is empty because the new
        // values are sent along.
        signal << QLatin1String(kPlayerInterface) << values << QStringList();
        connection.send(signal);
    }

    void seeked()
    {
        if (!registered)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                         QLatin1String(kPlayerInterface),
                                                         QStringLiteral("Seeked"));
        // The position is asked for again after OnSeek has run, so clients hear where the program
        // really is, which may differ from where they wanted it.
        signal << qlonglong(position()) * 1000;
        connection.send(signal);
    }

    // Runs after every handler of the program while the service is on.
    void update()
    {
        // The handler gets its chance to assign the state properties first; the flush after it
        // then announces those changes at once, without waiting for the timer.
        vcl::fire(owner->OnUpdate, owner);
        flush();
    }

    // ---- calls --------------------------------------------------------------------

    QString busyError() const
    {
        return QStringLiteral("org.mpris.MediaPlayer2.%1.Error.NoInput").arg(q(name.empty() ? "player" : name));
    }

    // A call that asks the program to do something: refused while the window takes
    // no input, else answered now and carried out from the message loop. A box
    // that came up in between makes it change nothing after all. Returns the answer.
    QDBusMessage request(const QDBusMessage& call, TNotifyEvent TMediaControls::*event,
                         std::function<bool()> prepare = {}, std::function<void()> after = {})
    {
        // Checked here so that the client gets an error it can show. The same check runs again in
        // the queued part, where the answer has already gone out and the command can only be
        // dropped.
        if (!takesInput())
            return call.createErrorReply(busyError(), q(identity) + QStringLiteral(" is waiting for an answer in one "
                                                                                   "of its windows; nothing was changed"));
        // Queued so that the reply does not wait for the program's handler; a good reply therefore
        // means accepted, not done. With the object as context, a call still waiting when the
        // service stops is dropped.
        QMetaObject::invokeMethod(
            object.get(),
            [this, event, prepare = std::move(prepare), after = std::move(after)] {
                // prepare stores what the handler will read, and can still call the command off by
                // returning false. It runs after the input check, so a dropped command leaves
                // those fields untouched.
                if (!takesInput() || (prepare && !prepare()))
                    return;
                // The handler is looked up now, through the member pointer, so the one assigned at
                // this moment is the one that runs.
                vcl::fire(owner->*event, owner);
                if (after)
                    after();
            },
            Qt::QueuedConnection);
        return call.createReply();
    }

    // The target comes as a function because it is worked out when the command is carried out. Two
    // queued steps of +5 s from 10000 ms can thus end at 20000: the second starts from the
    // position the first one left behind.
    QDBusMessage seekTo(const QDBusMessage& call, std::function<std::int64_t()> targetMs)
    {
        // A track that cannot be sought is no error: the client gets an empty reply and nothing
        // happens.
        if (!canSeek)
            return call.createReply();
        return request(
            call, &TMediaControls::OnSeek,
            [this, targetMs = std::move(targetMs)] {
                // Tested again because the program may have changed to another track since the
                // call was answered.
                if (!canSeek)
                    return false;
                // Limited in 64 bits before it is narrowed: at 178000 ms of a 180000 ms track, a
                // step of +5 s gives 183000 and so 180000. clamp needs a lower bound not above the
                // upper one, so the track length must not be negative.
                seekPosition = static_cast<int>(std::clamp<std::int64_t>(targetMs(), 0, trackLength));
                return true;
            },
            [this] { seeked(); });
    }

    // Taken whatever else is up, and carried out from the message loop.
    void setVolume(double wanted)
    {
        // A NaN compares false with both bounds and would pass through clamp unchanged, so it is
        // dropped here.
        if (std::isnan(wanted))
            return;
        QMetaObject::invokeMethod(
            object.get(),
            [this, wanted] {
                // A request for 1.5 becomes 1.0 and one for -0.2 becomes 0.0. The volume field is
                // left alone; changing it is up to the OnVolume handler.
                requestedVolume = std::clamp(wanted, 0.0, 1.0);
                vcl::fire(owner->OnVolume, owner);
            },
            Qt::QueuedConnection);
    }

    // ---- the interfaces -------------------------------------------------------------

    QVariant property(const QString& interface, const QString& name) const;
    QDBusMessage getProperty(const QDBusMessage& call) const;
    QDBusMessage getAllProperties(const QDBusMessage& call) const;
    QDBusMessage setProperty(const QDBusMessage& call);
    QDBusMessage callRoot(const QDBusMessage& call);
    QDBusMessage callPlayer(const QDBusMessage& call);
    QDBusMessage openUri(const QDBusMessage& call);

    // ---- the bus ------------------------------------------------------------------

    void start();
    void stop();
    void askForName(const QString& wanted, bool firstChoice);
};

// Adds nothing of its own: MediaObject and the property helper below work on the base class, which
// can be named outside the component.
struct TMediaControls::Impl : MediaService {};

// ---- the two interfaces ------------------------------------------------------------

namespace {

const char* const kRootInterface = "org.mpris.MediaPlayer2";

// What the object tells of the two interfaces; Qt D-Bus adds the standard ones.
const char* const kRootIntrospection = ""
                "  <interface name=\"org.mpris.MediaPlayer2\">\n"
                "    <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    <method name=\"Raise\"/>\n"
                "    <method name=\"Quit\"/>\n"
                "    <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
                "    <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
                "  </interface>\n";

// This text only describes the interface. A method or property changed here needs the same change
// in callPlayer, in property() and in the name list below, or clients are told something the
// object does not do. Position is marked as not announced: clients ask for it, and the Seeked
// signal reports jumps.
const char* const kPlayerIntrospection = ""
                "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
                "    <method name=\"Next\"/>\n"
                "    <method name=\"Previous\"/>\n"
                "    <method name=\"Pause\"/>\n"
                "    <method name=\"PlayPause\"/>\n"
                "    <method name=\"Stop\"/>\n"
                "    <method name=\"Play\"/>\n"
                "    <method name=\"Seek\">\n"
                "      <arg direction=\"in\" type=\"x\" name=\"Offset\"/>\n"
                "    </method>\n"
                "    <method name=\"SetPosition\">\n"
                "      <arg direction=\"in\" type=\"o\" name=\"TrackId\"/>\n"
                "      <arg direction=\"in\" type=\"x\" name=\"Position\"/>\n"
                "    </method>\n"
                "    <method name=\"OpenUri\">\n"
                "      <arg direction=\"in\" type=\"s\" name=\"Uri\"/>\n"
                "    </method>\n"
                "    <signal name=\"Seeked\">\n"
                "      <arg name=\"Position\" type=\"x\"/>\n"
                "    </signal>\n"
                "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"Rate\" type=\"d\" access=\"readwrite\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"Volume\" type=\"d\" access=\"readwrite\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"Position\" type=\"x\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
                "    </property>\n"
                "    <property name=\"MinimumRate\" type=\"d\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"MaximumRate\" type=\"d\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanGoNext\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanPlay\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanPause\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanSeek\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>\n"
                "    </property>\n"
                "    <property name=\"CanControl\" type=\"b\" access=\"read\">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
                "    </property>\n"
                "  </interface>\n";

// The properties of each interface, in the order GetAll lists them.
const char* const kRootProperties[] = {"CanQuit",  "CanRaise", "HasTrackList", "Identity", "DesktopEntry",
                                       "SupportedUriSchemes", "SupportedMimeTypes"};
// GetAll looks up each name in these lists through property(), so each must have a value there; a
// name without one would put an invalid value into the reply.
const char* const kPlayerProperties[] = {"PlaybackStatus", "Rate",      "Metadata",      "Volume",
                                         "Position",       "MinimumRate", "MaximumRate", "CanGoNext",
                                         "CanGoPrevious",  "CanPlay",   "CanPause",      "CanSeek",
                                         "CanControl"};

} // namespace

QString MediaObject::introspect(const QString&) const
{
    return QLatin1String(kRootIntrospection) + QLatin1String(kPlayerIntrospection);
}

bool MediaObject::handleMessage(const QDBusMessage& call, const QDBusConnection& connection)
{
    if (call.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = call.interface();
    const QString member = call.member();
    const QString signature = call.signature();
    // A message made without arguments has the type InvalidMessage, which serves from here on as
    // the sign for a call nobody has taken.
    QDBusMessage reply;
    if (interface == QLatin1String(kPropertiesInterface)) {
        // The signature is part of the match, so the methods called here can rely on the number
        // and types of their arguments. A Get with other arguments is left to Qt D-Bus.
        if (member == QLatin1String("Get") && signature == QLatin1String("ss"))
            reply = m_service.getProperty(call);
        else if (member == QLatin1String("GetAll") && signature == QLatin1String("s"))
            reply = m_service.getAllProperties(call);
        else if (member == QLatin1String("Set") && signature == QLatin1String("ssv"))
            reply = m_service.setProperty(call);
    } else if (interface == QLatin1String(kRootInterface) || interface == QLatin1String(kPlayerInterface)) {
        // For the player's own two interfaces an unknown method is refused here, by name, instead
        // of being passed on.
        reply = interface == QLatin1String(kRootInterface) ? m_service.callRoot(call) : m_service.callPlayer(call);
        if (reply.type() == QDBusMessage::InvalidMessage)
            reply = call.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No method %1 in %2").arg(member, interface));
    } else if (interface.isEmpty()) {
        // D-Bus lets a caller leave out the interface. Both are then tried in turn; they share no
        // method name, so the order does not change the result.
        reply = m_service.callRoot(call);
        if (reply.type() == QDBusMessage::InvalidMessage)
            reply = m_service.callPlayer(call);
    }
    // Anything else is Qt D-Bus's to answer (introspection, unknown calls).
    if (reply.type() == QDBusMessage::InvalidMessage)
        return false;
    // A caller may mark its message as wanting no reply; the command is still carried out, but
    // nothing is sent back.
    if (call.isReplyRequired())
        connection.send(reply);
    return true;
}

// A property's value now; invalid for a name the interface does not have.
QVariant MediaService::property(const QString& interface, const QString& name) const
{
    if (interface == QLatin1String(kRootInterface)) {
        if (name == QLatin1String("CanQuit") || name == QLatin1String("CanRaise"))
            return true;
        if (name == QLatin1String("HasTrackList"))
            return false;
        if (name == QLatin1String("Identity"))
            return q(identity);
        if (name == QLatin1String("DesktopEntry"))
            return q(desktopEntry);
        if (name == QLatin1String("SupportedUriSchemes"))
            return QStringList {QStringLiteral("file")};
        if (name == QLatin1String("SupportedMimeTypes")) {
            QStringList types;
            for (const std::string& type : mimeTypes)
                types << q(type);
            return types;
        }
        return {};
    }
    if (interface != QLatin1String(kPlayerInterface))
        return {};
    // The program plays at one speed: every rate reads 1.0.
    if (name == QLatin1String("Rate") || name == QLatin1String("MinimumRate") || name == QLatin1String("MaximumRate"))
        return 1.0;
    // This read runs the program's OnGetPosition handler, unlike the other properties, which come
    // from stored fields or constants.
    if (name == QLatin1String("Position"))
        return qlonglong(position()) * 1000;
    // There is no track list to move through; Next and Previous are accordingly accepted in
    // callPlayer without firing an event.
    if (name == QLatin1String("CanGoNext") || name == QLatin1String("CanGoPrevious"))
        return false;
    if (name == QLatin1String("CanControl"))
        return true;
    // Lets only the names that playerValue really knows reach it, as its last line answers
    // whatever is left.
    for (const char* state : {"PlaybackStatus", "Metadata", "Volume", "CanPlay", "CanPause", "CanSeek"}) {
        if (name == QLatin1String(state))
            return playerValue(name);
    }
    return {};
}

QDBusMessage MediaService::getProperty(const QDBusMessage& call) const
{
    const QString interface = call.arguments().value(0).toString();
    const QString name = call.arguments().value(1).toString();
    QVariant value = property(interface, name);
    // Without an interface the name is looked for in both. An empty text is still a valid value,
    // so an unset DesktopEntry is answered as "" and not as an unknown property.
    if (!value.isValid() && interface.isEmpty()) {
        value = property(QLatin1String(kRootInterface), name);
        if (!value.isValid())
            value = property(QLatin1String(kPlayerInterface), name);
    }
    if (!value.isValid())
        return call.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No property %1 in %2").arg(name, interface));
    // Get is declared to return a variant, so the value is wrapped once more; sent bare, it would
    // have the wrong signature for the client.
    return call.createReply(QVariant::fromValue(QDBusVariant(value)));
}

QDBusMessage MediaService::getAllProperties(const QDBusMessage& call) const
{
    const QString interface = call.arguments().value(0).toString();
    QVariantMap values;
    const auto add = [&](const QString& of, const auto& names) {
        for (const char* name : names)
            values.insert(QLatin1String(name), property(of, QLatin1String(name)));
    };
    if (interface == QLatin1String(kRootInterface) || interface.isEmpty())
        add(QLatin1String(kRootInterface), kRootProperties);
    if (interface == QLatin1String(kPlayerInterface) || interface.isEmpty())
        add(QLatin1String(kPlayerInterface), kPlayerProperties);
    // Both name lists have entries, so an empty map means that the interface is neither of the
    // two.
    if (values.isEmpty())
        return call.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No interface %1 here").arg(interface));
    return call.createReply(QVariant::fromValue(values));
}

QDBusMessage MediaService::setProperty(const QDBusMessage& call)
{
    const QString interface = call.arguments().value(0).toString();
    const QString name = call.arguments().value(1).toString();
    const QVariant value = qvariant_cast<QDBusVariant>(call.arguments().value(2)).variant();
    const bool player = interface == QLatin1String(kPlayerInterface) || interface.isEmpty();
    const bool writable = player && (name == QLatin1String("Rate") || name == QLatin1String("Volume"));
    if (!writable) {
        // Tells a name that does not exist from one that may not be written: Identity set without
        // an interface is found among the root properties and reported as read-only.
        if (!property(interface, name).isValid() && !(interface.isEmpty() && property(QLatin1String(kRootInterface), name).isValid()))
            return call.createErrorReply(QDBusError::UnknownProperty,
                                         QStringLiteral("No property %1 in %2").arg(name, interface));
        return call.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(name));
    }
    // The type must match exactly and nothing is converted: an integer 1 sent for Volume is
    // refused, with a message that names both types.
    if (value.metaType() != QMetaType::fromType<double>())
        return call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("%1 is a double (d), not %2")
                                         .arg(name, QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()))));
    const double wanted = value.toDouble();
    if (name == QLatin1String("Volume")) {
        // The reply goes out before OnVolume runs, so a client that reads Volume back straight
        // away may still see the old level.
        setVolume(wanted);
        return call.createReply();
    }
    // A rate of 0 is a pause, as the desktop's rules have it; any other rate
    // changes nothing.
    if (wanted == 0.0 && canPause)
        return request(call, &TMediaControls::OnPause);
    // Reached for other rates, and for 0 when pausing is not possible. The client gets a normal
    // reply, and reading Rate still gives 1.0.
    return call.createReply();
}

QDBusMessage MediaService::callRoot(const QDBusMessage& call)
{
    const QString member = call.member();
    // The invalid message returned here tells handleMessage that the method is not one of these,
    // so it can try the player interface or refuse the call.
    if (member != QLatin1String("Raise") && member != QLatin1String("Quit"))
        return {};
    if (!call.signature().isEmpty())
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 takes no arguments").arg(member));
    // Goes through request(), so a program with a modal box open or its form disabled refuses to
    // quit, where Raise below is still carried out.
    if (member == QLatin1String("Quit"))
        return request(call, &TMediaControls::OnQuit);
    // Bringing the window back changes nothing that plays, so it is never refused.
    QMetaObject::invokeMethod(
        object.get(), [this] { vcl::fire(owner->OnRaise, owner); }, Qt::QueuedConnection);
    return call.createReply();
}

QDBusMessage MediaService::callPlayer(const QDBusMessage& call)
{
    const QString member = call.member();
    const QString signature = call.signature();
    const QList<QVariant> arguments = call.arguments();
    // The commands without arguments. A null event marks one that is answered but does nothing.
    const struct {
        const char* name;
        TNotifyEvent TMediaControls::*event;
    } transport[] = {
        {"Play", &TMediaControls::OnPlay},
        {"Pause", &TMediaControls::OnPause},
        {"PlayPause", &TMediaControls::OnPlayPause},
        {"Stop", &TMediaControls::OnStop},
        {"Next", nullptr},
        {"Previous", nullptr},
    };
    for (const auto& t : transport) {
        if (member != QLatin1String(t.name))
            continue;
        if (!signature.isEmpty())
            return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 takes no arguments").arg(member));
        return t.event ? request(call, t.event) : call.createReply();
    }
    const auto wrongArguments = [&](const char* expected) {
        return call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("%1 takes (%2), not (%3)").arg(member, QLatin1String(expected), signature));
    };
    if (member == QLatin1String("Seek")) {
        if (signature != QLatin1String("x"))
            return wrongArguments("x");
        const qlonglong offset = arguments.value(0).toLongLong();
        // Microseconds become milliseconds, and the division drops the rest towards zero: 1500
        // gives 1 and -1500 gives -1. The current position is added when the command runs.
        return seekTo(call, [this, offset] { return position() + offset / 1000; });
    }
    if (member == QLatin1String("SetPosition")) {
        if (signature != QLatin1String("ox"))
            return wrongArguments("ox");
        // The client names the track it means. If the program has moved on in the meantime, the
        // ids differ and the late request does not move the new track. Positions from 0 up to and
        // including the track's end are accepted.
        const QString track = arguments.value(0).value<QDBusObjectPath>().path();
        const qlonglong at = arguments.value(1).toLongLong();
        // A position for another track, or outside this one, is ignored.
        if (track != trackId() || at < 0 || at > qlonglong(trackLength) * 1000)
            return call.createReply();
        return seekTo(call, [at] { return at / 1000; });
    }
    if (member == QLatin1String("OpenUri")) {
        if (signature != QLatin1String("s"))
            return wrongArguments("s");
        return openUri(call);
    }
    return {};
}

QDBusMessage MediaService::openUri(const QDBusMessage& call)
{
    const QString uri = call.arguments().value(0).toString();
    // Only a file of this computer: a file URL without a remote host, naming a
    // file that is there.
    const QUrl url(uri, QUrl::StrictMode);
    const QString host = url.host();
    const bool local = url.isValid() && url.scheme() == QLatin1String("file")
                       && (host.isEmpty() || host == QLatin1String("localhost"));
    const QString path = local ? url.path(QUrl::FullyDecoded) : QString();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile())
        return call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("%1 plays only files of this computer, given as file:// URIs; "
                                                    "%2 is not one")
                                         .arg(q(identity), uri));
    const std::string file = path.toStdString();
    // The name is stored just before OnOpen fires, so a request dropped in between leaves the
    // previous OpenFileName in place.
    return request(call, &TMediaControls::OnOpen, [this, file] {
        openFileName = file;
        return true;
    });
}

// ---- the bus --------------------------------------------------------------------

void MediaService::start()
{
    // Made even when there turns out to be no bus: queued flushes need it as their context, and
    // they keep the list of changes from growing.
    object = std::make_unique<MediaObject>(*this);
    connection = QDBusConnection::sessionBus();
    // No session bus: the program goes on without the service, since the strip
    // works without desktop media controls and a missing bus is not the user's fault.
    if (!connection.isConnected())
        return;
    // Registered before the name is requested, so a client that reacts to the name appearing
    // already finds the object there.
    registered = connection.registerVirtualObject(QLatin1String(kObjectPath), object.get());
    if (!registered)
        return;
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.") + q(name);
    askForName(base, true);
}

void MediaService::askForName(const QString& wanted, bool firstChoice)
{
    // Asked without waiting: a bus that is slow to answer never holds the window.
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << wanted << kDoNotQueue;
    // The object is the watcher's parent and the receiver of its signal, so an answer that arrives
    // after stop() finds neither and cannot touch the service.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(request), object.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, object.get(),
                     [this, wanted, firstChoice](QDBusPendingCallWatcher* call) {
                         // The watcher is still emitting its signal here, so it is deleted from
                         // the event loop and not on the spot.
                         call->deleteLater();
                         // An error leaves busName empty and ends the attempt. Otherwise the
                         // result decides: a granted name is remembered for stop(), and a refused
                         // first choice is tried once more with the process id, for example
                         // "demo.instance4711". That second request passes false, so there is no
                         // third.
                         const QDBusPendingReply<unsigned> reply = *call;
                         if (reply.isError())
                             return;
                         if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner) {
                             busName = wanted.toStdString();
                             return;
                         }
                         // Another process has the name: this one is a further instance.
                         if (firstChoice)
                             askForName(wanted + QStringLiteral(".instance%1").arg(::getpid()), false);
                     });
}

void MediaService::stop()
{
    // Runs on deactivation and from the destructor, also when the service was never started; then
    // only the resets below have something to do.
    if (registered) {
        connection.unregisterObject(QLatin1String(kObjectPath));
        // The session bus connection is shared by the whole process and stays open, so the name
        // has to be given back explicitly or the bus would go on listing this player.
        if (!busName.empty()) {
            QDBusMessage release = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
            release << q(busName);
            connection.send(release);
        }
    }
    registered = false;
    busName.clear();
    changed.clear();
    // The timer that would have cleared this flag goes with the object. Left set, it would keep
    // markChanged from queueing a flush after the next start.
    flushQueued = false;
    // Drops the calls still queued, and any answer to the name request.
    object.reset();
}

// ---- the component -------------------------------------------------------------------

namespace {

// A state property: a change is noted for the desktop, an assignment of the same
// value is not a change. The field is reached through the component's Impl
// pointer when the property is used, since the properties are made before it.
template <class Ptr, class T, class Changed>
Property<T> announced(Ptr& m, T MediaService::*field, Changed onChange)
{
    return Property<T>([&m, field] { return static_cast<MediaService&>(*m).*field; },
                       [&m, field, onChange](const T& v) {
                           MediaService& service = *m;
                           // Without this test a handler that assigns the same state after each
                           // event would send a signal each time, and the same file set again
                           // would count as a new track.
                           if (service.*field == v)
                               return;
                           // Stored before the callback, because newTrack looks at the file just
                           // assigned to decide whether a number is due.
                           service.*field = v;
                           onChange(service);
                       });
}

} // namespace

TMediaControls::TMediaControls(TComponent* AOwner)
    : TComponent(AOwner),
      Name([this] { return m->name; }, [this](const std::string& v) { m->name = v; }),
      Identity([this] { return m->identity; }, [this](const std::string& v) { m->identity = v; }),
      DesktopEntry([this] { return m->desktopEntry; }, [this](const std::string& v) { m->desktopEntry = v; }),
      MimeTypes([this] { return m->mimeTypes; }, [this](const std::vector<std::string>& v) { m->mimeTypes = v; }),
      Form([this] { return m->form; }, [this](TForm* const& v) { m->form = v; }),
      Active([this] { return m->active; },
             [this](const bool& v) {
                 // Assigning true twice must not run start() again: it would replace the object
                 // while the old one is registered.
                 if (v == m->active)
                     return;
                 m->active = v;
                 if (v) {
                     m->start();
                     // Lets the program fill in its state straight away, so that the first
                     // announcement already carries it instead of waiting for some later handler.
                     m->update();
                 } else {
                     m->stop();
                 }
             }),
      BusName([this] { return m->busName; }),
      PlaybackStatus(announced(m, &Impl::status, [](MediaService& i) { i.markChanged("PlaybackStatus"); })),
      CanPlay(announced(m, &Impl::canPlay, [](MediaService& i) { i.markChanged("CanPlay"); })),
      CanPause(announced(m, &Impl::canPause, [](MediaService& i) { i.markChanged("CanPause"); })),
      CanSeek(announced(m, &Impl::canSeek, [](MediaService& i) { i.markChanged("CanSeek"); })),
      TrackFileName(announced(m, &Impl::trackFile, [](MediaService& i) { i.newTrack(); })),
      TrackLength(announced(m, &Impl::trackLength, [](MediaService& i) { i.newTrack(); })),
      TrackTitle(announced(m, &Impl::trackTitle, [](MediaService& i) { i.markChanged("Metadata"); })),
      TrackArtist(announced(m, &Impl::trackArtist, [](MediaService& i) { i.markChanged("Metadata"); })),
      TrackAlbum(announced(m, &Impl::trackAlbum, [](MediaService& i) { i.markChanged("Metadata"); })),
      Volume(announced(m, &Impl::volume, [](MediaService& i) { i.markChanged("Volume"); })),
      SeekPosition([this] { return m->seekPosition; }),
      OpenFileName([this] { return m->openFileName; }),
      RequestedVolume([this] { return m->requestedVolume; }),
      m(std::make_unique<Impl>())
{
    m->owner = this;
    // Registered under this component's address, which the destructor uses to remove it. The test
    // for Active keeps a switched-off component from firing OnUpdate.
    vcl::addHandlerWatcher(this, [this] {
        if (m->active)
            m->update();
    });
}

TMediaControls::~TMediaControls()
{
    // Removed first, so that no handler finishing during the teardown can start an update on a
    // half-destroyed component. stop() follows while the Impl still exists, since it needs the
    // connection and the bus name.
    vcl::removeHandlerWatcher(this);
    m->stop();
}

