#pragma once

#include "vcl/control.h"

#include <string>

// A one-line edit box. ReadOnly: the text can be selected and copied, not changed.
class TEdit : public TControl {
    // First of the members: the properties bind to what it stores.
    std::string m_text;
    bool m_readOnly = false;
    std::string m_accessibleName;

public:
    explicit TEdit(TComponent* AOwner);

    Property<std::string> Text;
    Property<bool> ReadOnly;
    // The name that assistive technology reads for the box.
    Property<std::string> AccessibleName;

private:
    void setText(const std::string& v);
    void setReadOnly(bool v);
    void setAccessibleName(const std::string& v);
};
