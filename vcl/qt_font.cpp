#include "vcl/qt_font.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace vcl {
namespace {

// The form descriptions name an 11-pixel bitmap sans that Linux desktops do
// not have; Liberation Sans has the same metrics as the usual stand-in, so text
// keeps its width and the labels their designed sizes.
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

double relativeLuminance(const QColor& color)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

constexpr char kTextColorProperty[] = "vclTextColor";

void setTextColors(QWidget* widget, TColor color)
{
    // Each text role with the background it is drawn on: labels on the form's
    // face (which the forms paint in the button colour), captions on a button's
    // face, an edit box's text on its base.
    struct Pair {
        QPalette::ColorRole text, background;
    };
    constexpr Pair pairs[] = {{QPalette::WindowText, QPalette::Button},
                              {QPalette::ButtonText, QPalette::Button},
                              {QPalette::Text, QPalette::Base}};
    const QPalette theme = currentPalette();
    const QColor designed = toQColor(color);
    QPalette palette = widget->palette();
    for (const Pair& pair : pairs)
        palette.setColor(pair.text, readableText(designed, theme.color(QPalette::Active, pair.background),
                                                 theme.color(QPalette::Active, pair.text)));
    widget->setPalette(palette);
}

// Sets the text colours again when the theme changes while the program runs.
// The change reaches a control as the palette its window passes on (our own
// setPalette sends that event too, hence the guard).
class TextColorKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange) && !m_setting) {
            auto* widget = static_cast<QWidget*>(watched);
            m_setting = true;
            setTextColors(widget, widget->property(kTextColorProperty).value<TColor>());
            m_setting = false;
        }
        return false;
    }

private:
    bool m_setting = false;
};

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

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableText(const QColor& designed, const QColor& background, const QColor& themeText)
{
    return contrastRatio(designed, background) >= kReadableContrast ? designed : themeText;
}

void applyTextColor(QWidget* widget, TColor color)
{
    if (!widget)
        return;
    const bool kept = widget->property(kTextColorProperty).isValid();
    widget->setProperty(kTextColorProperty, QVariant::fromValue(color));
    if (!kept)
        widget->installEventFilter(new TextColorKeeper(widget));
    setTextColors(widget, color);
}

} // namespace vcl
