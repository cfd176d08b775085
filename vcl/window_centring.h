#pragma once

// Private to the layer: keeps the layer's own modal windows (the boxes, the
// progress window) centred on their screen.

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vcl {

// Qt places a window before it has its final size, and before the window manager
// has told the size of its frame; the window is centred once it is shown and
// sized, and once more when the frame is known. The window calls shown() from its
// showEvent and seen() from its event().
class WindowCentring {
public:
    void shown(QWidget& window)
    {
        centre(window);
        m_frameKnown = window.frameGeometry() != window.geometry();
    }

    void seen(QWidget& window, QEvent::Type type)
    {
        // The frame is known by the time the window is first painted or activated.
        if (!m_frameKnown && window.isVisible()
            && (type == QEvent::Paint || type == QEvent::WindowActivate || type == QEvent::Move)
            && window.frameGeometry() != window.geometry()) {
            m_frameKnown = true;
            centre(window);
        }
    }

private:
    static void centre(QWidget& window)
    {
        const QScreen* display = window.screen();
        if (!display)
            return;
        const QRect area = display->geometry();
        const QSize outer = window.frameGeometry().size();
        window.move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                    area.y() + std::max(0, (area.height() - outer.height()) / 2));
    }

    bool m_frameKnown = false;
};

} // namespace vcl
