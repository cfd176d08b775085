#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace vcl {

// A named value of a component that reads and writes like a field:
//
//     PlayBtn->Enabled = false;
//     TrackBar1->Max = MediaPlayer1->Length;
//     if (MediaPlayer1->Mode == mpPlaying) ...
//
// The component supplies the getter and the setter; the setter is where it keeps
// its invariants and tells the widget. A property belongs to its component and
// is never copied or moved on its own.
template <class T>
class Property {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    Property(Getter get, Setter set) : m_get(std::move(get)), m_set(std::move(set)) {}
    Property(const Property&) = delete;

    operator T() const { return m_get(); }
    T get() const { return m_get(); }

    Property& operator=(const T& value)
    {
        m_set(value);
        return *this;
    }
    // Assigning one property to another copies the value, not the binding.
    Property& operator=(const Property& other)
    {
        m_set(other.get());
        return *this;
    }
    template <class U>
    Property& operator=(const Property<U>& other)
    {
        m_set(static_cast<T>(other.get()));
        return *this;
    }

private:
    Getter m_get;
    Setter m_set;
};

// A property that only reads (a device's Length, a stream's Size).
template <class T>
class ReadOnlyProperty {
public:
    using Getter = std::function<T()>;

    explicit ReadOnlyProperty(Getter get) : m_get(std::move(get)) {}
    ReadOnlyProperty(const ReadOnlyProperty&) = delete;
    ReadOnlyProperty& operator=(const ReadOnlyProperty&) = delete;

    operator T() const { return m_get(); }
    T get() const { return m_get(); }

private:
    Getter m_get;
};

// Binds a property to a plain member that the component stores, with a hook that
// runs after every assignment (to tell the widget).
template <class T, class Hook>
Property<T> stored(T& field, Hook&& afterSet)
{
    return Property<T>([&field] { return field; },
                       [&field, hook = std::forward<Hook>(afterSet)](const T& v) {
                           field = v;
                           hook(v);
                       });
}

// A plain member with nothing to tell: the value is all there is.
template <class T>
Property<T> stored(T& field)
{
    return Property<T>([&field] { return field; }, [&field](const T& v) { field = v; });
}

// Binds a property to a stored member whose apply step (telling the widget, the
// window system, the timer) runs only when the value changes: assigning the value
// it has costs nothing. The step may take the new value or nothing.
template <class T, class Apply>
Property<T> whenChanged(T& field, Apply&& apply)
{
    return Property<T>([&field] { return field; },
                       [&field, step = std::forward<Apply>(apply)](const T& v) {
                           if (field == v)
                               return;
                           field = v;
                           if constexpr (std::is_invocable_v<std::decay_t<Apply>&, const T&>)
                               step(v);
                           else
                               step();
                       });
}

} // namespace vcl

// The component headers and the application code name them without the namespace.
using vcl::Property;
using vcl::ReadOnlyProperty;
