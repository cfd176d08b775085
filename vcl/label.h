#pragma once

#include "vcl/control.h"

#include <string>

// A line of text that sizes itself to its text.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);

    Property<std::string> Caption;

private:
    void fitToText();

    std::string m_caption;
};
