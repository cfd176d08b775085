#include "vcl/work_progress.h"

#include "vcl/exceptions.h"
#include "vcl/modal_box.h"
#include "vcl/window_centring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

void TWorkProgress::Start(std::int64_t Total, bool CancelAnyTime)
{
    m_total.store(Total, std::memory_order_relaxed);
    m_anyTime.store(CancelAnyTime);
}

void TWorkProgress::Step(std::int64_t Bytes)
{
    {
        // Once a byte of a target that cannot be put back has been written, a
        // Cancel comes too late: the door closes before that byte goes, and a
        // Cancel either came before it or is refused.
        mci::LockGuard guard(m_lock);
        if (m_cancelled)
            throw EAbort("Cancelled");
        if (!m_anyTime.load())
            m_writing.store(true);
    }
    m_done.fetch_add(Bytes, std::memory_order_relaxed);
}

bool TWorkProgress::CanCancel() const
{
    // A copy whose last bytes are on their way is finishing: it is not stopped then.
    if (m_anyTime.load())
        return Total() == 0 || Done() < Total();
    return !m_writing.load();
}

bool TWorkProgress::Cancel()
{
    mci::LockGuard guard(m_lock);
    if (!CanCancel())
        return false;
    m_cancelled = true;
    return true;
}

bool TWorkProgress::Cancelled() const
{
    mci::LockGuard guard(m_lock);
    return m_cancelled;
}

namespace vcl {
namespace {

int jobsRunning = 0; // UI thread only

// How long a job may take before the UI thread runs a loop for it: a quick
// open or read ends without one, so nothing else runs in the middle of the
// command that asked for it.
constexpr std::chrono::milliseconds kQuickEnd {5};
// How long a job runs before its window shows, and how often the window
// looks at the job's progress.
constexpr std::chrono::milliseconds kShowAfter {500};
constexpr std::chrono::milliseconds kRefreshEvery {100};
// How long a quitting program waits for a writing job that makes no progress.
constexpr std::chrono::milliseconds kQuitGrace {3000};

// One job, shared by the waiting UI thread and the worker, so that a worker
// let go keeps what it uses until it ends.
struct Job {
    explicit Job(std::function<void(TWorkProgress&)> w) : work(std::move(w)) {}

    std::function<void(TWorkProgress&)> work; // the worker's alone while it runs
    TWorkProgress progress;
    mci::Mutex lock;
    std::condition_variable_any changed; // with lock: the job ended
    bool ended MCI_GUARDED_BY(lock) = false;
    std::exception_ptr failure MCI_GUARDED_BY(lock);
    // The waiting loop, while the UI thread runs it: the worker's end quits it.
    QEventLoop* loop MCI_GUARDED_BY(lock) = nullptr;

    // The worker's whole life.
    void run() MCI_EXCLUDES(lock)
    {
        std::exception_ptr caught;
        try {
            work(progress);
        } catch (...) {
            caught = std::current_exception();
        }
        mci::LockGuard guard(lock);
        failure = std::move(caught);
        ended = true;
        changed.notify_all();
        // By the slot's name, so that the queued call is made and run inside
        // Qt alone: a functor would be built here and run on the UI thread
        // through code of ours, a hand-over ThreadSanitizer cannot see. Under
        // the lock, so that the loop is not gone meanwhile (its destruction
        // drops what is still queued for it).
        if (loop)
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    }

    bool hasEnded() MCI_EXCLUDES(lock)
    {
        mci::LockGuard guard(lock);
        return ended;
    }

    // Waits for the end, for `bound` at most.
    bool awaitEnd(std::chrono::milliseconds bound) MCI_EXCLUDES(lock)
    {
        mci::LockGuard guard(lock);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!ended && changed.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
        return ended;
    }

