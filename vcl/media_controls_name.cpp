// The object put on the session bus, and the bus name asked for: the program's
// own, or one for a further instance while another process has that.

#include "vcl/media_controls_impl.h"

#include "vcl/bus_check.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace {

// The bus's answers to RequestName, and the flag that makes it refuse instead of
// queueing us behind the owner.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;

} // namespace

void MediaService::start()
{
    object = std::make_unique<MediaObject>(*this);
    switch (vcl::sessionBusState()) {
    case vcl::SessionBusState::Absent:
        return;
    case vcl::SessionBusState::Late:
        // A bus that did not answer at start is not asked on this thread until
        // it has answered the check's own handshake.
        vcl::whenSessionBusAnswers(object.get(), [this] { connect(); });
        return;
    default:
        connect();
    }
}

void MediaService::connect()
{
    connection = QDBusConnection::sessionBus();
    // No session bus: the program goes on without the service, since the strip
    // works without desktop media controls and a missing bus is not the user's fault.
    if (!connection.isConnected())
        return;
    registered = connection.registerVirtualObject(QLatin1String(kObjectPath), object.get());
    if (!registered)
        return;
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.") + toQString(name);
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
    if (object)
        vcl::forgetSessionBusWait(object.get());
    if (registered) {
        connection.unregisterObject(QLatin1String(kObjectPath));
        if (!busName.empty()) {
            QDBusMessage release = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
            release << toQString(busName);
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
