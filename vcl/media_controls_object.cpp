// The exported object: the calls of the two interfaces and their properties,
// each answered at once, and what a call asks for carried out afterwards from
// the message loop.

#include "vcl/media_controls_impl.h"

#include "vcl/dispatch.h"
#include "vcl/drop_target.h"

#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The properties of each interface, in the order GetAll lists them.
const char* const kRootProperties[] = {"CanQuit",  "CanRaise", "HasTrackList", "Identity", "DesktopEntry",
                                       "SupportedUriSchemes", "SupportedMimeTypes"};
// Each name needs a matching branch in property(): getAllProperties inserts whatever that returns
// without checking it, so a name unknown there would put an invalid value into the reply.
const char* const kPlayerProperties[] = {"PlaybackStatus", "Rate",      "Metadata",      "Volume",
                                         "Position",       "MinimumRate", "MaximumRate", "CanGoNext",
                                         "CanGoPrevious",  "CanPlay",   "CanPause",      "CanSeek",
                                         "CanControl"};

// The two interfaces as the object tells them. The file is a whole introspection
// document, so that it reads and checks on its own; Qt D-Bus wants only the
// interfaces, and writes the node and the standard interfaces around them.
QString interfacesXml()
{
    QFile file(QStringLiteral(":/vcl/media_controls.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString xml = QString::fromUtf8(file.readAll());
    // The newline belongs to the marker: a file in which no closing tag is directly followed by a
    // line feed yields no match, and so an empty description.
    const QLatin1String end("</interface>\n");
    const qsizetype from = xml.indexOf(QLatin1String("  <interface "));
    // The last closing tag, not the first, so that the slice spans both interfaces and whatever
    // stands between them.
    const qsizetype to = xml.lastIndexOf(end);
    // A missing closing tag gives -1, which is below any valid start, so the second test covers
    // that case too.
    if (from < 0 || to < from)
        return {};
    // The length runs past the closing marker, which is 13 characters long: with from 100 and to
    // 500 it is 413, and the slice ends at 513.
    return xml.mid(from, to + end.size() - from);
}

} // namespace

QString MediaObject::introspect(const QString&) const
{
    // Read from the resource at the first introspection and kept for the life of the process; an
    // empty result is kept as well.
    static const QString xml = interfacesXml();
    return xml;
}

// Returns true when the call has been taken here, and false to hand it on to Qt D-Bus. Each branch
// leaves its answer in reply, so the sending and the decision are made in one place at the end.
bool MediaObject::handleMessage(const QDBusMessage& call, const QDBusConnection& connection)
{
    if (call.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = call.interface();
    const QString member = call.member();
    const QString signature = call.signature();
    // A default-constructed message has the type InvalidMessage. That serves throughout as the
    // mark for "not taken": callRoot and callPlayer return the same for a member they do not know.
    QDBusMessage reply;
    if (interface == QLatin1String(kPropertiesInterface)) {
        if (member == QLatin1String("Get") && signature == QLatin1String("ss"))
            reply = m_service.getProperty(call);
        else if (member == QLatin1String("GetAll") && signature == QLatin1String("s"))
            reply = m_service.getAllProperties(call);
        else if (member == QLatin1String("Set") && signature == QLatin1String("ssv"))
            reply = m_service.setProperty(call);
    } else if (interface == QLatin1String(kRootInterface) || interface == QLatin1String(kPlayerInterface)) {
        // With the interface named, an unknown member is certainly an error, so it is answered
        // here and does not fall through to the end.
        reply = interface == QLatin1String(kRootInterface) ? m_service.callRoot(call) : m_service.callPlayer(call);
        if (reply.type() == QDBusMessage::InvalidMessage)
            reply = call.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No method %1 in %2").arg(member, interface));
    } else if (interface.isEmpty()) {
        // D-Bus lets a caller leave the interface out. The two interfaces share no method name, so
        // the order of the two attempts does not change which one answers, and a name unknown to
        // both goes on to Qt D-Bus.
        reply = m_service.callRoot(call);
        if (reply.type() == QDBusMessage::InvalidMessage)
            reply = m_service.callPlayer(call);
    }
    // Anything else is Qt D-Bus's to answer (introspection, unknown calls).
    if (reply.type() == QDBusMessage::InvalidMessage)
        return false;
    // A caller may have asked for no reply. What it requested is queued by now all the same, and
    // the call still counts as taken.
    if (call.isReplyRequired())
        connection.send(reply);
    return true;
}

// ---- calls --------------------------------------------------------------------

QString MediaService::busyError() const
{
    // The name becomes one element of a dotted error name, which may not be empty, hence the
    // substitute. With the name "sonetta" the result is
    // org.mpris.MediaPlayer2.sonetta.Error.NoInput.
    return QStringLiteral("org.mpris.MediaPlayer2.%1.Error.NoInput").arg(toQString(name.empty() ? "player" : name));
}

QDBusMessage MediaService::request(const QDBusMessage& call, TNotifyEvent TMediaControls::*event,
                                   std::function<bool()> prepare, std::function<void()> after)
{
    if (!takesInput())
        return call.createErrorReply(busyError(),
                                     toQString(identity) + QStringLiteral(" is waiting for an answer in one "
                                                                          "of its windows; nothing was changed"));
    // prepare and after are moved into the queued function because they run only after this method
    // has returned. Whatever they capture must therefore be held by value or outlive the exported
    // object.
    QMetaObject::invokeMethod(
        object.get(),
        [this, event, prepare = std::move(prepare), after = std::move(after)] {
            // The order matters: prepare stores what the handler will read, such as seekPosition
            // or openFileName, so it must not run when the event is going to be dropped. Its
            // returning false drops the event as well, though the caller already has a success
            // reply.
            if (!takesInput() || (prepare && !prepare()))
                return;
            vcl::fire(owner->*event, owner);
            if (after)
                after();
        },
        Qt::QueuedConnection);
    return call.createReply();
}

// targetMs is a function, not a number, so that the target is worked out when the queued step
// runs. A relative seek then starts from the position at that moment, not from the one when the
// call came in.
QDBusMessage MediaService::seekTo(const QDBusMessage& call, std::function<std::int64_t()> targetMs)
{
    // Tested before request(), so a track that cannot be sought gives a plain success reply with
    // no effect, even while the window takes no input.
    if (!canSeek)
        return call.createReply();
    return request(
        call, &TMediaControls::OnSeek,
        [this, targetMs = std::move(targetMs)] {
            // Tested again because the application may have changed canSeek between the reply and
            // this step.
            if (!canSeek)
                return false;
            // Clamped in 64 bits before narrowing, so a huge offset cannot wrap around in int.
            // With a trackLength of 10000, a target of -2000 becomes 0 and 12000 becomes 10000.
            // std::clamp requires that trackLength is not negative.
            seekPosition = static_cast<int>(std::clamp<std::int64_t>(targetMs(), 0, trackLength));
            return true;
        },
        [this] { seeked(); });
}

void MediaService::setVolume(double wanted)
{
    // std::clamp would let a NaN through, since its comparisons are all false. It is dropped here
    // without an event, while the caller in setProperty still answers success.
    if (std::isnan(wanted))
        return;
    QMetaObject::invokeMethod(
        object.get(),
        [this, wanted] {
            // 1.5 becomes 1.0 and -0.2 becomes 0.0. Only the requested value is stored; the volume
            // field is left alone, and OnVolume is where the application acts on the request.
            requestedVolume = std::clamp(wanted, 0.0, 1.0);
            vcl::fire(owner->OnVolume, owner);
        },
        Qt::QueuedConnection);
}

// ---- the interfaces -------------------------------------------------------------

// A property's value now; invalid for a name the interface does not have.
QVariant MediaService::property(const QString& interface, const QString& name) const
{
    // Interface names are matched exactly. An empty one gives an invalid value, so callers that
    // accept a missing interface must try the real names themselves.
    if (interface == QLatin1String(kRootInterface)) {
        if (name == QLatin1String("CanQuit") || name == QLatin1String("CanRaise"))
            return true;
        if (name == QLatin1String("HasTrackList"))
            return false;
        if (name == QLatin1String("Identity"))
            return toQString(identity);
        if (name == QLatin1String("DesktopEntry"))
            return toQString(desktopEntry);
        // Keep in step with openUri, which takes nothing but files of this computer.
        if (name == QLatin1String("SupportedUriSchemes"))
            return QStringList {QStringLiteral("file")};
        if (name == QLatin1String("SupportedMimeTypes")) {
            QStringList types;
            for (const std::string& type : mimeTypes)
                types << toQString(type);
            return types;
        }
        return {};
    }
    if (interface != QLatin1String(kPlayerInterface))
        return {};
    // The program plays at one speed: every rate reads 1.0.
    if (name == QLatin1String("Rate") || name == QLatin1String("MinimumRate") || name == QLatin1String("MaximumRate"))
        return 1.0;
    // The component counts milliseconds, MPRIS microseconds. Widening comes before multiplying:
    // 3000000 ms, or 50 minutes, becomes 3000000000, which no longer fits a 32-bit int. The 64-bit
    // type also gives the value its D-Bus signature "x".
    if (name == QLatin1String("Position"))
        return qlonglong(position()) * 1000;
    if (name == QLatin1String("CanGoNext") || name == QLatin1String("CanGoPrevious"))
        return false;
    if (name == QLatin1String("CanControl"))
        return true;
    // A new state property must be added to this list as well as to kPlayerProperties; otherwise
    // it ends below as an unknown name.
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
    // Without an interface the name is looked up in both; they have no property name in common, so
    // at most one can match.
    if (!value.isValid() && interface.isEmpty()) {
        value = property(QLatin1String(kRootInterface), name);
        if (!value.isValid())
            value = property(QLatin1String(kPlayerInterface), name);
    }
    if (!value.isValid())
        return call.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No property %1 in %2").arg(name, interface));
    // Get is declared to return a variant, so the value is wrapped; unwrapped, the reply would
    // carry the bare type's signature.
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
    // Neither table is empty, so an empty map means that the interface matched neither name.
    if (values.isEmpty())
        return call.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No interface %1 here").arg(interface));
    return call.createReply(QVariant::fromValue(values));
}

QDBusMessage MediaService::setProperty(const QDBusMessage& call)
{
    const QString interface = call.arguments().value(0).toString();
    const QString name = call.arguments().value(1).toString();
    // The new value arrives wrapped in a D-Bus variant; unwrapping it gives the type the client
    // really sent, which the check below relies on.
    const QVariant value = qvariant_cast<QDBusVariant>(call.arguments().value(2)).variant();
    const bool player = interface == QLatin1String(kPlayerInterface) || interface.isEmpty();
    const bool writable = player && (name == QLatin1String("Rate") || name == QLatin1String("Volume"));
    if (!writable) {
        if (!property(interface, name).isValid() && !(interface.isEmpty() && property(QLatin1String(kRootInterface), name).isValid()))
            return call.createErrorReply(QDBusError::UnknownProperty,
                                         QStringLiteral("No property %1 in %2").arg(name, interface));
        return call.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(name));
    }
    if (value.metaType() != QMetaType::fromType<double>())
        return call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("%1 is a double (d), not %2")
                                         .arg(name, QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()))));
    const double wanted = value.toDouble();
    if (name == QLatin1String("Volume")) {
        // Does not pass through request(), so it is not refused while a box is up. The reply goes
        // out before OnVolume runs and says only that the request was received.
        setVolume(wanted);
        return call.createReply();
    }
    // A rate of 0 is a pause, as the desktop's rules have it; any other rate
    // changes nothing.
    if (wanted == 0.0 && canPause)
        return request(call, &TMediaControls::OnPause);
    // Also reached for a rate of 0 when canPause is false: success, with nothing changed.
    return call.createReply();
}

