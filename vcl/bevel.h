#pragma once

#include "vcl/control.h"

enum TBevelShape { bsBox, bsFrame };
enum TBevelStyle { bsLowered, bsRaised };

// A decorative frame; takes no input.
class TBevel : public TControl {
public:
    explicit TBevel(TComponent* AOwner);

    Property<TBevelShape> Shape;
    Property<TBevelStyle> Style;

private:
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;
};
