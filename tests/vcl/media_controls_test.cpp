// TMediaControls on a private session bus: the names it takes, its properties'
// values and D-Bus types against its own introspection, PropertiesChanged on each
// change of state, and the calls: answered before they are carried out, carried
// out from the message loop, refused while the window takes no input.

#include "vcl/media_controls.h"

#include "support/private_home.h"
#include "support/session_bus.h"
#include "vcl/bit_btn.h"
#include "vcl/dispatch.h"
#include "vcl/form.h"
#include "vcl/timer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::SessionBus;

// The names are spelt out here rather than taken from the control, so a change in what it puts on
// the bus shows up as a failure. kName and kNoInput end in "tests" because the fixture sets Name
// to that; a change there has to be made here too.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.tests");
const QString kNoInput = QStringLiteral("org.mpris.MediaPlayer2.tests.Error.NoInput");

// Handles events until `done`, or false after the timeout.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s)
{
    // The condition is tested before the clock, so one that already holds succeeds without any
    // event being handled, and one that comes true in the last round still counts. The timeout is
    // checked only between rounds, so a handler that blocks inside processEvents can make the wait
    // longer than asked.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so without this pause the loop
        // would spin at full load until the reply or signal arrives.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Handles events for a while: for checking that something does not happen.
void settle(std::chrono::milliseconds span = 300ms)
{
    // The condition is never met, so waitFor handles events for the whole span and its false
    // result means nothing here.
    waitFor([] { return false; }, span);
}

// The D-Bus signature of a value as a client receives it.
QString signatureOf(const QVariant& value)
{
    // QtDBus hands over simple types already converted, so a double's signature comes from its
    // meta type as "d". A container such as a{sv} arrives still packed in a QDBusArgument, and
    // only that object knows its signature.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// The introspection as a client's parser reads it: how many nodes and how often
// each interface is told, and what each property is declared as ("type access"
// under "interface.name").
struct Introspected {
    QString error;
    // Counts each node element, nested ones included, so a child node or a second description
    // inside the first makes it more than 1.
    int nodes = 0;
    // A count and not a set: the properties map below overwrites a repeated entry, so an interface
    // that is described twice shows only here.
    QMap<QString, int> interfaces;
    // For example, "org.mpris.MediaPlayer2.Player.Rate" maps to "d readwrite".
    QMap<QString, QString> properties;
};

// Reads the text in one pass and keeps what it found before an error, so the caller has to check
// `error` before it relies on the counts. Malformed XML also ends the loop, because the reader
// reports atEnd once it has failed.
Introspected parseIntrospection(const QString& xml)
{
    Introspected parsed;
    QXmlStreamReader reader(xml);
    QString interface;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("node")) {
            ++parsed.nodes;
        } else if (reader.name() == QLatin1String("interface")) {
            // Property elements do not name their interface, so the last one opened is remembered
            // and put in front of each property that follows it.
            interface = attributes.value("name").toString();
            ++parsed.interfaces[interface];
        } else if (reader.name() == QLatin1String("property")) {
            parsed.properties[interface + '.' + attributes.value("name").toString()] =
                attributes.value("type").toString() + ' ' + attributes.value("access").toString();
        }
    }
    if (reader.hasError())
        parsed.error = reader.errorString();
    return parsed;
}

