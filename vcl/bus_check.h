#pragma once

#include <functional>

class QObject;

namespace vcl {

// What the program found of the session bus before its first window.
enum class SessionBusState {
    Unchecked,   // not looked at (a test, or an address the check cannot reach): ask as usual
    Absent,      // none there: nothing connects to it, nothing starts one
    Late,        // there, but it did not answer in time: it is waited for in the background
    Answered,    // it answered in time
};

// Looks for the session bus and the accessibility bus before the toolkit starts,
// with a handshake of our own on a thread of its own, for at most half a second:
// a bus that is stopped or hung never answers, and the toolkit's accessibility
// bridge, which connects to both while the first widget is made, would wait for
// it with the window not yet shown. Where a bus does not answer in time, the
// bridge is switched off for the run; where there is no session bus at all, the
// bus library is told so, so that it starts none. Changes the environment: call
// it once, before any other thread of the program starts, and before Qt.
void checkBusesBeforeToolkit();

SessionBusState sessionBusState();

// Runs `ready` on the UI thread, through `context`'s event queue, once the
// session bus answers (soon, where it has already); never where it is absent.
// At most one wait per context; forgetSessionBusWait drops it, and must come
// before the context is destroyed.
void whenSessionBusAnswers(QObject* context, std::function<void()> ready);
void forgetSessionBusWait(QObject* context);

} // namespace vcl
