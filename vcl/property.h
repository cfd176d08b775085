#pragma once

#include "vcl/ui_thread.h"

#include <functional>

namespace vcl {

// Asks a binding to hand every assignment to its setter, the value the member
// already holds included. The setter says why it must act then.
struct EveryAssignment {};
inline constexpr EveryAssignment everyAssignment{};

// A named value of a component that reads and writes like a field:
//
//     PlayBtn->Enabled = false;
//     TrackBar1->Max = MediaPlayer1->Length;
//     if (MediaPlayer1->Mode == mpPlaying) ...
//
// There is one way to bind one. The component declares its state first, then
// binds each property to a named member function of its own, the setter, which
// stores the value, keeps the component's invariants and tells the widget:
//
//     Enabled(this, m_enabled, &TControl::setEnabled)
//
// A property bound to a stored member reads that member, and an assignment of
// the value it holds does nothing (unless bound with everyAssignment). A
// property bound to a named getter reads through it, and every assignment goes
// to the setter, which decides what an unchanged value means. A value with
// nothing to tell (a dialog's Filter, a menu item's Checked) is bound to its
// member alone: the assignment stores it, and that is all. A property
// belongs to its component and is never copied or moved on its own. Components
// belong to the user-interface thread: debug and sanitizer builds check that
// every read and write runs there.
template <class T>
class Property {
public:
    explicit Property(T& stored)
        : m_get([&stored] { return stored; }), m_set([&stored](const T& v) { stored = v; })
    {
    }

    template <class C, class Arg>
    Property(C* owner, const T& stored, void (C::*set)(Arg))
        : m_get([&stored] { return stored; }),
          m_set([owner, set, &stored](const T& v) {
              if (!(stored == v))
                  (owner->*set)(v);
          })
    {
    }

    template <class C, class Arg>
    Property(C* owner, const T& stored, void (C::*set)(Arg), EveryAssignment)
        : m_get([&stored] { return stored; }), m_set([owner, set](const T& v) { (owner->*set)(v); })
    {
    }

    template <class C, class Arg>
    Property(C* owner, T (C::*get)() const, void (C::*set)(Arg))
        : m_get([owner, get] { return (owner->*get)(); }), m_set([owner, set](const T& v) { (owner->*set)(v); })
    {
    }

    Property(const Property&) = delete;

    operator T() const { return get(); }
    T get() const
    {
        assertUiThread();
        return m_get();
    }

    Property& operator=(const T& value)
    {
        assertUiThread();
        m_set(value);
        return *this;
    }
    // Assigning one property to another copies the value, not the binding.
    Property& operator=(const Property& other) { return *this = other.get(); }
    template <class U>
    Property& operator=(const Property<U>& other)
    {
        return *this = static_cast<T>(other.get());
    }

private:
    std::function<T()> m_get;
    std::function<void(const T&)> m_set;
};

// A property that only reads (a device's Length, a stream's Size): a stored
// member or a named getter.
template <class T>
class ReadOnlyProperty {
public:
    explicit ReadOnlyProperty(const T& stored) : m_get([&stored] { return stored; }) {}

    template <class C>
    ReadOnlyProperty(const C* owner, T (C::*get)() const) : m_get([owner, get] { return (owner->*get)(); })
    {
    }

    ReadOnlyProperty(const ReadOnlyProperty&) = delete;
    ReadOnlyProperty& operator=(const ReadOnlyProperty&) = delete;

    operator T() const { return get(); }
    T get() const
    {
        assertUiThread();
        return m_get();
    }

private:
    std::function<T()> m_get;
};

} // namespace vcl

// The component headers and the application code name them without the namespace.
using vcl::Property;
using vcl::ReadOnlyProperty;