    // Waits while the job makes progress: until it ends, or until it has
    // taken no step for `idle`.
    bool awaitEndWhileMoving(std::chrono::milliseconds idle) MCI_EXCLUDES(lock)
    {
        std::int64_t seen = progress.Done();
        auto lastMove = std::chrono::steady_clock::now();
        while (!awaitEnd(std::chrono::milliseconds(50))) {
            const auto now = std::chrono::steady_clock::now();
            if (progress.Done() != seen) {
                seen = progress.Done();
                lastMove = now;
            } else if (now - lastMove >= idle) {
                return false;
            }
        }
        return true;
    }

    void setLoop(QEventLoop* l) MCI_EXCLUDES(lock)
    {
        mci::LockGuard guard(lock);
        loop = l;
    }

    // Once ended: what left Work, raised again.
    void finish() MCI_EXCLUDES(lock)
    {
        std::exception_ptr raised;
        {
            mci::LockGuard guard(lock);
            raised = failure;
        }
        if (raised)
            std::rethrow_exception(raised);
    }
};

// "12.3 MB of 200.0 MB", in the user's number format.
QString bytesText(std::int64_t done, std::int64_t total)
{
    const QLocale locale;
    return QStringLiteral("%1 of %2")
        .arg(locale.formattedDataSize(done, 1, QLocale::DataSizeSIFormat),
             locale.formattedDataSize(total, 1, QLocale::DataSizeSIFormat));
}

// The window a long job shows: what is awaited, how far it is, and Cancel.
// Escape and the close box ask for Cancel too. A Cancel that the job takes
// ends the wait at once (onCancel); otherwise the window goes only when the
// job has ended.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(const TWaitInfo& wait, TWorkProgress& progress, std::function<void()> onCancel)
        : m_progress(progress), m_countsBytes(wait.CountsBytes), m_cancellable(wait.Cancellable),
          m_onCancel(std::move(onCancel))
    {
        setWindowTitle(QString::fromStdString(wait.Caption));
        setAccessibleName(windowTitle());
        setWindowModality(Qt::ApplicationModal);
        // No help button, no resizing: a small fixed window.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

        m_name = new QLabel(this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setText(QString::fromStdString(wait.Text));
        if (!wait.Detail.empty()) {
            m_name->setToolTip(QString::fromStdString(wait.Detail).toHtmlEscaped());
            // Screen readers read a label's text as its name; the full path is its description.
            m_name->setAccessibleDescription(QString::fromStdString(wait.Detail));
        }

        m_bytes = new QLabel(this);
        m_bytes->setVisible(m_countsBytes);
        m_bar = new QProgressBar(this);
        // Without bytes to count, a busy bar: the wait is for one call.
        m_bar->setRange(0, m_countsBytes ? 1000 : 0);
        m_bar->setTextVisible(false);
        m_bar->setAccessibleName(QStringLiteral("Progress"));
        m_bar->setMinimumWidth(280);

        m_note = new QLabel(this);
        m_note->setWordWrap(true);
        m_note->hide();

        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setAccessibleName(QStringLiteral("Cancel"));
        m_cancel->setAutoDefault(false);
        m_cancel->setVisible(m_cancellable);
        connect(m_cancel, &QPushButton::clicked, this, [this] { askToCancel(); });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_name);
        layout->addWidget(m_bar);
        layout->addWidget(m_bytes);
        layout->addWidget(m_note);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        refresh();
    }

    void refresh()
    {
        if (!m_countsBytes)
            return;
        const std::int64_t total = m_progress.Total();
        const std::int64_t done = std::min(m_progress.Done(), total);
        m_bar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
        const QString text = bytesText(done, total);
        if (m_bytes->text() != text)
            m_bytes->setText(text);
        if (m_cancellable && !m_progress.CanCancel() && !m_cancel->isHidden()) {
            if (done < total) {
                // Written in place: stopping now would leave half a file.
                m_note->setText(QStringLiteral("The file is being written in place, so the copy cannot be cancelled."));
                m_note->show();
                m_cancel->hide();
            } else {
                m_cancel->setEnabled(false);
            }
        }
    }

