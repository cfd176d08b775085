#pragma once

#include "vcl/control.h"

enum TBevelShape { bsBox, bsFrame };
enum TBevelStyle { bsLowered, bsRaised };

// A decorative frame; takes no input.
class TBevel : public TControl {
    // First of the members: the properties bind to what it stores.
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;

public:
    explicit TBevel(TComponent* AOwner);

    Property<TBevelShape> Shape;
    Property<TBevelStyle> Style;

private:
    void setShape(TBevelShape v);
    void setStyle(TBevelStyle v);
};
