#include "vcl/display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace vcl {

namespace {

// Qt's platform on this system is xcb unless QT_QPA_PLATFORM names another
// (offscreen for the tests, or a list that may fall back to one).
bool opensX11()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (!chosen || !*chosen)
        return true;
    const std::string_view platform(chosen);
    return platform == "xcb" || platform.starts_with("xcb:");
}

// libxcb writes a refusing server's reason ("Authorization required, ...") to
// standard error itself; it is caught here to become part of the program's own
// line. The reason is at most 255 bytes, far below a pipe's capacity, and the
// pipe does not block anyway.
class StandardErrorCatcher {
public:
    StandardErrorCatcher()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_read = ends[0];
        m_saved = ::dup(STDERR_FILENO);
        if (m_saved < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
            ::close(ends[1]);
            restore();
            return;
        }
        ::close(ends[1]);
    }
    ~StandardErrorCatcher() { restore(); }
    StandardErrorCatcher(const StandardErrorCatcher&) = delete;
    StandardErrorCatcher& operator=(const StandardErrorCatcher&) = delete;

    // Puts standard error back and returns what was written meanwhile.
    std::string finish()
    {
        putBack();
        std::string text;
        char buffer[256];
        ssize_t n;
        while (m_read >= 0 && (n = ::read(m_read, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    void putBack()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    void restore()
    {
        putBack();
        if (m_read >= 0) {
            ::close(m_read);
            m_read = -1;
        }
    }

    int m_read = -1;
    int m_saved = -1;
};

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

DisplayCheck::DisplayCheck()
{
    if (!opensX11())
        return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        m_problem = "cannot open the display: DISPLAY is not set (no X server to show the window on)";
        return;
    }

    StandardErrorCatcher catcher;
    // FIXME: no bound: an X server that takes the connection and never answers
    // holds the start here, as it would hold Qt's own connection next.
    m_connection = xcb_connect(display, nullptr);
    const int error = xcb_connection_has_error(m_connection);
    const std::string said = oneLine(catcher.finish());
    if (error == 0)
        return;

    m_problem = "cannot open the display " + std::string(display) + ": ";
    if (!said.empty())
        m_problem += "the X server refused the connection (" + said + ")";
    else if (error == XCB_CONN_CLOSED_PARSE_ERR)
        m_problem += "DISPLAY is not a display name";
    else if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
        m_problem += "the X server has no such screen";
    else
        m_problem += "no X server answers there";
}

DisplayCheck::~DisplayCheck()
{
    // Also a connection in error is to be given back.
    if (m_connection)
        xcb_disconnect(m_connection);
}

} // namespace vcl
