#pragma once

#include "vcl/control.h"

#include <string>

// A one-line edit box. ReadOnly: the text can be selected and copied, not changed.
class TEdit : public TControl {
    // First of the members: the properties bind to what it stores.
    std::string m_text;
    bool m_readOnly = false;

public:
    explicit TEdit(TComponent* AOwner);

    Property<std::string> Text;
    Property<bool> ReadOnly;

private:
    void setText(const std::string& v);
    void setReadOnly(bool v);
};
