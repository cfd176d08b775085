// The start's look at the buses: which addresses the handshake reaches, a bus
// that answers, one that takes the connection and never answers, and none at all,
// with what each leaves in the environment for the toolkit.

#include "vcl/bus_check.h"
#include "vcl/bus_handshake.h"

#include "support/private_home.h"
#include "support/session_bus.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vcl::BusHandshake;
using vcl::SessionBusState;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

// A socket that takes connections into its queue and never answers them: a bus
// daemon that was stopped.
int listeningSocket(const std::string& path);

class SilentBus {
public:
    SilentBus()
    {
        m_path = (testing_support::privateHome() / "runtime" / "silent-bus").string();
        m_socket = listeningSocket(m_path);
    }
    ~SilentBus() { close(); }
    // As a daemon that ends: the connections it held are reset.
    void close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        std::filesystem::remove(m_path);
    }
    std::string address() const { return "unix:path=" + m_path; }

private:
    int m_socket = -1;
    std::string m_path;
};

int listeningSocket(const std::string& path)
{
    std::filesystem::remove(path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name {};
    name.sun_family = AF_UNIX;
    path.copy(name.sun_path, sizeof name.sun_path - 1);
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);
    EXPECT_EQ(::listen(socket, 8), 0);
    return socket;
}

// A bus daemon that was stopped and goes on again: it takes the first connection
// and answers nothing until released, then carries it to a real bus both ways.
class DelayedBus {
public:
    explicit DelayedBus(const std::string& target) : m_target(target)
    {
        static int count = 0;
        m_path = (testing_support::privateHome() / "runtime" / ("delayed-bus-" + std::to_string(++count))).string();
        m_listener = listeningSocket(m_path);
        m_relay = std::thread([this] { relay(); });
    }
    ~DelayedBus()
    {
        release();
        m_ending = true;
        m_relay.join();
        ::close(m_listener);
        std::filesystem::remove(m_path);
    }
    void release()
    {
        {
            std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    std::string address() const { return "unix:path=" + m_path; }

private:
    // Waits on `fd` in short steps, so that the end of the test ends the wait.
    bool readable(int fd)
    {
        pollfd one {fd, POLLIN, 0};
        while (!m_ending) {
            if (::poll(&one, 1, 50) > 0)
                return true;
        }
        return false;
    }
    void relay()
    {
        if (!readable(m_listener))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::unique_lock guard(m_lock);
            m_changed.wait(guard, [this] { return m_released; });
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name {};
        name.sun_family = AF_UNIX;
        m_target.copy(name.sun_path, sizeof name.sun_path - 1);
        if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&name), sizeof name) == 0) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[4096];
            bool open = true;
            while (open && !m_ending) {
                if (::poll(both, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!both[i].revents)
                        continue;
                    const ssize_t n = ::read(both[i].fd, buffer, sizeof buffer);
                    open = n > 0 && ::write(both[1 - i].fd, buffer, static_cast<std::size_t>(n)) == n;
                }
            }
        }
        ::close(server);
        if (client >= 0)
            ::close(client);
    }

    std::string m_target;
    std::string m_path;
    int m_listener = -1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    std::atomic<bool> m_ending = false;
    std::thread m_relay;
};

// The socket of a bus that the test support started.
std::string socketOf(const testing_support::SessionBus& bus)
{
    const std::string& address = bus.address();
    const std::size_t start = address.find("path=") + 5;
    return address.substr(start, address.find(',', start) - start);
}

