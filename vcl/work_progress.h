#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// What a job that runs in the background tells the window that shows its
// progress, and how that window's Cancel reaches the job. The job calls it from
// its own thread; the window reads it on the user-interface thread.
class TWorkProgress {
public:
    // The job's size in bytes. CancelAnyTime: cancelling leaves nothing changed
    // at any point (a copy written beside its target); otherwise Cancel is
    // offered only until the first byte is written, since from then on a
    // cancelled job would leave its target half-written.
    void Start(std::int64_t Total, bool CancelAnyTime);
    // Before the next Bytes are written: raises EAbort when the user has asked
    // to cancel and may still; otherwise counts them as done.
    void Step(std::int64_t Bytes);

    std::int64_t Total() const { return m_total.load(std::memory_order_relaxed); }
    std::int64_t Done() const { return m_done.load(std::memory_order_relaxed); }
    // True while a Cancel would still be honoured.
    bool CanCancel() const;
    // Asks the job to stop at its next step; true when it will.
    bool Cancel();

private:
    std::atomic<std::int64_t> m_total {0};
    std::atomic<std::int64_t> m_done {0};
    std::atomic<bool> m_anyTime {true};
    std::atomic<bool> m_writing {false};
    std::mutex m_lock;
    bool m_cancelled = false; // guarded by m_lock
};

// Runs Work on a thread of its own while the user-interface thread runs a modal
// loop, as it does for a message box: the forms take no input, but they repaint,
// and timers and posted events run. When the job is still running after half a
// second, a modal window shows Name, the bytes done of the total, a progress bar
// and Cancel (Escape and the window's close act as Cancel). Returns when Work has
// returned; an exception that left Work is raised again here (EAbort when the
// user cancelled, which the error box does not show).
void RunWithProgress(const std::string& Name, const std::function<void(TWorkProgress&)>& Work);
