#include "vcl/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : m_owner(AOwner)
{
    vcl::assertUiThread();
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    vcl::assertUiThread();
    DestroyComponents();
    if (m_owner) {
        auto& siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // Last created first, so that a component never outlives one it was built on.
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        last->m_owner = nullptr;
        delete last;
    }
}
