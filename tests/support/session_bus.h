#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

// A private D-Bus session bus: a dbus-daemon of the test's own, with its own
// configuration and socket in the private HOME. start() points
// DBUS_SESSION_BUS_ADDRESS at it, so call it before anything in the process
// connects to the session bus; the destructor ends it.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty on success, else what went wrong.
    std::string start();
    void stop();

    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace testing_support
