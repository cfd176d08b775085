#include "vcl/image.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// The picture at the top-left, as large as it is; it is neither scaled nor centred.
class ImageWidget : public QWidget {
public:
    ImageWidget() { resize(105, 105); }

    void setPicture(const QPixmap& picture)
    {
        m_picture = picture;
        update();
    }

    const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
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
    image(this)->setPicture(picture);
    if (m_autoSize && !picture.isNull()) {
        Width = picture.width();
        Height = picture.height();
    }
}
