#pragma once

// The process's one connection to the sound server, and what its outputs share
// to speak to it: the loop's lock, property lists, the program's names.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mci {

// The names mixers and the desktop show for the program.
inline constexpr const char* kApplicationName = "Sonetta";

inline void forget(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// An RAII hold of a threaded main loop's lock.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// An RAII hold of a property list.
class PropertyList {
public:
    PropertyList() : m_list(pa_proplist_new()) {}
    ~PropertyList() { pa_proplist_free(m_list); }
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    void set(const char* key, const std::string& value) { pa_proplist_sets(m_list, key, value.c_str()); }
    pa_proplist* get() const { return m_list; }

private:
    pa_proplist* m_list;
};

// The program's name, icon and id, for the connection and for every stream.
void describeApplication(PropertyList& list);

// The connection: a threaded main loop and a context, shared by the outputs
// that are streams on it. Made anew when the last one failed (the server went
// away) or PULSE_SERVER names another server.
class ServerConnection {
public:
    // What takes part in the connection's changes of state: told on the loop's
    // thread, with the lock held.
    class Client {
    public:
        // The server has answered: the stream can be made, if it is not yet.
        virtual void connectionReady() = 0;
        // The connection failed, or never came.
        virtual void connectionLost() = 0;
        // A sink input changed (its volume, its cork, ...).
        virtual void sinkInputChanged(std::uint32_t index) = 0;

    protected:
        ~Client() = default;
    };

    // The connection to use now, started if need be; null when none can even be started.
    static std::shared_ptr<ServerConnection> current();

    ServerConnection() = default;
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    // Under the loop's lock: a client takes part in the connection's changes
    // of state, and is told at once where the server has answered already.
    void addLocked(Client* client);
    void removeLocked(Client* client);

    // What runs only on the loop's thread says so: debug and sanitizer builds
    // end the program with a message when another thread gets there. (The
    // state callbacks are not among them: libpulse tells the first change of
    // state on the thread that connects, with the lock held.)
#ifdef SONETTA_CHECK_LOOP_THREAD
    void assertLoopThread() const;
#else
    void assertLoopThread() const {}
#endif

private:
    bool start();
    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::string m_server;           // PULSE_SERVER when it was made
    std::vector<Client*> m_clients; // under the loop's lock
};

} // namespace mci
