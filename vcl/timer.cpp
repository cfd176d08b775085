#include "vcl/timer.h"

#include "vcl/dispatch.h"

#include <QTimer>

struct TTimer::Impl {
    QTimer timer;
    int interval = 1000;
    bool enabled = true;

    // Starts a new period when the timer should run, stops it otherwise. A timer
    // without a positive interval never ticks.
    void update()
    {
        if (enabled && interval > 0)
            timer.start(interval);
        else
            timer.stop();
    }
};

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner),
      m(std::make_unique<Impl>()),
      Interval(vcl::whenChanged(m->interval, [this] { m->update(); })),
      Enabled(vcl::whenChanged(m->enabled, [this] { m->update(); }))
{
    // Coarse timers may fire up to 5 % late; a 100 ms position update wants to be
    // on time more than it wants to save wake-ups.
    m->timer.setTimerType(Qt::PreciseTimer);
    // The program's one timer moves the slider's thumb; what the desktop is
    // told (vcl/media_controls.h) does not change on a tick, so no watcher
    // looks for a change ten times a second.
    QObject::connect(&m->timer, &QTimer::timeout, [this] {
        if (OnTimer)
            vcl::dispatchUnwatched([this] { OnTimer(this); });
    });
    m->update();
}

TTimer::~TTimer() = default;
