// The floor under any Qt Widgets program that wakes ten times a second: a
// small window of the strip's size and a precise 100 ms timer whose handler
// does nothing, as the player's slider timer is when there is nothing to move.
// bench/gui measures it the same way and in the same round as the player,
// beside bench/wakeup_floor's bare poll(): what is left between this and the
// paused player is the player's own; what lies between the two floors is the
// toolkit's event loop.
//
//     qt_timer_floor   (until it is ended)

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("qt timer floor"));
    window.resize(105, 17);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(100);
    return app.exec();
}