QVariantMap mapOf(const QVariant& value)
{
    // A map nested in a variant or in a reply is still packed and has to be cast, while one
    // delivered to a slot is a QVariantMap already. Anything that is no map, an absent entry
    // included, gives an empty map, so callers can pass the result of value() unchecked.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// What a client hears from the service.
class Recorder : public QObject {
    Q_OBJECT
public:
    // One PropertiesChanged signal, kept whole, so that a test can tell one signal with two values
    // from two signals with one value each.
    struct Change {
        QString interface;
        QVariantMap values;
    };
    std::vector<Change> changes;
    std::vector<qlonglong> seeks;

public Q_SLOTS:
    // The third argument, the names of properties invalidated without a value, is dropped: a
    // signal that carried only those would be recorded with an empty map. SetUp connects by the
    // text of this signature, so a change here compiles but breaks the connection unless the SLOT
    // text changes with it.
    void propertiesChanged(const QString& interface, const QVariantMap& values, const QStringList&)
    {
        changes.push_back({interface, values});
    }
    // Positions are kept as they come over the bus, in microseconds.
    void seeked(qlonglong position) { seeks.push_back(position); }
};

// One bus serves the whole suite, while each test gets its own client connection and its own
// control. Client and service live in this one process and thread, so an answer needs the event
// loop to run: tests wait with waitFor, settle or call, not with a plain sleep. Names taken on the
// bus outlast a test unless they are released, which is why TearDown destroys the control.
class MediaControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new SessionBus;
        // The error is only stored here and asserted in SetUp, so that each test fails with the
        // reason instead of running against a bus that did not start.
        busError = bus->start();
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(busError, "");
        static int count = 0;
        // connectToBus gives back the existing connection when a name is used again, so the
        // counter makes each test's name new: "client1", then "client2".
        clientName = QStringLiteral("client%1").arg(++count);
        client = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), clientName);
        ASSERT_TRUE(client.isConnected());
        // The empty service name matches any sender, so signals are heard whichever bus name the
        // control ends up with. The connection is made before the control exists, so not even its
        // first announcement can be missed.
        client.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &recorder,
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        client.connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"), &recorder, SLOT(seeked(qlonglong)));

        // The control has no owner, so the unique_ptr alone destroys it. It is set up completely
        // but left inactive; a test calls activate() when it wants the name on the bus.
        controls = std::make_unique<TMediaControls>(nullptr);
        controls->Name = "tests";
        controls->Identity = "Tests";
        controls->DesktopEntry = "tests";
        controls->MimeTypes = {"audio/wav", "audio/x-wav"};
        // Reads the fixture's `position`, in milliseconds, at the moment of the call, so a test
        // moves the playback position just by assigning that field.
        controls->OnGetPosition = [this] { return position; };
    }

    void TearDown() override
    {
        // The control goes first, while the client and the members its handler reads are still
        // there. The next test expects the same bus name to be free.
        controls.reset();
        // This only drops the name from Qt's list of connections; the connection itself closes
        // when the last QDBusConnection that refers to it, the `client` member, is gone.
        QDBusConnection::disconnectFromBus(clientName);
    }

    // Asks the bus itself and not the control, so the answer does not depend on what the control
    // believes about its name.
    bool owned(const QString& name) { return client.interface()->isServiceRegistered(name).value(); }

    // The name is not taken by the time the assignment to Active returns, so BusName is waited for
    // before the bus is asked. A test that expects another name passes it in. A failed ASSERT
    // leaves only this helper; the test that called it goes on.
    void activate(const QString& name = kName)
    {
        controls->Active = true;
        ASSERT_TRUE(waitFor([&] { return controls->BusName.get() == name.toStdString(); }))
            << "the service took " << controls->BusName.get();
        ASSERT_TRUE(owned(name));
    }

    // Sends to kName, so it reaches the control only while that holds its first-choice name.
    // BlockWithGui keeps handling events during the wait, without which the service in this same
    // thread could not answer. It also means that handlers and timers may run before call()
    // returns. After 5000 ms without an answer, the result is an error message.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, interface, method);
        message.setArguments(arguments);
        return client.call(message, QDBus::BlockWithGui, 5000);
    }

    // Get wraps its value in a variant, which is taken off here so that tests compare the value
    // itself. A failed read is reported but does not end the test; the invalid QVariant that comes
    // back then also fails the comparison it is used in.
    QVariant get(const QString& interface, const QString& property)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, property});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "Get " << property.toStdString() << ": " << reply.errorMessage().toStdString();
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // A failed call is reported and gives an empty map, in which the single values looked up
    // afterwards are invalid.
    QVariantMap getAll(const QString& interface)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {interface});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().isEmpty() ? QVariantMap() : mapOf(reply.arguments().first());
    }

    // A file that is there, named as a client would name it.
    std::string makeFile(const std::string& name)
    {
        // The name is used as raw bytes, which the test of undecodable file names relies on. The
        // stream is a temporary, so the file is written and closed before the path is returned.
        const std::string path = (testing_support::privateHome() / name).string();
        std::ofstream(path) << "RIFF";
        return path;
    }

    static SessionBus* bus;
    static std::string busError;
    QString clientName;
    // QDBusConnection has no default constructor, so this stands as an unconnected one until SetUp
    // replaces it.
    QDBusConnection client{QString()};
    // Declared before `controls`, so it is destroyed after it and can still take a signal while
    // the control goes away.
    Recorder recorder;
    std::unique_ptr<TMediaControls> controls;
    int position = 0;
};

SessionBus* MediaControlsTest::bus = nullptr;
std::string MediaControlsTest::busError;

TEST_F(MediaControlsTest, TakesItsNameOnlyWhileActiveAndTellsWhatItIs)
{
    // The absence of a name proves something only after the control had time to take it, so events
    // are handled first.
    settle(100ms);
    EXPECT_FALSE(owned(kName)) << "the name before Active";
    activate();

    const QVariantMap root = getAll(kRoot);
    EXPECT_EQ(root.value("Identity"), QVariant(QStringLiteral("Tests")));
    EXPECT_EQ(root.value("DesktopEntry"), QVariant(QStringLiteral("tests")));
    EXPECT_EQ(root.value("CanQuit"), QVariant(true));
    EXPECT_EQ(root.value("CanRaise"), QVariant(true));
    EXPECT_EQ(root.value("HasTrackList"), QVariant(false));
    EXPECT_EQ(root.value("SupportedUriSchemes").toStringList(), QStringList{"file"});
    EXPECT_EQ(root.value("SupportedMimeTypes").toStringList(), (QStringList{"audio/wav", "audio/x-wav"}));

    // Nothing set yet: nothing to play.
    const QVariantMap player = getAll(kPlayer);
    EXPECT_EQ(player.value("PlaybackStatus"), QVariant(QStringLiteral("Stopped")));
    EXPECT_TRUE(mapOf(player.value("Metadata")).isEmpty());
    for (const char* name : {"Rate", "MinimumRate", "MaximumRate", "Volume"})
        EXPECT_EQ(player.value(name), QVariant(1.0)) << name;
    for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
        EXPECT_EQ(player.value(name), QVariant(false)) << name;
    EXPECT_EQ(player.value("CanControl"), QVariant(true));
    EXPECT_EQ(player.value("Position"), QVariant(qlonglong(0)));

    // Position comes from the application whenever it is read, in microseconds.
    position = 1234;
    // 1234 ms are read as 1234000 µs. No property of the control was touched in between, so the
    // value can only come from OnGetPosition.
    EXPECT_EQ(get(kPlayer, "Position"), QVariant(qlonglong(1234000)));
    // A client's Volume is the application's to take (OnVolume); until it sets
    // Volume, the desktop reads what it had.
    call(kProperties, "Set", {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(0.5))});
    // The answer to Set may come before the request is carried out. Without this wait, the old
    // volume could be read merely because nothing had happened yet.
    settle(100ms);
    EXPECT_EQ(get(kPlayer, "Volume"), QVariant(1.0));

    controls->Active = false;
    EXPECT_TRUE(waitFor([&] { return !owned(kName); })) << "the name after Active was switched off";
}

