#pragma once

#include "vcl/control.h"

#include <string>

// A line of text that sizes itself to its text.
class TLabel : public TControl {
    // First of the members: the property binds to what it stores.
    std::string m_caption;

public:
    explicit TLabel(TComponent* AOwner);

    Property<std::string> Caption;

private:
    void setCaption(const std::string& v);
    void fitToText();
};
