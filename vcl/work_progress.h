#pragma once

#include "mci/locking.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// What a job that runs in the background tells the window that shows its
// progress, and how that window's Cancel reaches the job. The job calls it from
// its own thread; the window reads it on the user-interface thread.
class TWorkProgress {
public:
    // The job's size in bytes. CancelAnyTime: cancelling leaves nothing changed
    // at any point (a copy written beside its target); otherwise Cancel is
    // offered only until the first byte is written, since from then on a
    // cancelled job would leave its target half-written. A job that never
    // calls it (a wait for one call) may be cancelled at any time.
    void Start(std::int64_t Total, bool CancelAnyTime);
    // Before the next Bytes are written: raises EAbort when the user has asked
    // to cancel and may still; otherwise counts them as done.
    void Step(std::int64_t Bytes) MCI_EXCLUDES(m_lock);

    std::int64_t Total() const { return m_total.load(std::memory_order_relaxed); }
    std::int64_t Done() const { return m_done.load(std::memory_order_relaxed); }
    // True while a Cancel would still be honoured.
    bool CanCancel() const;
    // Asks the job to stop at its next step; true when it will.
    bool Cancel() MCI_EXCLUDES(m_lock);
    // A Cancel was honoured.
    bool Cancelled() const MCI_EXCLUDES(m_lock);

private:
    std::atomic<std::int64_t> m_total {0};
    std::atomic<std::int64_t> m_done {0};
    std::atomic<bool> m_anyTime {true};
    std::atomic<bool> m_writing {false};
    mutable mci::Mutex m_lock;
    bool m_cancelled MCI_GUARDED_BY(m_lock) = false;
};

// What the window of a wait says, and what its Cancel may do.
struct TWaitInfo {
    std::string Caption; // the window's title
    std::string Text;    // what is awaited, as a line of the window
    std::string Detail;  // the full name behind it (a path): the line's tooltip
    // The job reports bytes (TWorkProgress::Start, Step): the window shows
    // them of the total with a bar; otherwise a busy bar.
    bool CountsBytes = false;
    // The user may end the wait. Work then must hold everything it uses (take
    // its data by value, never by reference to the caller's), since the wait
    // ends at once and the job is let go to finish its call on its own thread.
    // Without it the wait needs a bound of its own, inside Work, and Work may
    // use the caller's objects: it is always waited for.
    bool Cancellable = true;
};

// Runs Work on a thread of its own while the user-interface thread runs a modal
// loop, as it does for a message box: the forms take no input, but they repaint,
// and timers and posted events run. A job that ends within a few milliseconds
// runs no loop at all. When the job is still running after half a second, a
// modal window says what is awaited, with Cancel where the wait may be
// cancelled (Escape and the window's close act as Cancel).
//
// Returns when Work has returned; an exception that left Work is raised again
// here. Cancel ends the wait at once with EAbort (which the error box does not
// show) and closes the window, whatever Work is doing: the job is told (Step
// raises EAbort in it from then on) and let go, and it ends on its own,
// touching nothing of the caller's. So does the program quitting meanwhile; a
// job that writes is first given three seconds, counted from its last step, to
// finish or stop at its next step. Without an application object (no loop
// to run) Work runs on the caller's thread, as it does where no thread can be
// started.
void RunWithProgress(const TWaitInfo& Wait, std::function<void(TWorkProgress&)> Work);

// A copy to Name: "Copying to NAME" with its bytes, as above. Work must hold its
// data by value.
void RunWithProgress(const std::string& Name, std::function<void(TWorkProgress&)> Work);
