#include "vcl/bit_btn.h"

#include "vcl/bevel_paint.h"
#include "vcl/dispatch.h"
#include "vcl/qt_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Below this contrast with the face, a disabled picture in the shadow colour
// hardly shows (light themes give theirs about 2.3:1, dark ones as little as 1.3:1).
constexpr double kFaintContrast = 3.0;

// The button draws itself, the classic way, rather than through the desktop
// style: the strip's pictures are made for this face and its exact pixel layout.
class BitBtnWidget : public QAbstractButton {
public:
    BitBtnWidget()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(75, 25);
    }

    void setCaption(const QString& caption)
    {
        setText(caption);
        update();
    }

    // Loads the picture (a resource path or a file path); an empty name or a
    // picture that does not load leaves the button without one.
    void setGlyph(const std::string& name)
    {
        m_glyph = QImage();
        if (!name.empty()) {
            // Read by the reader that the name's suffix names. Left to guess,
            // the toolkit first loads every image plugin it has to ask each of
            // them, and the strip's first button would pay for that while a
            // file given on the command line waits to start.
            const QString path = QString::fromStdString(name);
            QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
            reader.setAutoDetectImageFormat(false);
            m_glyph = reader.read();
            // A picture whose name does not say its format is looked at.
            if (m_glyph.isNull())
                m_glyph = QImage(path);
        }
        if (!m_glyph.isNull())
            m_glyph = m_glyph.convertToFormat(QImage::Format_ARGB32);
        // The strip's own pictures are drawn by their pixel rules for the
        // screen's scale; the file holds the same rules' 1× pixels.
        m_rule = std::nullopt;
        m_ruled = QImage();
        if (!m_glyph.isNull() && name.starts_with(":/"))
            m_rule = vcl::pixels::glyphOfFile(name);
        update();
    }

    void setNumGlyphs(int count)
    {
        m_numGlyphs = std::clamp(count, 1, 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor face = vcl::toQColor(clBtnFace);
        const QColor shadow = vcl::toQColor(clBtnShadow);
        const QColor highlight = vcl::toQColor(clBtnHighlight);
        const QColor dark = vcl::darkEdge();
        const QColor& light = face;
        const QRect r = rect();
        const bool down = isDown();

        // The face and its edges on the screen's own pixels, each edge as many
        // pixels wide as the scale makes of one.
        p.save();
        const vcl::DevicePixels device = vcl::toDevicePixels(p, r);
        const QRect d = device.rect;
        const int e = device.unit;
        p.fillRect(d, face);
        if (down) {
            vcl::drawBevel(p, d, dark, highlight, e);
            vcl::drawBevel(p, d.adjusted(e, e, -e, -e), shadow, light, e);
        } else {
            vcl::drawBevel(p, d, highlight, dark, e);
            vcl::drawBevel(p, d.adjusted(e, e, -e, -e), light, shadow, e);
        }

        // Glyph and caption side by side, centred together; the content moves one
        // pixel right and down while the button is held. The layout is in the
        // control's pixels; a ruled glyph then lands on the device pixel nearest
        // its place, drawn there at its own size, and the caption is drawn by
        // the font.
        const QImage glyph = currentGlyph(face, shadow, highlight, device.scale);
        const bool ruled = m_rule.has_value() && device.scale >= vcl::pixels::kSmallestScale && !glyph.isNull();
        const QSize glyphSize = ruled ? QSize(vcl::pixels::kGlyphSize[0], vcl::pixels::kGlyphSize[1]) : glyph.size();
        const QString caption = text();
        const QFontMetrics metrics(font());
        const int spacing = !glyph.isNull() && !caption.isEmpty() ? 4 : 0;
        const int textWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
        const int contentWidth = glyphSize.width() + spacing + textWidth;
        const int shift = down ? 1 : 0;
        int x = (r.width() - contentWidth) / 2 + shift;
        const int glyphTop = (r.height() - glyphSize.height()) / 2 + shift;
        // Held, it moves by one line's width, as the edges are drawn. Inside
        // the edges only: at some scales a glyph's picture rounds a pixel wider
        // than the face, and a disabled one's ground is the face's colour.
        if (ruled) {
            p.setClipRect(d.adjusted(2 * e, 2 * e, -2 * e, -2 * e), Qt::IntersectClip);
            p.drawImage(d.left() + vcl::pixels::edge(x - shift, device.scale) + shift * e,
                        d.top() + vcl::pixels::edge(glyphTop - shift, device.scale) + shift * e, glyph);
        }
        p.restore();
        if (!glyph.isNull()) {
            if (!ruled)
                p.drawImage(x, glyphTop, glyph);
            x += glyphSize.width() + spacing;
        }
        if (!caption.isEmpty()) {
            const QRect textRect(x, shift, textWidth, r.height());
            if (vcl::ownEnabled(this)) {
                p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
                p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
            } else {
                // The classic engraved look of a disabled caption.
                p.setPen(highlight);
                p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, caption);
                p.setPen(shadow);
                p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
            }
        }

        // A dotted focus rectangle, only once the keyboard has been used to move
        // the focus, as desktops do for buttons.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = r.adjusted(4, 4, -4, -4);
            option.backgroundColor = face;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter presses a focused button as Space does.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && event->modifiers() == Qt::NoModifier) {
            if (!event->isAutoRepeat())
                click();
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    // One image of the picture: the first for an enabled button, the second (when
    // there is one) for a disabled one. The picture's bottom-left pixel is its
    // transparent colour and lets the face show through.
    // A ruled glyph is drawn for `scale`, the loaded picture as it is.
    QImage currentGlyph(const QColor& face, const QColor& shadow, const QColor& highlight, double scale)
    {
        const QImage& source = picture(scale);
        if (source.isNull())
            return {};
        const int width = source.width() / m_numGlyphs;
        if (width <= 0)
            return {};
        const int index = !vcl::ownEnabled(this) && m_numGlyphs >= 2 ? 1 : 0;
        QImage image = source.copy(index * width, 0, width, source.height());
        const QRgb transparent = source.pixel(0, source.height() - 1);
        const bool disabled = !vcl::ownEnabled(this);
        // The pictures draw in black, which a dark theme's face would swallow:
        // there they draw in the theme's button text colour instead. (The
        // theme's: a caption's font may have set the button's own.)
        const QPalette theme = QApplication::palette();
        const QRgb ink =
            vcl::readableText(Qt::black, face, theme.color(QPalette::Active, QPalette::ButtonText)).rgba();
        // A disabled picture is drawn in the shadow colour, as classic faces
        // are; where a dark theme's shadow hardly differs from its face, in the
        // theme's colour for disabled text, where that stands out more.
        const QColor disabledText = theme.color(QPalette::Disabled, QPalette::ButtonText);
        const double shadowContrast = vcl::contrastRatio(shadow, face);
        const bool faint = shadowContrast < kFaintContrast && vcl::contrastRatio(disabledText, face) > shadowContrast;
        const QRgb disabledInk = (faint ? disabledText : shadow).rgba();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x] | 0xFF000000u;
                if (pixel == transparent)
                    line[x] = disabled ? face.rgba() : qRgba(0, 0, 0, 0);
                else if (disabled && pixel == qRgb(128, 128, 128))
                    line[x] = disabledInk;
                else if (disabled && pixel == qRgb(255, 255, 255))
                    line[x] = highlight.rgba();
                else if (pixel == qRgb(0, 0, 0))
                    line[x] = ink;
            }
        }
        return image;
    }

    // The picture at `scale`: a ruled glyph drawn for it (kept until the scale
    // changes, as when the window moves to another screen), else the file's.
    const QImage& picture(double scale)
    {
        if (!m_rule || scale < vcl::pixels::kSmallestScale)
            return m_glyph;
        if (m_ruled.isNull() || m_ruledScale != scale) {
            static const QRgb kVga[16] = {
                qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
            m_ruled = vcl::canvasImage(vcl::pixels::buttonGlyph(*m_rule, scale), kVga);
            m_ruledScale = scale;
        }
        return m_ruled;
    }

    QImage m_glyph;
    int m_numGlyphs = 1;
    std::optional<vcl::pixels::Glyph> m_rule;
    QImage m_ruled;
    double m_ruledScale = 0;
};