QDBusMessage MediaService::callRoot(const QDBusMessage& call)
{
    const QString member = call.member();
    // The empty message tells handleMessage to try the player interface, or to answer
    // UnknownMethod when this interface was named.
    if (member != QLatin1String("Raise") && member != QLatin1String("Quit"))
        return {};
    if (!call.signature().isEmpty())
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 takes no arguments").arg(member));
    // Unlike Raise, this goes through request() and so is refused while the window takes no input.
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
    // A null event marks a method that is accepted but does nothing, in line with CanGoNext and
    // CanGoPrevious reading false.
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
        // Next and Previous skip request(), so they get a success reply even while the window
        // takes no input.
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
        // The offset is in microseconds, and the division drops the fraction toward zero: -1500
        // becomes -1 ms. At position 60000 an offset of -90000000 gives -30000, which seekTo
        // raises to 0.
        return seekTo(call, [this, offset] { return position() + offset / 1000; });
    }
    if (member == QLatin1String("SetPosition")) {
        if (signature != QLatin1String("ox"))
            return wrongArguments("ox");
        const QString track = arguments.value(0).value<QDBusObjectPath>().path();
        const qlonglong at = arguments.value(1).toLongLong();
        // A position for another track, or outside this one, is ignored.
        if (track != trackId() || at < 0 || at > qlonglong(trackLength) * 1000)
            return call.createReply();
        // Already known to lie within the track; only the unit changes, so 12345678 becomes 12345
        // ms.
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
    // file that is there. Its path is taken as bytes, as a dropped file's is, so
    // a name that is not UTF-8 opens that file and never its look-alike.
    const std::optional<std::string> path = vcl::localFilePath(QUrl(uri, QUrl::StrictMode));
    // With an error_code, is_regular_file reports a missing or unreachable path as false instead
    // of throwing out of the D-Bus handler.
    std::error_code error;
    // The path is tested before it is dereferenced. A directory is refused too, while a symbolic
    // link to a regular file passes, since the check follows links.
    if (!path || !std::filesystem::is_regular_file(*path, error))
        return call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("%1 plays only files of this computer, given as file:// URIs; "
                                                    "%2 is not one")
                                         .arg(toQString(identity), uri));
    return request(call, &TMediaControls::OnOpen, [this, file = *path] {
        // Stored only just before OnOpen fires, so of two queued calls each handler run sees its
        // own file, and a call dropped in between leaves the earlier name in place.
        openFileName = file;
        return true;
    });
}