    void finish()
    {
        m_finished = true;
        accept();
    }

    // Only the end of the wait closes the window.
    void accept() override
    {
        if (m_finished)
            QDialog::accept();
    }

protected:
    void reject() override
    {
        // Escape: Cancel.
        if (m_finished)
            QDialog::reject();
        else
            askToCancel();
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (m_finished) {
            QDialog::closeEvent(event);
            return;
        }
        event->ignore();
        askToCancel();
    }

    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        m_centring.shown(*this);
    }

    bool event(QEvent* event) override
    {
        m_centring.seen(*this, event->type());
        return QDialog::event(event);
    }

private:
    void askToCancel()
    {
        if (!m_cancellable || m_cancelled || !m_progress.Cancel())
            return;
        m_cancelled = true;
        m_onCancel();
    }

    TWorkProgress& m_progress;
    const bool m_countsBytes;
    const bool m_cancellable;
    std::function<void()> m_onCancel;
    QLabel* m_name = nullptr;
    QLabel* m_bytes = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelled = false;
    bool m_finished = false;
    WindowCentring m_centring;
};

} // namespace

bool backgroundJobRunning() { return jobsRunning > 0; }

bool modalLoopRunning() { return QApplication::activeModalWidget() || backgroundJobRunning(); }

} // namespace vcl

void RunWithProgress(const TWaitInfo& Wait, std::function<void(TWorkProgress&)> Work)
{
    auto job = std::make_shared<vcl::Job>(std::move(Work));
    // Without an application there is no loop to run and no window to keep
    // answering (a tool, a test without windows): the job runs here.
    if (!QCoreApplication::instance()) {
        job->work(job->progress);
        return;
    }

    ++vcl::jobsRunning;
    struct Running {
        ~Running() { --vcl::jobsRunning; }
    } running;

    std::thread worker;
    try {
        worker = std::thread([job] { job->run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the job runs here, as it would have without one.
        job->work(job->progress);
        return;
    }
    if (job->awaitEnd(vcl::kQuickEnd)) {
        worker.join();
        job->finish();
        return;
    }

    QEventLoop loop;
    job->setLoop(&loop);
    bool cancelled = false;
    vcl::ProgressWindow window(Wait, job->progress, [&] {
        cancelled = true;
        loop.quit();
    });
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &window, [&] {
        if (!job->hasEnded()) {
            window.refresh();
            window.show();
        }
    });
    show.start(vcl::kShowAfter);
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &window, [&] {
        if (window.isVisible())
            window.refresh();
    });
    refresh.start(vcl::kRefreshEvery);

    if (!job->hasEnded())
        loop.exec();
    job->setLoop(nullptr);
    show.stop();
    refresh.stop();
    window.finish();

    if (!cancelled && !job->hasEnded()) {
        // The loop ended without the job: the program is quitting.
        if (!Wait.Cancellable) {
            // It works on the caller's objects, within a bound of its own.
            worker.join();
        } else if (job->progress.Cancel(), job->progress.Total() > 0) {
            // A staged copy stops at its next step and removes its temporary;
            // one written in place goes on to its end, while its disk answers.
            job->awaitEndWhileMoving(vcl::kQuitGrace);
        }
    }
    if (job->hasEnded()) {
        worker.join();
        job->finish();
        return;
    }
    // Let go: the job ends on its own, with what it holds.
    worker.detach();
    throw EAbort("Cancelled");
}

void RunWithProgress(const std::string& Name, std::function<void(TWorkProgress&)> Work)
{
    TWaitInfo wait;
    wait.Caption = "Saving a copy";
    wait.Text = "Copying to " + QFileInfo(QString::fromStdString(Name)).fileName().toStdString();
    wait.Detail = Name;
    wait.CountsBytes = true;
    RunWithProgress(wait, std::move(Work));
}