TEST_F(MediaControlsTest, IntrospectionIsTheStandardsAndEveryPropertyReadsWithItsType)
{
    activate();
    // A track is needed for Metadata to have entries; their types are checked at the end of this
    // test.
    controls->TrackFileName = "/music/a.wav";
    controls->TrackLength = 1500;

    const QDBusMessage reply = call("org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().value(0).toString();

    // Every property the standard names for the two interfaces, with its type and access.
    const struct {
        const char* interface;
        const char* name;
        const char* type;
        const char* access;
    } properties[] = {
        {"org.mpris.MediaPlayer2", "CanQuit", "b", "read"},
        {"org.mpris.MediaPlayer2", "CanRaise", "b", "read"},
        {"org.mpris.MediaPlayer2", "HasTrackList", "b", "read"},
        {"org.mpris.MediaPlayer2", "Identity", "s", "read"},
        {"org.mpris.MediaPlayer2", "DesktopEntry", "s", "read"},
        {"org.mpris.MediaPlayer2", "SupportedUriSchemes", "as", "read"},
        {"org.mpris.MediaPlayer2", "SupportedMimeTypes", "as", "read"},
        {"org.mpris.MediaPlayer2.Player", "PlaybackStatus", "s", "read"},
        {"org.mpris.MediaPlayer2.Player", "Rate", "d", "readwrite"},
        {"org.mpris.MediaPlayer2.Player", "Metadata", "a{sv}", "read"},
        {"org.mpris.MediaPlayer2.Player", "Volume", "d", "readwrite"},
        {"org.mpris.MediaPlayer2.Player", "Position", "x", "read"},
        {"org.mpris.MediaPlayer2.Player", "MinimumRate", "d", "read"},
        {"org.mpris.MediaPlayer2.Player", "MaximumRate", "d", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanGoNext", "b", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanGoPrevious", "b", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanPlay", "b", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanPause", "b", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanSeek", "b", "read"},
        {"org.mpris.MediaPlayer2.Player", "CanControl", "b", "read"},
    };
    // A client reads it whole with an XML parser: one node, each interface once.
    const Introspected parsed = parseIntrospection(xml);
    EXPECT_TRUE(parsed.error.isEmpty()) << "the introspection does not parse: " << parsed.error.toStdString();
    EXPECT_EQ(parsed.nodes, 1);
    EXPECT_EQ(parsed.interfaces.value(kRoot), 1);
    EXPECT_EQ(parsed.interfaces.value(kPlayer), 1);
    for (const auto& p : properties) {
        // Each property is checked three ways: as an XML parser sees it, as literal text, and by
        // the type of the value that is really sent. The first ties it to its interface, and the
        // last catches a declaration that does not match what Get returns.
        EXPECT_EQ(parsed.properties.value(QStringLiteral("%1.%2").arg(p.interface, p.name)).toStdString(),
                  std::string(p.type) + ' ' + p.access)
            << p.interface << "." << p.name << " in the parsed introspection";
        // This text search fixes the order of the attributes, which the parsed form leaves open.
        const QString declared = QStringLiteral("<property name=\"%1\" type=\"%2\" access=\"%3\"")
                                     .arg(p.name, p.type, p.access);
        EXPECT_TRUE(xml.contains(declared)) << p.interface << "." << p.name << " is not declared as " << p.type;
        EXPECT_EQ(signatureOf(get(p.interface, p.name)).toStdString(), p.type) << p.interface << "." << p.name;
    }
    // The methods with arguments, and the signals a client listens for.
    for (const char* fragment :
         {"<method name=\"Seek\">\n      <arg direction=\"in\" type=\"x\" name=\"Offset\"/>",
          "<method name=\"SetPosition\">\n      <arg direction=\"in\" type=\"o\" name=\"TrackId\"/>\n"
          "      <arg direction=\"in\" type=\"x\" name=\"Position\"/>",
          "<method name=\"OpenUri\">\n      <arg direction=\"in\" type=\"s\" name=\"Uri\"/>",
          "<signal name=\"Seeked\">\n      <arg name=\"Position\" type=\"x\"/>",
          "<method name=\"Raise\"/>", "<method name=\"Quit\"/>", "<method name=\"PlayPause\"/>",
          "<signal name=\"PropertiesChanged\">"})
        EXPECT_TRUE(xml.contains(QString::fromLatin1(fragment))) << "not introspected: " << fragment;

    // The track's entries, with their types.
    const QVariantMap metadata = mapOf(get(kPlayer, "Metadata"));
    // The track id has to be an object path: sent as a plain string it would look the same in a
    // log but have the signature "s".
    EXPECT_EQ(signatureOf(metadata.value("mpris:trackid")), "o");
    EXPECT_EQ(signatureOf(metadata.value("mpris:length")), "x");
    EXPECT_EQ(metadata.value("mpris:length"), QVariant(qlonglong(1500000)));
    // No title was set, so the last part of the file name stands in for it; 1500 ms above became
    // 1500000 µs.
    EXPECT_EQ(metadata.value("xesam:title"), QVariant(QStringLiteral("a.wav")));
    EXPECT_EQ(metadata.value("xesam:url"), QVariant(QStringLiteral("file:///music/a.wav")));
}

TEST_F(MediaControlsTest, EachChangeMadeByAHandlerIsAnnouncedOnceWithItsNewValues)
{
    // Stands for the program's own state. The steps change only this, and OnUpdate carries it over
    // to the control, so an announcement shows that OnUpdate ran after the step's handler.
    struct State {
        TPlaybackStatus status = psStopped;
        std::string file;
        int length = 0;
    } state;
    // Assigns every property each time, changed or not. So the test also proves that assigning an
    // equal value announces nothing.
    controls->OnUpdate = [&](TObject*) {
        controls->PlaybackStatus = state.status;
        controls->CanPlay = !state.file.empty();
        controls->CanPause = !state.file.empty();
        controls->CanSeek = !state.file.empty();
        controls->TrackFileName = state.file;
        controls->TrackLength = state.length;
    };
    activate();
    settle(100ms);
    // Taking the name may have announced something of its own, which must not be counted as the
    // first step's.
    recorder.changes.clear();

    const std::string a = "/music/one tone.wav";
    const std::string b = "/music/two.wav";
    // The steps build on each other, so their order matters. When the second file opens, CanPlay
    // was true already, so only Metadata and PlaybackStatus are listed; when it fails to open, all
    // five change. The lists are in alphabetical order because the keys are sorted before the
    // comparison.
    const struct {
        const char* what;
        std::function<void()> change;
        QStringList announced;   // empty: nothing is announced
    } steps[] = {
        {"a file opens", [&] { state.file = a, state.length = 1500; },
         {"CanPause", "CanPlay", "CanSeek", "Metadata"}},
        {"it plays", [&] { state.status = psPlaying; }, {"PlaybackStatus"}},
        {"Stop pauses it", [&] { state.status = psPaused; }, {"PlaybackStatus"}},
        {"it plays on", [&] { state.status = psPlaying; }, {"PlaybackStatus"}},
        {"it ends by itself", [&] { state.status = psStopped; }, {"PlaybackStatus"}},
        {"a handler that changes nothing", [] {}, {}},
        {"another file opens and plays", [&] { state.file = b, state.length = 900, state.status = psPlaying; },
         {"Metadata", "PlaybackStatus"}},
        {"it fails to open again", [&] { state.file.clear(), state.length = 0, state.status = psStopped; },
         {"CanPause", "CanPlay", "CanSeek", "Metadata", "PlaybackStatus"}},
    };
    QString lastTrack;
    for (const auto& step : steps) {
        recorder.changes.clear();
        // As the program's own handlers run: through the dispatch point.
        vcl::fire([&](TObject*) { step.change(); }, nullptr);
        if (step.announced.isEmpty()) {
            // Waits the full span: only time without a signal shows that nothing was announced.
            settle();
            EXPECT_TRUE(recorder.changes.empty()) << step.what << ": announced " << recorder.changes.size();
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return !recorder.changes.empty(); })) << step.what << ": nothing announced";
        // The first signal ends the wait above; this gives a second one, which would split the
        // change in two, time to arrive before they are counted.
        settle(100ms);
        ASSERT_EQ(recorder.changes.size(), 1u) << step.what;
        const Recorder::Change& change = recorder.changes.front();
        EXPECT_EQ(change.interface, kPlayer) << step.what;
        QStringList keys = change.values.keys();
        keys.sort();
        EXPECT_EQ(keys, step.announced) << step.what << ": " << keys.join(",").toStdString();
        // The announced values are the ones a client reads.
        for (const QString& key : keys) {
            if (key == "Metadata") {
                const QVariantMap metadata = mapOf(change.values.value(key));
                EXPECT_EQ(metadata.value("xesam:url").toString(), state.file.empty() ? QString() :
                          QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(state.file)).toEncoded()))
                    << step.what;
                const QString track = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
                if (!state.file.empty()) {
                    // lastTrack starts out empty, so for the first file this checks that there is
                    // an id at all. A client tells tracks apart by it and sends it back with
                    // SetPosition.
                    EXPECT_NE(track, lastTrack) << step.what << ": a new track keeps the old id";
                    EXPECT_EQ(metadata.value("mpris:length"), QVariant(qlonglong(state.length) * 1000));
                }
                lastTrack = track;
            } else {
                // Read back over the bus, so an announcement that differs from what Get and GetAll
                // clients would see fails here.
                EXPECT_EQ(change.values.value(key), getAll(kPlayer).value(key)) << step.what << " " << key.toStdString();
            }
        }
    }
}

