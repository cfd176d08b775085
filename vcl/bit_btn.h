#pragma once

#include "vcl/control.h"

#include <string>

// A push button with a picture: the classic raised face, and a glyph picture that
// holds NumGlyphs images side by side (enabled, then disabled). The picture's
// bottom-left pixel is its transparent colour; the image is centred and shifted one
// pixel right and down while the button is pressed. The disabled image is drawn with
// grey → clBtnShadow, white → clBtnHighlight, transparent → the button face.
class TBitBtn : public TControl {
    // First of the members: the properties bind to what it stores.
    std::string m_caption, m_glyph, m_accessibleName;
    int m_numGlyphs = 1;

public:
    explicit TBitBtn(TComponent* AOwner);

    Property<std::string> Caption;
    Property<std::string> Glyph;    // a resource path (":/sonetta/play.bmp") or a file path
    Property<int> NumGlyphs;
    // The name that assistive technology reads (the buttons have no caption).
    Property<std::string> AccessibleName;

    TNotifyEvent OnClick;

    // Presses the button from the program, as a click would.
    void Click();

private:
    void setCaption(const std::string& v);
    void setGlyph(const std::string& v);
    void setNumGlyphs(int v);
    void setAccessibleName(const std::string& v);
};
