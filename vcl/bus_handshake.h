#pragma once

#include <optional>
#include <string>

namespace vcl {

// A D-Bus connection of our own, just enough to learn whether a bus answers: the
// socket, the authentication and the bus's Hello, and one call whose answer is a
// string. Blocking, and so only for a thread that may wait as long as the bus
// does; it reads nothing of the environment, so that it may run while the
// environment is still being changed.
class BusHandshake {
public:
    BusHandshake() = default;
    ~BusHandshake();
    BusHandshake(const BusHandshake&) = delete;
    BusHandshake& operator=(const BusHandshake&) = delete;

    // Whether a bus address names one that this handshake can reach: a local
    // socket (unix:path= or unix:abstract=, the first of a list that has one).
    // Another kind (tcp:, a launcher's) is left to the bus library.
    static bool reaches(const std::string& address);

    // Connects, authenticates and says Hello; true once the bus has answered it.
    bool open(const std::string& address);

    // Calls a method that takes nothing and answers a string, without letting the
    // bus start the service for it. Empty when the service is not there or the
    // answer is another kind.
    std::optional<std::string> callForString(const std::string& service, const std::string& path,
                                             const std::string& interface, const std::string& member);

private:
    bool connectTo(const std::string& address);
    bool authenticate();
    bool sendAll(const std::string& bytes);
    bool readLine(std::string& line);
    // The next message's type, the serial it answers and its body's first string.
    bool readMessage(int& type, unsigned& replySerial, std::string& text);

    int m_socket = -1;
    unsigned m_serial = 0;
};

} // namespace vcl
