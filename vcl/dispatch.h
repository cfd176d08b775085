#pragma once

#include "vcl/component.h"

#include <exception>
#include <functional>

namespace vcl {

// The one place through which every event handler of the layer runs. An exception
// that leaves a handler is given to the installed exception handler (the
// application's error box) and goes no further: none ever crosses Qt's event loop.
// An EAbort ends its handler without being reported.
void dispatch(const std::function<void()>& call);

// As dispatch, but no watcher runs after it: for the handlers of events that by
// their nature change nothing a watcher publishes (a timer's tick, which moves
// the slider's thumb ten times a second; the position is read when asked).
// Handlers that it runs through dispatch, in a box it opens, say, are watched.
void dispatchUnwatched(const std::function<void()>& call);

// Runs an event if it is bound.
inline void fire(const TNotifyEvent& event, TObject* sender)
{
    if (event)
        dispatch([&] { event(sender); });
}

// Watchers of the program's state run after every handler that dispatch ran
// (nested ones too, also one that raised), so that a component publishing that
// state (the media controls) sees whatever a handler changed, wherever it changed
// it. Work that a watcher does runs no watcher again. `key` names the watcher for
// its removal.
void addHandlerWatcher(const void* key, std::function<void()> watcher);
void removeHandlerWatcher(const void* key);
// Runs the watchers now, in the middle of a handler: before a modal loop starts
// (a box, a dialog), so that what they publish is already true while it is up,
// and when the state changed without a handler (a mixer set the volume).
void runHandlerWatchers();

using ExceptionHandler = std::function<void(std::exception_ptr)>;

// TApplication installs its default exception handler here; tests may install
// their own. Returns the handler that was installed before.
ExceptionHandler setExceptionHandler(ExceptionHandler handler);

} // namespace vcl