// The slider's timer ticks ten times a second and changes nothing the desktop is
// told, so no watcher looks after a tick; a click, or a handler that a tick's
// box runs, is still looked after.
TEST_F(MediaControlsTest, ATimerTickRunsNoWatcherWhileAClickDoes)
{
    activate();
    int updates = 0;
    // OnUpdate runs when a watcher looks after a handler, so counting it counts the watchers that
    // ran.
    controls->OnUpdate = [&](TObject*) { ++updates; };
    TForm form(nullptr);
    auto* button = form.make<TBitBtn>();
    button->OnClick = [](TObject*) {};
    auto* timer = form.make<TTimer>();
    // Disabled while it is set up, so no tick comes before the counter is reset.
    timer->Enabled = false;
    timer->Interval = 5;
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        // A handler run from within the tick, as by a box it shows.
        if (ticks == 3)
            vcl::fire([](TObject*) {}, nullptr);
    };
    settle(50ms);
    // Whatever updates the activation caused are dropped here; from now on, only the ticks and the
    // click count.
    updates = 0;

    timer->Enabled = true;
    // Ten ticks or more make the two cases easy to tell apart: a watcher after each tick would
    // give at least ten updates, while the one handler fired within the third tick gives exactly
    // one.
    ASSERT_TRUE(waitFor([&] { return ticks >= 10; }));
    timer->Enabled = false;
    EXPECT_EQ(updates, 1) << "a watcher ran after " << updates - 1 << " of " << ticks << " ticks";
    button->Click();
    // Checked without a wait, so the watcher has to have run by the time Click() returns.
    EXPECT_EQ(updates, 2) << "no watcher ran after the click";
}

