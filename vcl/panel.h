#pragma once

#include "vcl/control.h"

#include <string>

// A panel: one raised outer bevel one pixel wide, the button face, caption centred.
class TPanel : public TControl {
    // First of the members: the property binds to what it stores.
    std::string m_caption;

public:
    explicit TPanel(TComponent* AOwner);

    Property<std::string> Caption;

private:
    void setCaption(const std::string& v);
};
