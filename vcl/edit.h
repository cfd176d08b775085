#pragma once

#include "vcl/control.h"

#include <string>

// A one-line edit box. ReadOnly: the text can be selected and copied, not changed.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* AOwner);

    Property<std::string> Text;
    Property<bool> ReadOnly;

private:
    std::string m_text;
    bool m_readOnly = false;
};
