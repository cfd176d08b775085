#pragma once

#include "vcl/property.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The root of every component, as the application code sees it.
class TObject {
public:
    virtual ~TObject() = default;
};

// Every event of the layer has this one shape; the application's handlers ignore Sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to an owner, which destroys it (last created first) when it
// is destroyed itself. Forms own all their components.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }

    // Creates a component owned by this one: `PlayBtn = make<TBitBtn>();`
    template <class C, class... Args>
    C* make(Args&&... args)
    {
        return new C(this, std::forward<Args>(args)...);
    }

protected:
    // Destroys the owned components now, last created first. A component whose
    // members must outlive its children (a form's window, the application's Qt
    // object) calls this at the start of its destructor.
    void DestroyComponents();

private:
    TComponent* m_owner;
    std::vector<TComponent*> m_components;
};
