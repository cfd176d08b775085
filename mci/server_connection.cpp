#include "mci/server_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace mci {
namespace {

constexpr const char* kApplicationId = "sonetta";
constexpr const char* kApplicationIcon = "sonetta";

// Where a server last answered this process, and where the last connection
// found none: what listening() looks at. Never destroyed, as the connection.
struct Addresses {
    std::mutex mutex;
    std::string answered;
    std::string answeredFor; // PULSE_SERVER then: another one names other servers
    std::string refused;
};

Addresses& addresses()
{
    static auto* const instance = new Addresses;
    return *instance;
}

// Whether something listens on the local socket that `address` (as libpulse
// writes a server: "unix:/path", "/path", "{machine}unix:/path") names: a
// connect of our own is taken, or refused at once for a full queue (EAGAIN),
// rather than refused for nobody there (ENOENT, ECONNREFUSED). A connect that
// is taken is closed at once; the server drops it as any caller that hangs up.
bool listensAt(std::string_view address)
{
    if (address.starts_with('{')) {
        const std::size_t end = address.find('}');
        if (end == std::string_view::npos)
            return false;
        address.remove_prefix(end + 1);
    }
    if (address.starts_with("unix:"))
        address.remove_prefix(5);
    sockaddr_un where {};
    if (!address.starts_with('/') || address.size() >= sizeof where.sun_path)
        return false;
    where.sun_family = AF_UNIX;
    address.copy(where.sun_path, address.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool there
        = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 || errno == EAGAIN;
    ::close(fd);
    return there;
}

} // namespace

void describeApplication(PropertyList& list)
{
    list.set(PA_PROP_APPLICATION_NAME, kApplicationName);
    list.set(PA_PROP_APPLICATION_ID, kApplicationId);
    list.set(PA_PROP_APPLICATION_ICON_NAME, kApplicationIcon);
}

std::shared_ptr<ServerConnection> ServerConnection::current()
{
    // Never destroyed: the releaser's thread may still be closing an output at exit.
    static std::mutex* const mutex = new std::mutex;
    static auto* const shared = new std::shared_ptr<ServerConnection>;
    const char* named = std::getenv("PULSE_SERVER");
    const std::string server = named ? named : "";
    std::lock_guard guard(*mutex);
    if (*shared && (*shared)->m_server == server) {
        LoopLock lock((*shared)->m_lock);
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state((*shared)->m_context)))
            return *shared;
    }
    // The old one ends when its last output has gone.
    auto fresh = std::make_shared<ServerConnection>();
    fresh->m_server = server;
    if (fresh->start()) {
        *shared = fresh;
    } else {
        *shared = nullptr;
        Addresses& known = addresses();
        std::lock_guard hold(known.mutex);
        known.refused = fresh->m_refusedAt;
    }
    return *shared;
}

bool ServerConnection::listening()
{
    const char* named = std::getenv("PULSE_SERVER");
    std::string answered;
    std::string refused;
    {
        Addresses& known = addresses();
        std::lock_guard hold(known.mutex);
        if (known.answeredFor == (named ? named : ""))
            answered = known.answered;
        refused = known.refused;
    }
    return listensAt(refused) || (answered != refused && listensAt(answered));
}

// Starts connecting and the loop's thread, which carries the connection on.
bool ServerConnection::start()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_lock = LoopMutex(m_loop);
    pa_threaded_mainloop_set_name(m_loop, "sonetta-sound");
    PropertyList properties;
    describeApplication(properties);
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kApplicationName, properties.get());
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &ServerConnection::onState, this);
    // A player does not start a sound server of its own where none runs.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Every address was refused at once; the last one tried is kept.
        const char* tried = pa_context_get_server(m_context);
        m_refusedAt = tried ? tried : "";
        return false;
    }
    return pa_threaded_mainloop_start(m_loop) >= 0;
}

ServerConnection::~ServerConnection()
{
    if (!m_loop)
        return;
    if (m_context) {
        LoopLock guard(m_lock);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
}

void ServerConnection::addLocked(Client* client)
{
    m_clients.push_back(client);
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY)
        client->connectionReady();
    else if (!PA_CONTEXT_IS_GOOD(state))
        client->connectionLost();
}

void ServerConnection::removeLocked(Client* client) { std::erase(m_clients, client); }

void ServerConnection::onState(pa_context* context, void* self)
{
    auto* connection = static_cast<ServerConnection*>(self);
    connection->m_lock.heldByLibrary();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        if (const char* server = pa_context_get_server(context)) {
            Addresses& known = addresses();
            std::lock_guard hold(known.mutex);
            known.answered = server;
            known.answeredFor = connection->m_server;
        }
        // A mixer's change of one of our streams' volume is read back.
        pa_context_set_subscribe_callback(context, &ServerConnection::onEvent, connection);
        forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    }
    for (Client* client : connection->m_clients) {
        if (state == PA_CONTEXT_READY)
            client->connectionReady();
        else if (!PA_CONTEXT_IS_GOOD(state))
            client->connectionLost();
    }
    pa_threaded_mainloop_signal(connection->m_loop, 0);
}

// From the loop's thread: a sink input changed (its volume, its cork, ...);
// the clients whose stream it is ask what their volume is now.
void ServerConnection::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    auto* connection = static_cast<ServerConnection*>(self);
    connection->assertLoopThread();
    connection->m_lock.heldByLibrary();
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    for (Client* client : connection->m_clients)
        client->sinkInputChanged(index);
}

#ifdef SONETTA_CHECK_LOOP_THREAD
void ServerConnection::assertLoopThread() const
{
    if (pa_threaded_mainloop_in_thread(m_loop))
        return;
    std::fputs("sonetta: sound server work ran off the sound server's loop thread\n", stderr);
    std::abort();
}
#endif

} // namespace mci
