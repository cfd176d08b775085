#include "vcl/drop_target.h"

#include "vcl/dispatch.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"

#include <QApplication>
#include <QByteArray>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

namespace vcl {
namespace {

bool isThisHost(const QString& host)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// A file dropped is read, never moved: a source told "moved" may delete its
// original. Copy where the source offers it, else a link; a source that offers
// only a move is refused.
std::optional<Qt::DropAction> readingAction(Qt::DropActions offered)
{
    if (offered & Qt::CopyAction)
        return Qt::CopyAction;
    if (offered & Qt::LinkAction)
        return Qt::LinkAction;
    return std::nullopt;
}

class DropFilter : public QObject {
public:
    DropFilter(TForm& form, QWidget* window) : QObject(window), m_form(form) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag enter is a drag move too; both answer for the whole window.
            // What the drag carries is asked of its source once, as it enters:
            // each question is a round trip to another program.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (event->type() == QEvent::DragEnter)
                m_carriesFile = droppedFile(*drag->mimeData()).has_value();
            const std::optional<Qt::DropAction> action = takes(*drag, m_carriesFile);
            if (action) {
                drag->setDropAction(*action);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::optional<Qt::DropAction> action = takes(*drop, true);
            const std::optional<std::string> file = action ? droppedFile(*drop->mimeData()) : std::nullopt;
            if (!file) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(*action);
            drop->accept();
            // The handler runs once the drop is over, so that the source hears
            // the answer now whatever the handler does (a box it shows waits
            // for the user).
            QMetaObject::invokeMethod(
                this, [this, name = *file] { deliver(name); }, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool takesInput() const
    {
        return m_form.OnDropFile && m_form.Enabled && !modalLoopRunning();
    }

    std::optional<Qt::DropAction> takes(const QDropEvent& event, bool carriesFile) const
    {
        if (!takesInput() || !carriesFile)
            return std::nullopt;
        return readingAction(event.possibleActions());
    }

    void deliver(const std::string& name)
    {
        // A box or the About window may have come up since the drop.
        if (!takesInput())
            return;
        dispatch([&] { m_form.OnDropFile(&m_form, name); });
    }

    TForm& m_form;
    bool m_carriesFile = false;   // the drag over the window, as it entered
};

} // namespace

std::optional<std::string> localFilePath(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile() || !isThisHost(url.host()))
        return std::nullopt;
    // The path as bytes: a name need not be UTF-8, and decoding it as text would
    // name its look-alike. No path holds a NUL, which would cut the name short
    // at the open.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/') || path.contains('\0'))
        return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> droppedFile(const QMimeData& data)
{
    for (const QUrl& url : data.urls()) {
        if (std::optional<std::string> path = localFilePath(url))
            return path;
    }
    return std::nullopt;
}

void acceptFileDrops(TForm& form, QWidget* window)
{
    window->setAcceptDrops(true);
    // Owned by the window, so it goes with it.
    window->installEventFilter(new DropFilter(form, window));
}

} // namespace vcl
