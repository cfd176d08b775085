#include "vcl/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Sets or unsets an environment variable for one case and puts it back after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct Case {
    const char* platform;   // QT_QPA_PLATFORM, nullptr for unset
    const char* display;    // DISPLAY, nullptr for unset
    const char* said;       // in the problem, nullptr for none
};

class DisplayCheckCases : public testing::TestWithParam<Case> {};

// Only Qt's X11 platform needs the display: the tests' offscreen platform and a
// Wayland one start without it.
TEST_P(DisplayCheckCases, NamesTheProblemOnlyWhereX11IsToBeOpened)
{
    const Case c = GetParam();
    const ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
    const ScopedVariable display("DISPLAY", c.display);
    const vcl::DisplayCheck check;
    if (!c.said) {
        EXPECT_EQ(check.problem(), "");
        return;
    }
    EXPECT_EQ(check.problem().rfind("cannot open the display", 0), 0u) << check.problem();
    EXPECT_NE(check.problem().find(c.said), std::string::npos) << check.problem();
    EXPECT_EQ(check.problem().find('\n'), std::string::npos) << check.problem();
}

INSTANTIATE_TEST_SUITE_P(Platforms, DisplayCheckCases, testing::Values(
    Case{"offscreen", nullptr, nullptr},
    Case{"wayland", ":9731", nullptr},
    Case{"wayland;xcb", nullptr, nullptr},
    Case{nullptr, nullptr, "DISPLAY is not set"},
    Case{"", "", "DISPLAY is not set"},
    Case{"xcb", ":9731", ":9731: no X server answers there"},
    Case{"xcb:nograb", "not a display", "DISPLAY is not a display name"}));

// The check takes standard error for a moment to catch what libxcb writes there;
// it is the process's own again afterwards.
TEST(DisplayCheck, GivesStandardErrorBack)
{
    const ScopedVariable platform("QT_QPA_PLATFORM", "xcb");
    const ScopedVariable display("DISPLAY", ":9731");
    testing::internal::CaptureStderr();
    {
        const vcl::DisplayCheck check;
        EXPECT_FALSE(check.problem().empty());
    }
    std::fputs("after the check\n", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after the check\n");
}

} // namespace
