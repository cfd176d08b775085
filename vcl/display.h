#pragma once

#include <string>

struct xcb_connection_t;

namespace vcl {

// Whether the window system that Qt is about to open lets the program in; without
// this check Qt aborts the process with a core dump. Costs one connection to the
// X server (a tenth of a millisecond or so), kept open for the check's lifetime:
// an X server whose last client leaves resets itself and refuses connections for
// a moment, so the check is to live until Qt has made its own connection.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // Empty when the display lets the program in, or when Qt will use a platform
    // other than X11; else one line for the user saying which display could not be
    // opened and why.
    const std::string& problem() const { return m_problem; }

private:
    xcb_connection_t* m_connection = nullptr;
    std::string m_problem;
};

} // namespace vcl