TEST_F(MediaControlsTest, AVolumeSetReachesTheApplicationWithinRangeAndIsAnnouncedOnceTaken)
{
    std::vector<double> asked;
    controls->OnVolume = [&](TObject*) {
        // RequestedVolume is what the client asked for, already brought into range. The volume
        // changes only because the handler assigns it on the next line; a handler that did not
        // would leave the desktop with the old value.
        asked.push_back(controls->RequestedVolume);
        controls->Volume = controls->RequestedVolume;
    };
    activate();
    settle(100ms);

    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // Each case starts from the volume the one before it left: 1.0, then 0.5, 1.0 and 0.0, where
    // it stays, since the remaining cases change nothing. NaN is answered without an error but
    // ignored, while a wrong type is refused, even a string or an integer that could be converted.
    const struct {
        const char* what;
        QVariant value;
        QString error;       // empty: answered without an error
        double requested;    // what OnVolume reads; < 0: OnVolume does not run
    } cases[] = {
        {"half", 0.5, {}, 0.5},
        {"above 1 is capped: no amplification", 1.7, {}, 1.0},
        {"below 0 is silence", -0.3, {}, 0.0},
        {"not a number changes nothing", std::nan(""), {}, -1},
        {"a string is refused", QStringLiteral("loud"), invalid, -1},
        {"a string of digits too", QStringLiteral("0.5"), invalid, -1},
        {"an integer is not a double", 1, invalid, -1},
    };
    for (const auto& c : cases) {
        recorder.changes.clear();
        asked.clear();
        // Read for each case, to tell whether the volume stayed as it was and whether there is a
        // change to announce.
        const double before = get(kPlayer, "Volume").toDouble();
        const QDBusMessage reply = call(kProperties, "Set", {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(c.value))});
        EXPECT_EQ(reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString(), c.error)
            << c.what << ": " << reply.errorMessage().toStdString();
        if (c.requested < 0) {
            // OnVolume may run after the answer, so it gets time to appear before it is said not
            // to have run.
            settle();
            EXPECT_TRUE(asked.empty()) << c.what;
            EXPECT_EQ(get(kPlayer, "Volume").toDouble(), before) << c.what;
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return !asked.empty(); })) << c.what;
        EXPECT_EQ(asked, std::vector<double>{c.requested}) << c.what;
        EXPECT_EQ(get(kPlayer, "Volume"), QVariant(c.requested)) << c.what;
        // A request for the volume already set changes nothing that could be announced, so waiting
        // for a signal would only time out.
        if (c.requested == before)
            continue;
        ASSERT_TRUE(waitFor([&] { return !recorder.changes.empty(); })) << c.what << ": not announced";
        EXPECT_EQ(recorder.changes.back().values.value("Volume"), QVariant(c.requested)) << c.what;
    }

    // A change the application makes by itself (a mixer's) is announced too.
    recorder.changes.clear();
    vcl::fire([&](TObject*) { controls->Volume = 0.3; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return !recorder.changes.empty(); }));
    // Compares the whole map: the signal must carry the volume and nothing else.
    EXPECT_EQ(recorder.changes.back().values, (QVariantMap{{"Volume", 0.3}}));

    // Only how loud: taken also while a box is up.
    asked.clear();
    QDialog box;
    box.setModal(true);
    // exec() blocks, so the client's part has to run from the box's own event loop. The timer
    // fires once that loop turns. The box is accepted even when OnVolume did not run, so a failure
    // cannot leave the test hanging.
    QTimer::singleShot(0, &box, [&] {
        call(kProperties, "Set", {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(0.75))});
        waitFor([&] { return !asked.empty(); }, 2s);
        box.accept();
    });
    box.exec();
    EXPECT_EQ(asked, std::vector<double>{0.75});
}

