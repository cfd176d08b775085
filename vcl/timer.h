#pragma once

#include "vcl/component.h"

#include <memory>

// A periodic timer. Switching it on starts a new period; ticks arrive through the
// message loop (also inside modal loops) and run OnTimer through the dispatch point,
// unwatched: a tick changes nothing that a handler watcher publishes.
class TTimer : public TComponent {
    // First of the members: the properties bind to what it stores.
    struct Impl;
    std::unique_ptr<Impl> m;

public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    Property<int> Interval;   // milliseconds, 1000 by default
    Property<bool> Enabled;   // on by default

    TNotifyEvent OnTimer;
};
