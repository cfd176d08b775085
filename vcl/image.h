#pragma once

#include "vcl/control.h"

#include <string>

// A picture. With AutoSize the control takes the picture's size.
class TImage : public TControl {
    // First of the members: the properties bind to what it stores.
    bool m_autoSize = false;
    std::string m_picture;

public:
    explicit TImage(TComponent* AOwner);

    Property<bool> AutoSize;
    Property<std::string> Picture;   // a resource path (.bmp, .ico, .png)

private:
    void setAutoSize(bool v);
    void setPicture(const std::string& v);
    void applyPicture();
};
