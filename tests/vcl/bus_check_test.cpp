// The start's look at the buses: which addresses the handshake reaches, a bus
// that answers, one that takes the connection and never answers, and none at all,
// with what each leaves in the environment for the toolkit.

#include "vcl/bus_check.h"
#include "vcl/bus_handshake.h"

#include "support/private_home.h"
#include "support/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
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
class SilentBus {
public:
    SilentBus()
    {
        m_path = (testing_support::privateHome() / "runtime" / "silent-bus").string();
        std::filesystem::remove(m_path);
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name {};
        name.sun_family = AF_UNIX;
        m_path.copy(name.sun_path, sizeof name.sun_path - 1);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);
        EXPECT_EQ(::listen(m_socket, 8), 0);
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

TEST(BusCheckTest, WithoutAnySessionBusNoneIsStarted)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove(testing_support::privateHome() / "runtime" / "bus");
    vcl::checkBusesBeforeToolkit();
    EXPECT_EQ(vcl::sessionBusState(), SessionBusState::Absent);
    EXPECT_EQ(env("DBUS_SESSION_BUS_ADDRESS"), "disabled:") << "the bus library would autolaunch one";
}

} // namespace
