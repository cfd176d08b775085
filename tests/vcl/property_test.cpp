#include "vcl/component.h"
#include "vcl/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A component in miniature: its state first, then the properties bound to it,
// each setter counting its calls.
class Gadget {
    int m_size = 3;
    std::string m_label = "a";
    int m_place = 0;
    bool m_flag = false;
    int m_derived = 10;

public:
    Property<int> Size;
    Property<std::string> Label;
    Property<int> Place;
    Property<int> Derived;
    Property<bool> Flag;

    std::vector<std::string> calls;

    Gadget()
        : Size(this, m_size, &Gadget::setSize),
          Label(this, m_label, &Gadget::setLabel),
          Place(this, m_place, &Gadget::setPlace, vcl::everyAssignment),
          Derived(this, &Gadget::derived, &Gadget::setDerived),
          Flag(m_flag)
    {
    }

private:
    void setSize(int v)
    {
        // A setter may keep an invariant: the stored value is what reads give.
        m_size = v < 0 ? 0 : v;
        calls.push_back("size " + std::to_string(v));
    }
    void setLabel(const std::string& v)
    {
        m_label = v;
        calls.push_back("label " + v);
    }
    void setPlace(int v)
    {
        m_place = v;
        calls.push_back("place " + std::to_string(v));
    }
    int derived() const { return m_derived * 2; }
    void setDerived(int v)
    {
        m_derived = v;
        calls.push_back("derived " + std::to_string(v));
    }
};

TEST(Property, StoredMemberSkipsTheValueItHolds)
{
    Gadget g;
    g.Size = 3;
    g.Label = "a";
    EXPECT_TRUE(g.calls.empty());
    g.Size = 5;
    g.Size = 5;
    g.Label = "b";
    EXPECT_EQ(g.calls, (std::vector<std::string>{"size 5", "label b"}));
    EXPECT_EQ(g.Size, 5);
    EXPECT_EQ(g.Label.get(), "b");
}

TEST(Property, TheSetterKeepsItsInvariantAndTheComparisonIsWithWhatItStored)
{
    Gadget g;
    g.Size = -4;
    EXPECT_EQ(g.Size, 0);
    // -4 is not the stored 0, so the setter runs again; 0 is, so it does not.
    g.Size = -4;
    g.Size = 0;
    EXPECT_EQ(g.calls, (std::vector<std::string>{"size -4", "size -4"}));
}

TEST(Property, EveryAssignmentAndGetterBindingsCallTheSetterEachTime)
{
    Gadget g;
    g.Place = 0;
    g.Place = 0;
    g.Derived = 10;
    g.Derived = 10;
    EXPECT_EQ(g.calls, (std::vector<std::string>{"place 0", "place 0", "derived 10", "derived 10"}));
    EXPECT_EQ(g.Derived, 20);
}

TEST(Property, APlainMemberStoresAndAnotherPropertyGivesItsValue)
{
    Gadget a, b;
    a.Flag = true;
    EXPECT_TRUE(a.Flag);
    b.Size = a.Derived;   // of another type's binding: the value, not the binding
    EXPECT_EQ(b.Size, 20);
    b.Flag = a.Flag;
    EXPECT_TRUE(b.Flag);
    b.Flag = false;
    EXPECT_TRUE(a.Flag);
}

#ifdef SONETTA_CHECK_UI_THREAD
constexpr bool kChecksThreads = true;
#else
constexpr bool kChecksThreads = false;
#endif

// Components belong to the thread of the message loop: a read or a write from
// another thread ends the program with a message, where the build checks it.
TEST(PropertyDeathTest, AComponentTouchedOffTheUserInterfaceThreadEndsTheProgram)
{
    if (!kChecksThreads)
        GTEST_SKIP() << "this build does not check threads";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTimer timer(nullptr);
    EXPECT_DEATH(std::thread([&] { timer.Enabled = false; }).join(), "off the user-interface thread");
    EXPECT_DEATH(std::thread([&] { (void)timer.Interval.get(); }).join(), "off the user-interface thread");
    EXPECT_DEATH(std::thread([] { TComponent orphan(nullptr); }).join(), "off the user-interface thread");
    // On its own thread the same calls are fine.
    timer.Enabled = false;
    EXPECT_FALSE(timer.Enabled);
}

} // namespace
