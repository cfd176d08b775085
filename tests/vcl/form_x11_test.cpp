// TForm on a real X server: what a frame change tells the window manager.

#include "strip_form.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A round trip: when it returns, the server has handled every request sent before.
void sync(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The test's own connection to the server, as a window manager would hold one: it
// hears every change of the window's properties.
class Observer {
public:
    explicit Observer(xcb_window_t window) : m_window(window)
    {
        m_c = xcb_connect(nullptr, nullptr);
        const auto cookie = xcb_intern_atom(m_c, 0, std::strlen("_MOTIF_WM_HINTS"), "_MOTIF_WM_HINTS");
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, cookie, nullptr)) {
            m_motif = reply->atom;
            std::free(reply);
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, m_window, XCB_CW_EVENT_MASK, &mask);
        sync(m_c);
    }
    ~Observer() { xcb_disconnect(m_c); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // How often the decoration hints were written since the last call, once the
    // program's requests so far have all been handled.
    int hintWrites()
    {
        sync(qtConnection());
        sync(m_c);
        int writes = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == m_window && notify->atom == m_motif)
                    ++writes;
            }
            std::free(event);
        }
        return writes;
    }

    // The decorations field of the hints, or nothing when there are none.
    std::optional<std::uint32_t> decorations()
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_window, m_motif, m_motif, 0, 5), nullptr);
        std::optional<std::uint32_t> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 12)
            result = static_cast<const std::uint32_t*>(xcb_get_property_value(reply))[2];
        std::free(reply);
        return result;
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window;
    xcb_atom_t m_motif = XCB_ATOM_NONE;
};

constexpr std::uint32_t kDecorTitle = 1u << 3;

class X11FormTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(qtConnection(), nullptr) << "not on the xcb platform";
        form = makeStripForm();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
        observer = std::make_unique<Observer>(static_cast<xcb_window_t>(form->window()->winId()));
    }

    std::unique_ptr<TForm> form;
    std::unique_ptr<Observer> observer;
};

// A window manager reads the hints whenever they change. Written twice in one
// change, first with a frame and then without, they may frame the window for a
// moment and move it by that frame, so each change must write them once, final.
TEST_F(X11FormTest, EachFrameChangeWritesTheDecorationHintsOnceAndFinal)
{
    struct Step {
        const char* what;
        TFormBorderStyle style;
        TBorderIcons icons;
        bool managerDrawsTitle;
    };
    const Step steps[] = {
        {"first title bar of a shown window", bsSingle, {}, false},
        {"title bar off", bsNone, {}, false},
        {"title bar on again", bsSingle, {}, false},
        {"a system menu: the window manager's title bar", bsSingle, {true, false, false}, true},
        {"no system menu: the form's own title bar again", bsSingle, {}, false},
    };
    ASSERT_EQ(observer->hintWrites(), 0);
    for (const Step& step : steps) {
        if (step.style != form->BorderStyle.get())
            form->BorderStyle = step.style;
        else
            form->BorderIcons = step.icons;
        EXPECT_EQ(observer->hintWrites(), 1) << step.what;
        const std::optional<std::uint32_t> decorations = observer->decorations();
        ASSERT_TRUE(decorations) << step.what;
        EXPECT_EQ((*decorations & kDecorTitle) != 0, step.managerDrawsTitle) << step.what;
        if (!step.managerDrawsTitle) {
            EXPECT_EQ(*decorations, 0u) << step.what << ": the form draws its frame itself";
        }
    }
}

} // namespace
