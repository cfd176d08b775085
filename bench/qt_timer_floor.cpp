// The floor under any Qt Widgets program that wakes ten times a second: a
// small window of the strip's size and a precise 100 ms timer whose handler
// does nothing, as the player's slider timer is when there is nothing to move.
// bench/gui measures it the same way and in the same round as the player,
// beside bench/wakeup_floor's bare poll(): what is left between this and the
// paused player is the player's own; what lies between the two floors is the
// toolkit's event loop.
//
// With --thumb, the floor under a window whose thumb follows playing: the
// window of the strip with its slider row, and a timer that moves an 11-pixel
// thumb across a 97-pixel groove in SECONDS, one pixel at a time, as the
// player's thumb crosses its row over a file of that length. It repaints the
// places the thumb left and took, and nothing when the thumb stays on its
// pixels: the least a Qt program pays to show a thumb that moves at that rate.
// Like the player, it sends its pixels over the X connection rather than
// through a shared-memory segment, whose every repaint waits for a round trip.
//
//     qt_timer_floor                  (until it is ended)
//     qt_timer_floor --thumb SECONDS  (until it is ended; the thumb stops at the end)

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStripWidth = 105;
constexpr int kButtonHeight = 17;
constexpr int kGrooveWidth = 97;
constexpr int kRowHeight = 22;
constexpr int kThumbLength = 11;

class Groove : public QWidget {
public:
    explicit Groove(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(3, kButtonHeight + 4, kGrooveWidth, kRowHeight - 6);
    }

    void moveThumbTo(int x)
    {
        x = std::clamp(x, 0, width() - kThumbLength);
        if (x == m_x)
            return;
        const QRect before = thumb();
        m_x = x;
        update(QRegion(before) + thumb());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.fillRect(0, height() / 2 - 2, width(), 4, palette().color(QPalette::Dark));
        p.fillRect(thumb(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Shadow));
        p.drawRect(thumb().adjusted(0, 0, -1, -1));
    }

private:
    QRect thumb() const { return {m_x, 0, kThumbLength, height()}; }

    int m_x = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const double thumbSeconds = argc == 3 && std::strcmp(argv[1], "--thumb") == 0 ? std::atof(argv[2]) : 0;
    if (thumbSeconds > 0)
        setenv("QT_XCB_NO_MITSHM", "1", 0);
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("qt timer floor"));
    window.resize(kStripWidth, thumbSeconds > 0 ? kButtonHeight + kRowHeight : kButtonHeight);
    Groove* groove = thumbSeconds > 0 ? new Groove(&window) : nullptr;
    window.show();

    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!groove)
            return;
        const double done = clock.elapsed() / 1000.0 / thumbSeconds;
        groove->moveThumbTo(static_cast<int>(std::min(done, 1.0) * (kGrooveWidth - kThumbLength) + 0.5));
    });
    timer.start(100);
    return app.exec();
}
