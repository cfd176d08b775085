// The state the desktop reads, and its changes gathered into one announcement.

#include "vcl/media_controls_impl.h"

#include "vcl/dispatch.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"

#include <QByteArray>
#include <QDBusObjectPath>
#include <QTimer>

#include <filesystem>
#include <system_error>

// ---- state -----------------------------------------------------------------

bool MediaService::takesInput() const
{
    // A running modal loop refuses input whatever the form's state; without a form, input counts
    // as enabled.
    if (vcl::modalLoopRunning())
        return false;
    return !form || form->Enabled;
}

QString MediaService::trackId() const
{
    if (trackFile.empty())
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // With an empty name and trackNumber 3 this gives "/player/track/3". D-Bus allows only ASCII
    // letters, digits and underscores between the slashes, so name must keep to those.
    return QStringLiteral("/%1/track/%2").arg(toQString(name.empty() ? "player" : name)).arg(trackNumber);
}

namespace {

// What a URL's path carries as itself; every other byte is percent-encoded.
constexpr char kPathCharacters[] = "/!$&'()*+,;=:@";

} // namespace

QVariantMap MediaService::metadata() const
{
    QVariantMap map;
    if (trackFile.empty())
        return map;
    // The file's name is bytes; the title shows it as text, and the URL carries
    // the very bytes, percent-encoded, so a name that is not UTF-8 names that
    // file and not its look-alike.
    std::error_code error;
    // A file URL needs an absolute path. The error_code overload reports failure instead of
    // throwing, and the path is then used as it was given.
    std::filesystem::path file = std::filesystem::absolute(trackFile, error);
    if (error)
        file = trackFile;
    file = file.lexically_normal();
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    // Milliseconds become the microseconds MPRIS expects; widening first keeps the product in 64
    // bits, as 3,000,000 ms is already 3,000,000,000.
    map.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(trackLength) * 1000));
    map.insert(QStringLiteral("xesam:title"), trackTitle.empty() ? toQString(file.filename().native()) : toQString(trackTitle));
    if (!trackArtist.empty())
        map.insert(QStringLiteral("xesam:artist"), QStringList {toQString(trackArtist)});
    if (!trackAlbum.empty())
        map.insert(QStringLiteral("xesam:album"), toQString(trackAlbum));
    // A space becomes %20 and a percent sign %25, so the path decodes to the same bytes.
    map.insert(QStringLiteral("xesam:url"),
               QStringLiteral("file://")
                   + QString::fromLatin1(QByteArray::fromStdString(file.native()).toPercentEncoding(kPathCharacters)));
    return map;
}

QString MediaService::statusText() const
{
    switch (status) {
    case psPlaying: return QStringLiteral("Playing");
    case psPaused: return QStringLiteral("Paused");
    case psStopped: break;
    }
    return QStringLiteral("Stopped");
}

int MediaService::position() const
{
    int ms = 0;
    // Without a handler the position stays 0.
    if (owner->OnGetPosition)
        vcl::dispatch([&] { ms = owner->OnGetPosition(); });
    return ms;
}

void MediaService::newTrack()
{
    // The number rises at most once between flushes: two calls before one flush take it from 4 to
    // 5, not 6. An empty file leaves it alone but still announces Metadata.
    if (!trackFile.empty() && !trackCounted) {
        ++trackNumber;
        trackCounted = true;
    }
    markChanged("Metadata");
}

QVariant MediaService::playerValue(const QString& property) const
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
    // Every name not matched above ends here, so a further property needs its own branch.
    return canSeek;
}

// ---- announcing changes -----------------------------------------------------

void MediaService::markChanged(const char* property)
{
    const QString name = QLatin1String(property);
    if (!changed.contains(name))
        changed << name;
    // Changes made outside a handler are announced from the message loop.
    if (!flushQueued && object) {
        flushQueued = true;
        // The object is the timer's context: if it is destroyed first, the call is dropped.
        QTimer::singleShot(0, object.get(), [this] { flush(); });
    }
}

void MediaService::flush()
{
    // Both flags are reset before the early return, so even an empty flush lets the next change
    // queue a timer and the next track take a new number.
    flushQueued = false;
    trackCounted = false;
    if (changed.isEmpty())
        return;
    // Values are read now, not when marked, so several changes to one property go out as its
    // latest value.
    QVariantMap values;
    for (const QString& property : std::as_const(changed))
        values.insert(property, playerValue(property));
    // Cleared even when unregistered: such changes are dropped, not sent later.
    changed.clear();
    if (!registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                     QLatin1String(kPropertiesInterface),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; none are, since each value
    // is sent.
    signal << QLatin1String(kPlayerInterface) << values << QStringList();
    connection.send(signal);
}

void MediaService::seeked()
{
    if (!registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                     QLatin1String(kPlayerInterface),
                                                     QStringLiteral("Seeked"));
    signal << qlonglong(position()) * 1000;
    connection.send(signal);
}

void MediaService::update()
{
    // The handler runs first so that what it marks goes out in this flush; a timer it queued then
    // finds nothing left to send.
    vcl::fire(owner->OnUpdate, owner);
    flush();
}
