#include "vcl/qt_font.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cstdlib>
#include <mutex>

namespace vcl {
namespace {

// The forms are designed with the classic 11-pixel bitmap sans of their time. Linux
// desktops do not have it; Liberation Sans has the same metrics as the usual
// stand-in, so text keeps its width and the labels their designed sizes.
void registerSubstitutes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("DejaVu Sans")});
    });
}

QPalette currentPalette()
{
    return qApp ? QApplication::palette() : QPalette();
}

} // namespace

QFont toQFont(const TFont& font)
{
    registerSubstitutes();
    QFont result(QString::fromStdString(font.Name));
    // A form description stores the character height, negative in the classic
    // format; either sign means the same pixel height here.
    const int pixels = std::abs(font.Height);
    if (pixels > 0)
        result.setPixelSize(pixels);
    result.setBold(font.Bold);
    return result;
}

QColor toQColor(TColor color)
{
    if (color & kSystemColor) {
        // Named colours resolve through the palette at the moment they are used, so
        // they follow the desktop's colour scheme.
        const QPalette palette = currentPalette();
        switch (color) {
        case clActiveCaption:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case clWindowText:
            return palette.color(QPalette::Active, QPalette::WindowText);
        case clBtnShadow:
            return palette.color(QPalette::Active, QPalette::Dark);
        case clBtnHighlight:
            return palette.color(QPalette::Active, QPalette::Light);
        case clBtnFace:
        default:
            return palette.color(QPalette::Active, QPalette::Button);
        }
    }
    // 0x00BBGGRR
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void applyTextColor(QWidget* widget, TColor color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    const QColor text = toQColor(color);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, text);
    widget->setPalette(palette);
}

} // namespace vcl
