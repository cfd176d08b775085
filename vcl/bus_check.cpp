#include "vcl/bus_check.h"

#include "vcl/bus_handshake.h"

#include <QMetaObject>
#include <QObject>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>

namespace vcl {

namespace {

using namespace std::chrono_literals;

// How long the start waits for the buses: long enough for a loaded desktop's
// bus, short enough that a file given at start still plays within a second.
constexpr auto kBusesAnswerWithin = 500ms;

// What the checks found, shared with their threads, which may outlive the wait
// (a bus that never answers keeps its thread until the program ends).
struct Findings {
    std::mutex lock;
    std::condition_variable changed;
    bool sessionDone = false;
    bool sessionAnswered = false;
    bool accessibilityDone = false;
    // The one wait for the session bus's late answer.
    QObject* waiter = nullptr;
    std::function<void()> ready;
};

// Written by the UI thread only, before the toolkit starts; read by it.
SessionBusState g_state = SessionBusState::Unchecked;
std::shared_ptr<Findings> g_findings;

// The session bus's address: the one named, else the usual socket in the
// runtime folder where there is one (the bus library looks there too).
std::string sessionBusAddress()
{
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named)
        return named;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    // An address's value escapes everything but a few plain characters.
    std::string escaped;
    for (const char c : socket) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::string_view("-_/.\\").find(c) != std::string_view::npos) {
            escaped += c;
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            escaped += '%';
            escaped += kDigits[u >> 4];
            escaped += kDigits[u & 15];
        }
    }
    return "unix:path=" + escaped;
}

void tellWaiter(Findings& findings)
{
    if (findings.waiter && findings.sessionAnswered) {
        QMetaObject::invokeMethod(findings.waiter, findings.ready, Qt::QueuedConnection);
        findings.waiter = nullptr;
        findings.ready = {};
    }
}

// The session bus, then the accessibility bus it names (where its launcher is
// there), or the one the user named; each answered or not.
void checkBuses(std::shared_ptr<Findings> findings, std::string session, std::string accessibility)
{
    BusHandshake bus;
    const bool answered = bus.open(session);
    {
        std::lock_guard guard(findings->lock);
        findings->sessionDone = true;
        findings->sessionAnswered = answered;
        tellWaiter(*findings);
    }
    findings->changed.notify_all();
    if (answered && accessibility.empty()) {
        accessibility = bus.callForString("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")
                            .value_or(std::string());
    }
    // A bus refused at once, or of a kind the handshake does not reach, costs
    // the bridge no wait either.
    if (answered && BusHandshake::reaches(accessibility))
        BusHandshake().open(accessibility);
    {
        std::lock_guard guard(findings->lock);
        findings->accessibilityDone = true;
    }
    findings->changed.notify_all();
}

} // namespace

void checkBusesBeforeToolkit()
{
    g_state = SessionBusState::Unchecked;
    g_findings.reset();
    const std::string session = sessionBusAddress();
    if (session.empty() || session == "disabled:") {
        // With no address at all the bus library would start a bus of its own
        // for the display (dbus-launch), which outlives the program and which no
        // other program knows of; an address it cannot use makes it fail at once.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        g_state = SessionBusState::Absent;
        return;
    }
    if (!BusHandshake::reaches(session))
        return;
    const char* accessibility = std::getenv("AT_SPI_BUS_ADDRESS");
    g_findings = std::make_shared<Findings>();
    std::thread(checkBuses, g_findings, session, std::string(accessibility ? accessibility : "")).detach();

    std::unique_lock guard(g_findings->lock);
    g_findings->changed.wait_for(guard, kBusesAnswerWithin, [] {
        return g_findings->sessionDone && g_findings->accessibilityDone;
    });
    if (!g_findings->sessionDone)
        g_state = SessionBusState::Late;
    else if (g_findings->sessionAnswered)
        g_state = SessionBusState::Answered;
    else
        g_state = SessionBusState::Absent;
    // The bridge connects to the accessibility bus without the session bus
    // where this names it; an address nothing answers to switches it off, and it
    // never asks the session bus either.
    if (!g_findings->accessibilityDone)
        setenv("AT_SPI_BUS_ADDRESS", "disabled:", 1);
}

SessionBusState sessionBusState()
{
    if (g_state != SessionBusState::Late)
        return g_state;
    std::lock_guard guard(g_findings->lock);
    return g_findings->sessionDone ? (g_findings->sessionAnswered ? SessionBusState::Answered : SessionBusState::Absent)
                                   : SessionBusState::Late;
}

void whenSessionBusAnswers(QObject* context, std::function<void()> ready)
{
    if (!g_findings) {
        if (g_state != SessionBusState::Absent)
            QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    std::lock_guard guard(g_findings->lock);
    if (g_findings->sessionDone && !g_findings->sessionAnswered)
        return;
    g_findings->waiter = context;
    g_findings->ready = std::move(ready);
    if (g_findings->sessionDone)
        tellWaiter(*g_findings);
}

void forgetSessionBusWait(QObject* context)
{
    if (!g_findings)
        return;
    std::lock_guard guard(g_findings->lock);
    if (g_findings->waiter == context) {
        g_findings->waiter = nullptr;
        g_findings->ready = {};
    }
}

} // namespace vcl
