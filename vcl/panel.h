#pragma once

#include "vcl/control.h"

#include <string>

// A panel: one raised outer bevel one pixel wide, the button face, caption centred.
class TPanel : public TControl {
public:
    explicit TPanel(TComponent* AOwner);

    Property<std::string> Caption;

private:
    std::string m_caption;
};