// Every refusal names its reason as clients know it.
TEST_F(MediaControlsTest, AWrongCallIsRefusedWithTheStandardError)
{
    int paused = 0;
    controls->OnPause = [&](TObject*) { ++paused; };
    // Pausing is allowed, so a rate given as the string "0" would pause if it were taken for the
    // number 0.0; the count at the end would show it.
    controls->CanPause = true;
    activate();
    const QDBusVariant zero(0.0);
    // Property cases go through Set, Get or GetAll, whose first argument names the interface
    // meant; method cases go to the player's interface directly.
    const struct {
        const char* what;
        QString interface;
        QString method;
        QVariantList arguments;
        const char* error;
    } cases[] = {
        {"a rate as a string", kProperties, "Set", {kPlayer, "Rate", QVariant::fromValue(QDBusVariant("0"))},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"a read-only property", kProperties, "Set", {kPlayer, "CanPlay", QVariant::fromValue(QDBusVariant(true))},
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"a root property", kProperties, "Set", {kRoot, "Identity", QVariant::fromValue(QDBusVariant("x"))},
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"a property nobody has", kProperties, "Set", {kPlayer, "Shuffle", QVariant::fromValue(zero)},
         "org.freedesktop.DBus.Error.UnknownProperty"},
        {"reading one", kProperties, "Get", {kPlayer, "Shuffle"}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"an interface nobody has", kProperties, "GetAll", {QStringLiteral("org.example.None")},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {"a seek by a string", kPlayer, "Seek", {QStringLiteral("far")}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"a play with an argument", kPlayer, "Play", {1}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"a method nobody has", kPlayer, "Shuffle", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (const auto& c : cases) {
        const QDBusMessage reply = call(c.interface, c.method, c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.what;
        EXPECT_EQ(reply.errorName().toStdString(), c.error) << c.what << ": " << reply.errorMessage().toStdString();
    }
    // A handler runs after its call is answered, so the count means something only once events
    // have been handled.
    settle();
    EXPECT_EQ(paused, 0) << "a refused call paused";
}

TEST_F(MediaControlsTest, Rate0PausesAndOtherRatesChangeNothing)
{
    int paused = 0;
    controls->OnPause = [&](TObject*) { ++paused; };
    activate();
    // Every rate is expected to be answered without an error, also those that have no effect, so
    // only the count of pauses tells them apart. The wait lets OnPause run before the next check.
    const auto setRate = [&](double rate) {
        const QDBusMessage reply = call(kProperties, "Set", {kPlayer, "Rate", QVariant::fromValue(QDBusVariant(rate))});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << rate << ": " << reply.errorMessage().toStdString();
        settle(200ms);
    };
    // Nothing to pause yet.
    setRate(0.0);
    // CanPause is still false, so a rate of 0 is accepted but runs no handler.
    EXPECT_EQ(paused, 0);
    controls->CanPause = true;
    for (double rate : {2.0, 0.5, 1.0})
        setRate(rate);
    EXPECT_EQ(paused, 0);
    setRate(0.0);
    // Exactly one: the rates before it paused nothing, and the earlier 0 was not kept back until
    // CanPause became true.
    EXPECT_EQ(paused, 1);
    // The 0 acted as a command to pause and was not stored; a client still reads the normal rate.
    EXPECT_EQ(get(kPlayer, "Rate"), QVariant(1.0));
}

TEST_F(MediaControlsTest, MetadataTakesTheTracksOwnTagsAndFallsBackToTheFileName)
{
    activate();
    controls->TrackFileName = "/music/take 3.wav";
    controls->TrackLength = 1000;
    settle(50ms);
    QVariantMap metadata = mapOf(get(kPlayer, "Metadata"));
    EXPECT_EQ(metadata.value("xesam:title"), QVariant(QStringLiteral("take 3.wav")));
    // A tag that is not set is left out altogether, not sent as an empty string.
    EXPECT_FALSE(metadata.contains("xesam:artist"));
    EXPECT_FALSE(metadata.contains("xesam:album"));

    controls->TrackTitle = "Evening Song";
    controls->TrackArtist = "The Testers";
    controls->TrackAlbum = "Null Sink Sessions";
    settle(50ms);
    metadata = mapOf(get(kPlayer, "Metadata"));
    EXPECT_EQ(metadata.value("xesam:title"), QVariant(QStringLiteral("Evening Song")));
    // The standard makes the artist a list.
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"The Testers"});
    EXPECT_EQ(metadata.value("xesam:album"), QVariant(QStringLiteral("Null Sink Sessions")));
    // The tags replace only what is shown; the URL still follows the file name, with the space as
    // %20.
    EXPECT_EQ(metadata.value("xesam:url").toString(), QStringLiteral("file:///music/take%203.wav"));
}

TEST_F(MediaControlsTest, ACallIsAnsweredBeforeItsHandlerShowsABoxAndNoCallRunsWhileTheBoxIsUp)
{
    activate();
    int played = 0;
    // QDBusPendingCall needs a value to start from. The handler refers to this variable, which
    // gets the real call below, before any event is handled and so before the handler can run.
    QDBusPendingCall first = QDBusPendingCall::fromCompletedCall(QDBusMessage());
    bool answeredWhileBoxUp = false;
    int playedInBox = 0;
    QDBusMessage duringBox;
    // Runs the box inside the handler, so the handler does not return until the box closes.
    // Everything in the timer's function happens while the first Play is still being carried out.
    controls->OnPlay = [&](TObject*) {
        ++played;
        // A handler that asks the user something, as a failed play does.
        QDialog box;
        box.setModal(true);
        QTimer::singleShot(0, &box, [&] {
            // The reply can only arrive here if it was sent before the handler started, because
            // the handler itself is still waiting in box.exec().
            answeredWhileBoxUp = waitFor([&] { return first.isFinished(); });
            duringBox = call(kPlayer, "Play");
            // A call that was answered before the box came up waits its turn no
            // further: it runs nothing inside the box.
            settle();
            // Taken just before the box closes, so a second run of the handler inside the box can
            // be told from one that came later.
            playedInBox = played;
            box.accept();
        });
        box.exec();
    };

    QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, kPlayer, "Play");
    // Both calls are sent before any event is handled, so the second is already waiting when the
    // first one's handler opens the box.
    first = client.asyncCall(message, 5000);
    QDBusPendingCall second = client.asyncCall(message, 5000);
    // The box runs nested in this wait, so the condition is looked at again only after it has
    // closed. duringBox is an InvalidMessage until the call made inside the box has returned.
    ASSERT_TRUE(waitFor([&] { return played > 0 && duringBox.type() != QDBusMessage::InvalidMessage; }));
    EXPECT_TRUE(answeredWhileBoxUp) << "the caller waited for the box";
    EXPECT_FALSE(first.isError()) << first.error().message().toStdString();
    EXPECT_EQ(duringBox.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(duringBox.errorName(), kNoInput);
    EXPECT_EQ(playedInBox, 1) << "a handler ran inside the box of another";
    // Whether the second call got a reply or an error is left open; it only has to be answered.
    ASSERT_TRUE(waitFor([&] { return second.isFinished(); }));
    settle();
    // The second call must not run late either: playback that starts after the user closed a box
    // would come as a surprise. So `played` stays at 1.
    EXPECT_EQ(played, 1) << "a call refused or dropped during the box ran afterwards";
}

TEST_F(MediaControlsTest, ADisabledWindowRefusesEveryControlCallAndChangesNothing)
{
    activate();
    TForm form(nullptr);
    controls->Form = &form;
    controls->CanSeek = true;
    // Both files really exist, so OpenUri has no other reason to refuse them, and a refusal comes
    // from the disabled form.
    controls->TrackFileName = makeFile("refused.wav");
    controls->TrackLength = 5000;
    int ran = 0;
    // One counter serves all these handlers, as the test asks only whether any of them ran, or
    // later how many did.
    for (TNotifyEvent* event : {&controls->OnPlay, &controls->OnPause, &controls->OnPlayPause, &controls->OnStop,
                                &controls->OnSeek, &controls->OnOpen, &controls->OnQuit})
        *event = [&](TObject*) { ++ran; };
    const QString file = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(makeFile("other.wav"))).toEncoded());

    const struct {
        QString interface;
        QString method;
        QVariantList arguments;
    } calls[] = {
        {kPlayer, "Play", {}},  {kPlayer, "Pause", {}}, {kPlayer, "PlayPause", {}},
        {kPlayer, "Stop", {}},  {kPlayer, "Seek", {qlonglong(1000000)}}, {kPlayer, "OpenUri", {file}},
        {kRoot, "Quit", {}},
    };
    form.Enabled = false;
    for (const auto& c : calls) {
        const QDBusMessage reply = call(c.interface, c.method, c.arguments);
        // A normal reply has an empty error name, so this comparison also fails when a call is let
        // through.
        EXPECT_EQ(reply.errorName(), kNoInput) << c.method.toStdString();
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    settle();
    EXPECT_EQ(ran, 0);

    form.Enabled = true;
    // The same calls now succeed, which shows that the disabled form alone was the reason for the
    // refusals. CanPlay and CanPause are not set in this test, so Play and Pause are expected to
    // reach their handlers without them.
    for (const auto& c : calls)
        EXPECT_EQ(call(c.interface, c.method, c.arguments).type(), QDBusMessage::ReplyMessage) << c.method.toStdString();
    // Seven calls, seven runs: each handler runs once, and nothing is left over from the refused
    // round.
    EXPECT_TRUE(waitFor([&] { return ran == static_cast<int>(std::size(calls)); })) << ran << " ran";
}

TEST_F(MediaControlsTest, SeeksStayWithinTheTrackAndAreToldWhereTheyLanded)
{
    activate();
    controls->TrackFileName = "/music/ten.wav";
    controls->TrackLength = 10000;
    controls->CanSeek = true;
    std::vector<int> asked;
    // SeekPosition is in milliseconds. Moving `position` there is what a player would do, so a
    // position read after the seek agrees with the one announced.
    controls->OnSeek = [&](TObject*) {
        asked.push_back(controls->SeekPosition);
        position = controls->SeekPosition;
    };
    // SetPosition names the track it means, so the id has to be the one the control gave out; a
    // client gets it the same way.
    const QString track = mapOf(get(kPlayer, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
    ASSERT_FALSE(track.isEmpty());

    // Arguments are in microseconds, `from` and `lands` in milliseconds: 3000 plus 2000000 µs
    // lands at 5000. Seek is held to the track, so 3000 minus 10000 gives 0, while SetPosition
    // outside it is ignored. The limits are tested one microsecond off, since -1 and 10000001
    // would turn into the valid 0 and 10000 if they were cut to milliseconds before the check.
    const struct {
        const char* what;
        int from;
        QString method;
        QVariantList arguments;
        int lands;   // -1: the call changes nothing
    } cases[] = {
        {"forward", 3000, "Seek", {qlonglong(2000000)}, 5000},
        {"back past the start", 3000, "Seek", {qlonglong(-10000000)}, 0},
        {"forward past the end", 3000, "Seek", {qlonglong(3600000000LL)}, 10000},
        {"to a place", 3000, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(4000000)}, 4000},
        {"to the end", 3000, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(10000000)}, 10000},
        {"for another track", 3000, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/tests/track/0")), qlonglong(1000000)}, -1},
        {"before the start", 3000, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(-1)}, -1},
        {"past the end", 3000, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(10000001)}, -1},
    };
    for (const auto& c : cases) {
        position = c.from;
        asked.clear();
        recorder.seeks.clear();
        // A seek that is ignored is still answered normally, so the reply alone does not tell a
        // client whether anything moved.
        EXPECT_EQ(call(kPlayer, c.method, c.arguments).type(), QDBusMessage::ReplyMessage) << c.what;
        if (c.lands < 0) {
            settle();
            EXPECT_TRUE(asked.empty()) << c.what;
            EXPECT_TRUE(recorder.seeks.empty()) << c.what;
            continue;
        }
        // Waits for the signal and not for the handler, because Seeked is the later of the two; by
        // then `asked` is filled as well.
        ASSERT_TRUE(waitFor([&] { return !recorder.seeks.empty(); })) << c.what << ": no Seeked";
        EXPECT_EQ(asked, std::vector<int>{c.lands}) << c.what;
        EXPECT_EQ(recorder.seeks, std::vector<qlonglong>{qlonglong(c.lands) * 1000}) << c.what;
    }

    // Where nothing can be sought, a seek does nothing.
    controls->CanSeek = false;
    asked.clear();
    call(kPlayer, "Seek", {qlonglong(1000000)});
    // A client may ignore CanSeek and call anyway, so the call itself must do nothing.
    settle();
    EXPECT_TRUE(asked.empty());
}

