#pragma once

// The process's one connection to the sound server, and what its outputs share
// to speak to it: the loop's lock, property lists, the program's names.

#include "mci/locking.h"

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

// A threaded main loop's lock, as a capability that clang's analysis follows
// (see locking.h). libpulse takes it itself around the callbacks it runs,
// where the analysis cannot see it: those say so with heldByLibrary().
class MCI_CAPABILITY("sound server loop") LoopMutex {
public:
    LoopMutex() = default;
    explicit LoopMutex(pa_threaded_mainloop* loop) : m_loop(loop) {}

    void lock() MCI_ACQUIRE() { pa_threaded_mainloop_lock(m_loop); }
    void unlock() MCI_RELEASE() { pa_threaded_mainloop_unlock(m_loop); }
    // Lets the lock go until the loop's thread signals, then holds it again.
    void wait() MCI_REQUIRES(this) { pa_threaded_mainloop_wait(m_loop); }
    // In a callback from libpulse, which holds the lock while it calls: on the
    // loop's thread, or for a first change of state, on the thread that connects.
    void heldByLibrary() const MCI_ASSERT_CAPABILITY(this) {}

private:
    pa_threaded_mainloop* m_loop = nullptr;
};

// Holds a loop's lock for its scope.
class MCI_SCOPED_CAPABILITY LoopLock {
public:
    explicit LoopLock(LoopMutex& mutex) MCI_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~LoopLock() MCI_RELEASE() { m_mutex.unlock(); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    LoopMutex& m_mutex;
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

    // Whether a server listens where current() last found none, or where one
    // last answered under the same PULSE_SERVER: its socket is there and
    // takes callers, or holds more of them than the server has taken in yet.
    // A server's socket refuses a new caller at once while that queue is full
    // (many programs asking as the server starts or restarts): such a server
    // is slow, not gone. False where nothing listens, or where the server is
    // not on a local socket.
    static bool listening();

    ServerConnection() = default;
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    // The loop's lock, which guards the connection and every stream on it.
    LoopMutex& lock() MCI_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // Under the loop's lock: a client takes part in the connection's changes
    // of state, and is told at once where the server has answered already.
    void addLocked(Client* client) MCI_REQUIRES(m_lock);
    void removeLocked(Client* client) MCI_REQUIRES(m_lock);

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
    LoopMutex m_lock;
    pa_context* m_context = nullptr;
    std::string m_server;    // PULSE_SERVER when it was made
    std::string m_refusedAt; // the last address tried, where start() failed
    std::vector<Client*> m_clients MCI_GUARDED_BY(m_lock);
};

} // namespace mci