BitBtnWidget* button(const TBitBtn* control)
{
    return static_cast<BitBtnWidget*>(control->widget());
}

} // namespace

TBitBtn::TBitBtn(TComponent* AOwner)
    : TControl(AOwner, new BitBtnWidget),
      Caption(this, m_caption, &TBitBtn::setCaption),
      Glyph(this, m_glyph, &TBitBtn::setGlyph),
      NumGlyphs(this, m_numGlyphs, &TBitBtn::setNumGlyphs),
      AccessibleName(this, m_accessibleName, &TBitBtn::setAccessibleName)
{
    // A real click (pressed and released over the button) and Space or Enter on
    // the focused button; Qt delivers none of them to a disabled button.
    QObject::connect(button(this), &QAbstractButton::clicked, button(this),
                     [this] { vcl::fire(OnClick, this); });
}

void TBitBtn::setCaption(const std::string& v)
{
    m_caption = v;
    button(this)->setCaption(QString::fromStdString(v));
}

void TBitBtn::setGlyph(const std::string& v)
{
    m_glyph = v;
    button(this)->setGlyph(v);
}

void TBitBtn::setNumGlyphs(int v)
{
    m_numGlyphs = v;
    button(this)->setNumGlyphs(v);
}

void TBitBtn::setAccessibleName(const std::string& v)
{
    m_accessibleName = v;
    widget()->setAccessibleName(QString::fromStdString(v));
}

void TBitBtn::Click()
{
    // As a click would: a disabled button does nothing.
    if (Enabled)
        vcl::fire(OnClick, this);
}