TEST_F(MediaControlsTest, OpenUriTakesOnlyFilesOfThisComputer)
{
    activate();
    std::vector<std::string> opened;
    controls->OnOpen = [&](TObject*) { opened.push_back(controls->OpenFileName); };
    // The space and the # have to be encoded in a URL; a # left as it is would begin the fragment
    // and cut the name to "a tone ".
    const std::string file = makeFile("a tone #1.wav");
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded());
    const QString folder = QString::fromStdString(testing_support::privateHome().string());

    // An empty host and localhost both mean this computer; any other host is refused. So are a
    // relative path, a missing file, a folder, a plain path without a scheme and an empty string.
    const struct {
        QString uri;
        bool opens;
    } cases[] = {
        {url, true},
        {QString(url).replace("file://", "file://localhost"), true},
        {"http://example.org/a.wav", false},
        {QString(url).replace("file://", "file://elsewhere.example.org"), false},
        {"file:a.wav", false},
        {"file:///no/such/folder/a.wav", false},
        {"file://" + folder, false},
        {QString::fromStdString(file), false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        const QDBusMessage reply = call(kPlayer, "OpenUri", {c.uri});
        if (c.opens) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.uri.toStdString();
            EXPECT_TRUE(waitFor([&] { return !opened.empty(); })) << c.uri.toStdString();
            // The handler gets a decoded local path, the same for both spellings of the host.
            EXPECT_EQ(opened, std::vector<std::string>{file}) << c.uri.toStdString();
        } else {
            // An unusable URI is refused in the answer itself, unlike a seek out of range, which
            // is answered normally and ignored.
            EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs") << c.uri.toStdString();
            settle(100ms);
            EXPECT_TRUE(opened.empty()) << c.uri.toStdString();
        }
    }
}

