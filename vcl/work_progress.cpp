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
#include <exception>
#include <system_error>
#include <thread>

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
        std::lock_guard guard(m_lock);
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
    std::lock_guard guard(m_lock);
    if (!CanCancel())
        return false;
    m_cancelled = true;
    return true;
}

namespace vcl {
namespace {

int jobsRunning = 0; // UI thread only

// "12.3 MB of 200.0 MB", in the user's number format.
QString bytesText(std::int64_t done, std::int64_t total)
{
    const QLocale locale;
    return QStringLiteral("%1 of %2")
        .arg(locale.formattedDataSize(done, 1, QLocale::DataSizeSIFormat),
             locale.formattedDataSize(total, 1, QLocale::DataSizeSIFormat));
}

// The window a long job shows: what is written, how far it is, and Cancel.
// Escape and the close box ask for Cancel too; the window goes only when the
// job has ended.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(const std::string& name, TWorkProgress& progress) : m_progress(progress)
    {
        const QString file = QFileInfo(QString::fromStdString(name)).fileName();
        setWindowTitle(QStringLiteral("Saving a copy"));
        setAccessibleName(windowTitle());
        setWindowModality(Qt::ApplicationModal);
        // No help button, no resizing: a small fixed window.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

        m_name = new QLabel(this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setText(QStringLiteral("Copying to %1").arg(file));
        m_name->setToolTip(QString::fromStdString(name).toHtmlEscaped());
        // Screen readers read a label's text as its name; the full path is its description.
        m_name->setAccessibleDescription(QString::fromStdString(name));

        m_bytes = new QLabel(this);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        m_bar->setTextVisible(false);
        m_bar->setAccessibleName(QStringLiteral("Progress"));
        m_bar->setMinimumWidth(280);

        m_note = new QLabel(this);
        m_note->setWordWrap(true);
        m_note->hide();

        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setAccessibleName(QStringLiteral("Cancel"));
        m_cancel->setAutoDefault(false);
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
        const std::int64_t total = m_progress.Total();
        const std::int64_t done = std::min(m_progress.Done(), total);
        m_bar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
        const QString text = bytesText(done, total);
        if (m_bytes->text() != text)
            m_bytes->setText(text);
        if (m_cancelling)
            return;
        if (!m_progress.CanCancel() && !m_cancel->isHidden()) {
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

    // Only the end of the job closes the window.
    void accept() override
    {
        if (m_finished)
            QDialog::accept();
    }

protected:
    void reject() override
    {
        // Escape: Cancel, and the window stays until the job has ended.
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
        if (m_cancelling || !m_progress.Cancel())
            return;
        m_cancelling = true;
        m_cancel->setEnabled(false);
        m_note->setText(QStringLiteral("Cancelling..."));
        m_note->show();
    }

    TWorkProgress& m_progress;
    QLabel* m_name = nullptr;
    QLabel* m_bytes = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelling = false;
    bool m_finished = false;
    WindowCentring m_centring;
};

// How long a job runs before its window shows, and how often the window
// looks at the job's progress.
constexpr std::chrono::milliseconds kShowAfter {500};
constexpr std::chrono::milliseconds kRefreshEvery {100};

} // namespace

bool backgroundJobRunning() { return jobsRunning > 0; }

bool modalLoopRunning() { return QApplication::activeModalWidget() || backgroundJobRunning(); }

} // namespace vcl

void RunWithProgress(const std::string& Name, const std::function<void(TWorkProgress&)>& Work)
{
    TWorkProgress progress;
    std::exception_ptr failure;
    QEventLoop loop;
    // The worker says it has ended through the loop's queue; the flag tells a
    // loop that ended for another reason (the application quitting) apart.
    std::atomic<bool> ended {false};

    ++vcl::jobsRunning;
    struct Running {
        ~Running() { --vcl::jobsRunning; }
    } running;

    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                Work(progress);
            } catch (...) {
                failure = std::current_exception();
            }
            ended.store(true);
            // By the slot's name, so that the queued call is made and run inside
            // Qt alone: a functor would be built here and run on the UI thread
            // through code of ours, a hand-over ThreadSanitizer cannot see.
            // What the job left is read after `ended`, which orders it.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the job runs here, as it would have without one.
        Work(progress);
        return;
    }

    vcl::ProgressWindow window(Name, progress);
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &window, [&] {
        if (!ended.load()) {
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

    if (!ended.load())
        loop.exec();
    if (!ended.load()) {
        // The loop ended without the job (the program is quitting): ask it to
        // stop, and wait, since it works on the caller's objects.
        progress.Cancel();
    }
    worker.join();
    show.stop();
    refresh.stop();
    window.finish();
    if (failure)
        std::rethrow_exception(failure);
}
