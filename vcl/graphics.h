#pragma once

#include <cstdint>
#include <string>

// A colour: either an RGB value (0x00BBGGRR) or a named system colour, which
// follows the desktop's palette and so the user's colour scheme.
using TColor = std::uint32_t;

constexpr TColor kSystemColor = 0x80000000u;
constexpr TColor clActiveCaption = kSystemColor | 2;
constexpr TColor clWindowText = kSystemColor | 8;
constexpr TColor clBtnFace = kSystemColor | 15;
constexpr TColor clBtnShadow = kSystemColor | 16;
constexpr TColor clBtnHighlight = kSystemColor | 20;
constexpr TColor clBlack = 0x000000u;

// The font of a form or control. Height in pixels, as the form description gives it.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = 11;
    TColor Color = clWindowText;
    bool Bold = false;

    bool operator==(const TFont&) const = default;
};
