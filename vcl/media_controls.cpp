#include "vcl/media_controls.h"

#include "vcl/dispatch.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace {

const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// The bus's answers to RequestName, and the flag that makes it refuse instead of
// queueing us behind the owner.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// The exported object. Qt D-Bus hands the call being answered to the object,
// not to the interface's adaptor, so the adaptors answer with errors through it.
class MediaObject : public QObject, public QDBusContext {
    Q_OBJECT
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
    // Each track the application sets gets an id of its own, so that a client's
    // SetPosition for the one before is told apart.
    unsigned trackNumber = 0;

    int seekPosition = 0;
    std::string openFileName;

    // The exported object, parent of the two interfaces' adaptors; the queued
    // events of calls go to it, so that they are dropped with it.
    std::unique_ptr<MediaObject> object;
    QDBusConnection connection{QString()};
    bool registered = false;

    QStringList changed;   // Player properties changed since the last announcement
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
        if (trackFile.empty())
            return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
        return QStringLiteral("/%1/track/%2").arg(q(name.empty() ? "player" : name)).arg(trackNumber);
    }

    QVariantMap metadata() const
    {
        QVariantMap map;
        if (trackFile.empty())
            return map;
        const QFileInfo file(q(trackFile));
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
        map.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(trackLength) * 1000));
        map.insert(QStringLiteral("xesam:title"), file.fileName());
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
        if (!trackFile.empty() && !trackCounted) {
            ++trackNumber;
            trackCounted = true;
        }
        markChanged("Metadata");
    }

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
        return canSeek;
    }

    // ---- announcing changes -----------------------------------------------------

    void markChanged(const char* property)
    {
        const QString name = QLatin1String(property);
        if (!changed.contains(name))
            changed << name;
        // Changes made outside a handler are announced from the message loop.
        if (!flushQueued && object) {
            flushQueued = true;
            QTimer::singleShot(0, object.get(), [this] { flush(); });
        }
    }

    void flush()
    {
        flushQueued = false;
        trackCounted = false;
        if (changed.isEmpty())
            return;
        QVariantMap values;
        for (const QString& property : std::as_const(changed))
            values.insert(property, playerValue(property));
        changed.clear();
        if (!registered)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                         QLatin1String(kPropertiesInterface),
                                                         QStringLiteral("PropertiesChanged"));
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
        signal << qlonglong(position()) * 1000;
        connection.send(signal);
    }

    // Runs after every handler of the program while the service is on.
    void update()
    {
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
    // that came up in between makes it change nothing after all.
    void request(QDBusContext& call, TNotifyEvent TMediaControls::*event, std::function<bool()> prepare = {},
                 std::function<void()> after = {})
    {
        if (!takesInput()) {
            call.sendErrorReply(busyError(),
                                q(identity) + QStringLiteral(" is waiting for an answer in one of its windows; "
                                                             "nothing was changed"));
            return;
        }
        QMetaObject::invokeMethod(
            object.get(),
            [this, event, prepare = std::move(prepare), after = std::move(after)] {
                if (!takesInput() || (prepare && !prepare()))
                    return;
                vcl::fire(owner->*event, owner);
                if (after)
                    after();
            },
            Qt::QueuedConnection);
    }

    void seekTo(QDBusContext& call, std::function<std::int64_t()> targetMs)
    {
        if (!canSeek)
            return;
        request(
            call, &TMediaControls::OnSeek,
            [this, targetMs = std::move(targetMs)] {
                if (!canSeek)
                    return false;
                seekPosition = static_cast<int>(std::clamp<std::int64_t>(targetMs(), 0, trackLength));
                return true;
            },
            [this] { seeked(); });
    }

    // ---- the bus ------------------------------------------------------------------

    void start();
    void stop();
    void askForName(const QString& wanted, bool firstChoice);
};

struct TMediaControls::Impl : MediaService {};

// ---- the two interfaces ------------------------------------------------------------

class MediaRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_CLASSINFO("D-Bus Introspection", ""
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
                "  </interface>\n")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    MediaRootAdaptor(QObject* parent, MediaService& controls)
        : QDBusAbstractAdaptor(parent), m_controls(controls)
    {
    }

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return q(m_controls.identity); }
    QString desktopEntry() const { return q(m_controls.desktopEntry); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const
    {
        QStringList types;
        for (const std::string& type : m_controls.mimeTypes)
            types << q(type);
        return types;
    }

public Q_SLOTS:
    // Bringing the window back changes nothing that plays, so it is never refused.
    void Raise()
    {
        QMetaObject::invokeMethod(
            m_controls.object.get(), [this] { vcl::fire(m_controls.owner->OnRaise, m_controls.owner); },
            Qt::QueuedConnection);
    }
    void Quit() { m_controls.request(*m_controls.object, &TMediaControls::OnQuit); }

private:
    MediaService& m_controls;
};

class MediaPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_CLASSINFO("D-Bus Introspection", ""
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
                "  </interface>\n")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MediaPlayerAdaptor(QObject* parent, MediaService& controls)
        : QDBusAbstractAdaptor(parent), m_controls(controls)
    {
    }

    QString playbackStatus() const { return m_controls.statusText(); }
    QVariantMap metadata() const { return m_controls.metadata(); }
    qlonglong position() const { return qlonglong(m_controls.position()) * 1000; }
    bool canPlay() const { return m_controls.canPlay; }
    bool canPause() const { return m_controls.canPause; }
    bool canSeek() const { return m_controls.canSeek; }
    bool no() const { return false; }
    bool yes() const { return true; }
    // The program plays at one speed and its own volume: there is nothing to
    // change, and a client that sets either keeps reading 1.0.
    double rate() const { return 1.0; }
    void setRate(double) {}
    double volume() const { return 1.0; }
    void setVolume(double) {}

public Q_SLOTS:
    void Next() {}
    void Previous() {}
    void Play() { m_controls.request(*m_controls.object, &TMediaControls::OnPlay); }
    void Pause() { m_controls.request(*m_controls.object, &TMediaControls::OnPause); }
    void PlayPause() { m_controls.request(*m_controls.object, &TMediaControls::OnPlayPause); }
    void Stop() { m_controls.request(*m_controls.object, &TMediaControls::OnStop); }
    void Seek(qlonglong offset)
    {
        m_controls.seekTo(*m_controls.object, [this, offset] { return m_controls.position() + offset / 1000; });
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong at)
    {
        // A position for another track, or outside this one, is ignored.
        if (track.path() != m_controls.trackId() || at < 0 || at > qlonglong(m_controls.trackLength) * 1000)
            return;
        m_controls.seekTo(*m_controls.object, [at] { return at / 1000; });
    }
    void OpenUri(const QString& uri)
    {
        // Only a file of this computer: a file URL without a remote host, naming a
        // file that is there.
        const QUrl url(uri, QUrl::StrictMode);
        const QString host = url.host();
        const bool local = url.isValid() && url.scheme() == QLatin1String("file")
                           && (host.isEmpty() || host == QLatin1String("localhost"));
        const QString path = local ? url.path(QUrl::FullyDecoded) : QString();
        if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile()) {
            m_controls.object->sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("%1 plays only files of this computer, given as file:// URIs; "
                                          "%2 is not one")
                               .arg(q(m_controls.identity), uri));
            return;
        }
        const std::string file = path.toStdString();
        m_controls.request(*m_controls.object, &TMediaControls::OnOpen, [this, file] {
            m_controls.openFileName = file;
            return true;
        });
    }

private:
    MediaService& m_controls;
};

// ---- the bus --------------------------------------------------------------------

void MediaService::start()
{
    object = std::make_unique<MediaObject>();
    new MediaRootAdaptor(object.get(), *this);
    new MediaPlayerAdaptor(object.get(), *this);
    connection = QDBusConnection::sessionBus();
    // No session bus: the program goes on without the service, as it always has.
    if (!connection.isConnected())
        return;
    registered = connection.registerObject(QLatin1String(kObjectPath), object.get(),
                                           QDBusConnection::ExportAdaptors);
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
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(request), object.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, object.get(),
                     [this, wanted, firstChoice](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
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
    if (registered) {
        connection.unregisterObject(QLatin1String(kObjectPath));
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
                           if (service.*field == v)
                               return;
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
                 if (v == m->active)
                     return;
                 m->active = v;
                 if (v) {
                     m->start();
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
      SeekPosition([this] { return m->seekPosition; }),
      OpenFileName([this] { return m->openFileName; }),
      m(std::make_unique<Impl>())
{
    m->owner = this;
    vcl::addHandlerWatcher(this, [this] {
        if (m->active)
            m->update();
    });
}

TMediaControls::~TMediaControls()
{
    vcl::removeHandlerWatcher(this);
    m->stop();
}

#include "media_controls.moc"