// A file's name is bytes, whatever its encoding: the desktop's URL opens that very
// file, never the look-alike a text decoding would name, and the metadata's URL
// carries the same bytes back; only the title is text.
TEST_F(MediaControlsTest, ANameTravelsAsItsBytesBothWays)
{
    activate();
    std::vector<std::string> opened;
    controls->OnOpen = [&](TObject*) { opened.push_back(controls->OpenFileName); };
    const std::string folder = testing_support::privateHome().string();
    // The byte E9 alone is not valid UTF-8 and decodes to U+FFFD, whose UTF-8 form is EF BF BD. So
    // the first two names differ as bytes but give the same text, and code that goes through text
    // would open the second file when asked for the first.
    const struct {
        const char* name;
        const char* encoded;   // the name in the URL
        QString title;
    } cases[] = {
        {"a\xE9.wav", "a%E9.wav", QStringLiteral("a\uFFFD.wav")},                 // Latin-1
        {"a\xEF\xBF\xBD.wav", "a%EF%BF%BD.wav", QStringLiteral("a\uFFFD.wav")},  // its look-alike
        {"caf\xC3\xA9 #2.wav", "caf%C3%A9%20%232.wav", QStringLiteral("caf\u00E9 #2.wav")},
    };
    // All files are made before the first is opened, so the look-alike is already there when the
    // first name is tried.
    for (const auto& c : cases)
        makeFile(c.name);
    const QString base = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(folder)).toEncoded());
    for (const auto& c : cases) {
        const std::string file = folder + "/" + c.name;
        // Joined from parts that are encoded already, so the percent signs stay as written and are
        // not encoded again.
        const QString uri = base + "/" + QString::fromLatin1(c.encoded);
        opened.clear();
        const QDBusMessage reply = call(kPlayer, "OpenUri", {uri});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.encoded;
        EXPECT_TRUE(waitFor([&] { return !opened.empty(); })) << c.encoded;
        EXPECT_EQ(opened, std::vector<std::string>{file}) << c.encoded;

        controls->TrackFileName = file;
        controls->TrackLength = 1000;
        settle(50ms);
        const QVariantMap metadata = mapOf(get(kPlayer, "Metadata"));
        // The URL that opened the file has to come back unchanged, so a client can hand it to
        // OpenUri again.
        EXPECT_EQ(metadata.value("xesam:url").toString(), uri) << c.encoded;
        EXPECT_EQ(metadata.value("xesam:title").toString(), c.title) << c.encoded;
    }
    // Without its look-alike beside it, the Latin-1 name still opens itself.
    std::filesystem::remove(folder + "/a\xEF\xBF\xBD.wav");
    opened.clear();
    EXPECT_EQ(call(kPlayer, "OpenUri", {base + "/a%E9.wav"}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return !opened.empty(); }));
    // With the look-alike gone, a decoded name would lead to no file at all. This catches code
    // that works only when both files exist.
    EXPECT_EQ(opened, std::vector<std::string>{folder + "/a\xE9.wav"});
    // A NUL would cut the name short at the open.
    EXPECT_EQ(call(kPlayer, "OpenUri", {base + "/a%E9.wav%00.txt"}).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(MediaControlsTest, ASecondInstanceTakesANameOfItsOwn)
{
    // Another process that runs the program already has the name.
    QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "first instance");
    // A second connection is a separate owner to the bus, even within one process, so it can play
    // the other program.
    ASSERT_TRUE(other.interface()->registerService(kName).isValid());
    // The control falls back to its usual name with the process id added: for process 4242,
    // "org.mpris.MediaPlayer2.tests.instance4242".
    activate(kName + QStringLiteral(".instance%1").arg(getpid()));
    // It answers there as under its own name.
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromStdString(controls->BusName.get()), kPath,
                                                          kProperties, "Get");
    // The message is built by hand because call() sends to kName, which belongs to the other
    // connection here.
    message << kRoot << QStringLiteral("Identity");
    const QDBusMessage reply = client.call(message, QDBus::BlockWithGui, 5000);
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant(), QVariant(QStringLiteral("Tests")));
    // The bus outlives this test, and later tests expect kName to be free. It is given back
    // explicitly, as `other` still keeps its connection open when the name of that connection is
    // dropped below.
    other.interface()->unregisterService(kName);
    QDBusConnection::disconnectFromBus("first instance");
}

#include "media_controls_test.moc"
