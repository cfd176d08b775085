#pragma once

#include "vcl/form.h"

#include <memory>

// A form made as the program makes its strip: no frame, no title-bar buttons,
// stay on top, a 105 x 17 client area at (20, 1). Not shown yet.
inline std::unique_ptr<TForm> makeStripForm()
{
    auto form = std::make_unique<TForm>(nullptr);
    form->BorderStyle = bsNone;
    form->BorderIcons = TBorderIcons{};
    form->FormStyle = fsStayOnTop;
    form->Caption = "Sonetta 1.2";
    form->Left = 20;
    form->Top = 1;
    form->ClientWidth = 105;
    form->ClientHeight = 17;
    return form;
}