// Handles the UI thread's events until `done`, or false after the timeout.
bool handleEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(BusCheckTest, TheHandshakeReachesLocalSocketsOnly)
{
    const struct {
        const char* address;
        bool reached;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", true},
        {"unix:abstract=/tmp/dbus-abc,guid=0123", true},
        {"unix:guid=0123,path=/tmp/a%20bus", true},
        {"tcp:host=localhost,port=1234", false},
        {"tcp:host=localhost,port=1234;unix:path=/run/bus", false},
        {";unix:path=/run/bus", true},
        {"unix:tmpdir=/tmp", false},
        {"disabled:", false},
        {"autolaunch:", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BusHandshake::reaches(c.address), c.reached) << c.address;
}

TEST(BusCheckTest, ABusThatAnswersIsOpenedAndAServiceThatIsNotThereIsNotStarted)
{
    testing_support::SessionBus bus;
    ASSERT_EQ(bus.start(), "");
    BusHandshake handshake;
    ASSERT_TRUE(handshake.open(bus.address()));
    EXPECT_EQ(handshake.callForString("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), std::nullopt);
    // The bus's own method that answers a string, read past the signal Hello brings.
    EXPECT_NE(handshake.callForString("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetId"),
              std::nullopt);

    ::unsetenv("AT_SPI_BUS_ADDRESS");
    vcl::checkBusesBeforeToolkit();
    EXPECT_EQ(vcl::sessionBusState(), SessionBusState::Answered);
    EXPECT_EQ(env("AT_SPI_BUS_ADDRESS"), "(unset)") << "the bridge is left on";
    EXPECT_EQ(env("DBUS_SESSION_BUS_ADDRESS"), bus.address());
}

TEST(BusCheckTest, ABusThatNeverAnswersIsLeftToItsThreadAndTheBridgeIsSwitchedOff)
{
    SilentBus silent;
    std::future<bool> opened = std::async(std::launch::async, [&] { return BusHandshake().open(silent.address()); });
    EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout) << "a silent bus answered";

    ::setenv("DBUS_SESSION_BUS_ADDRESS", silent.address().c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    const auto began = std::chrono::steady_clock::now();
    vcl::checkBusesBeforeToolkit();
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_LT(waited, 5s) << "the check waited for the bus";
    EXPECT_EQ(vcl::sessionBusState(), SessionBusState::Late);
    EXPECT_EQ(env("AT_SPI_BUS_ADDRESS"), "disabled:");

    // The daemon ends: every wait on it ends with it, the check's as well.
    silent.close();
    EXPECT_FALSE(opened.get());
    for (int i = 0; i < 500 && vcl::sessionBusState() == SessionBusState::Late; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(vcl::sessionBusState(), SessionBusState::Absent);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
}

TEST(BusCheckTest, ALateAnswerReachesItsWaiterOnTheUiThreadAndAForgottenWaitNothing)
{
    for (const bool forgotten : {false, true}) {
        SCOPED_TRACE(forgotten ? "forgotten" : "waited for");
        testing_support::SessionBus bus;
        ASSERT_EQ(bus.start(), "");
        DelayedBus delayed(socketOf(bus));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", delayed.address().c_str(), 1);
        vcl::checkBusesBeforeToolkit();
        ASSERT_EQ(vcl::sessionBusState(), SessionBusState::Late);

        QObject context;
        std::atomic<bool> told = false;
        std::thread::id toldOn;
        vcl::whenSessionBusAnswers(&context, [&] {
            toldOn = std::this_thread::get_id();
            told = true;
        });
        if (forgotten)
            vcl::forgetSessionBusWait(&context);
        handleEventsUntil([] { return false; }, 200ms);
        EXPECT_FALSE(told) << "told before the bus answered";

        delayed.release();
        EXPECT_TRUE(handleEventsUntil([] { return vcl::sessionBusState() == SessionBusState::Answered; }, 5s));
        EXPECT_EQ(handleEventsUntil([&] { return told.load(); }, forgotten ? 300ms : 5s), !forgotten);
        if (!forgotten) {
            EXPECT_EQ(toldOn, std::this_thread::get_id()) << "told on another thread than the UI's";
        }
        ::unsetenv("AT_SPI_BUS_ADDRESS");
    }
}

TEST(BusCheckTest, WithoutAnySessionBusNoneIsStarted)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove(testing_support::privateHome() / "runtime" / "bus");
    vcl::checkBusesBeforeToolkit();
    EXPECT_EQ(vcl::sessionBusState(), SessionBusState::Absent);
    EXPECT_EQ(env("DBUS_SESSION_BUS_ADDRESS"), "disabled:") << "the bus library would autolaunch one";
}

} // namespace
