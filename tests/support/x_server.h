#pragma once

#include <string>
#include <sys/types.h>

namespace testing_support {

// A private X server (Xvfb, no window manager) for tests that need Qt's real xcb
// platform rather than the offscreen one: what the window system is told, and
// where it puts a window. start() points DISPLAY at it; the destructor ends it.
class XServer {
public:
    XServer() = default;
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty on success, else what went wrong.
    std::string start();
    void stop();

private:
    pid_t m_pid = -1;
};

} // namespace testing_support
