#include "vcl/image.h"

#include "vcl/bevel_paint.h"
#include "vcl/ruled_pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace {

// The picture at the top-left, as large as it is; it is neither scaled nor
// centred. A picture that the pixel rules draw (the strip picture, the program
// icon) is drawn for the screen's scale instead, on the device pixels its
// designed size covers.
class ImageWidget : public QWidget {
public:
    ImageWidget() { resize(105, 105); }

    void setPicture(const QPixmap& picture, const QString& path)
    {
        m_picture = picture;
        m_path = path;
        m_ruled = QImage();
        update();
    }

    const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        const QRect designed(QPoint(0, 0), m_picture.deviceIndependentSize().toSize());
        p.save();
        const vcl::DevicePixels device = vcl::toDevicePixels(p, designed);
        // Drawn again only when the scale or the place between device pixels
        // changes, as when the window moves to another screen.
        const QPointF origin = p.worldTransform().inverted().map(QPointF(0, 0));
        const QPointF between(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
        if (m_ruledScale != device.scale || m_ruledBetween != between || (m_ruled.isNull() && !m_notRuled)) {
            m_ruled = vcl::ruledPicture(m_path, device.scale, between);
            m_notRuled = m_ruled.isNull();
            m_ruledScale = device.scale;
            m_ruledBetween = between;
        }
        if (!m_ruled.isNull())
            p.drawImage(device.rect.topLeft(), m_ruled);
        p.restore();
        if (m_ruled.isNull())
            p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    QString m_path;
    QImage m_ruled;
    bool m_notRuled = false;
    double m_ruledScale = 0;
    QPointF m_ruledBetween;
};

ImageWidget* image(const TImage* control)
{
    return static_cast<ImageWidget*>(control->widget());
}

} // namespace

TImage::TImage(TComponent* AOwner)
    : TControl(AOwner, new ImageWidget),
      AutoSize(this, m_autoSize, &TImage::setAutoSize),
      Picture(this, m_picture, &TImage::setPicture)
{
}

void TImage::setAutoSize(bool v)
{
    m_autoSize = v;
    applyPicture();
}

void TImage::setPicture(const std::string& v)
{
    m_picture = v;
    applyPicture();
}

void TImage::applyPicture()
{
    // A resource or file path; an icon file gives its first (largest listed)
    // image, with its transparency. A picture that does not load shows nothing.
    QPixmap picture;
    if (!m_picture.empty())
        picture.load(QString::fromStdString(m_picture));
    image(this)->setPicture(picture, QString::fromStdString(m_picture));
    if (m_autoSize && !picture.isNull()) {
        Width = picture.width();
        Height = picture.height();
    }
}
