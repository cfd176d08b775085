// A drag source for the desktop suite, as a file manager is one: a small window
// that starts a drag of the given URIs (text/uri-list) when the left button goes
// down in it, offering the given actions, and prints how the drag ended:
//     drag_source [--move-only] URI...
// prints "ready" once its window is on screen, "over ACTION" each time the
// target's answer changes while the drag moves, and "ended ACTION" when the
// drag is over (ACTION: copy, move, link or refused); it stays until it is ended.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>

namespace {

const char* name(Qt::DropAction action)
{
    return action == Qt::CopyAction ? "copy"
           : action == Qt::MoveAction ? "move"
           : action == Qt::LinkAction ? "link"
                                      : "refused";
}

class Source : public QWidget {
public:
    Source(QByteArray uriList, Qt::DropActions actions) : m_uriList(std::move(uriList)), m_actions(actions)
    {
        setWindowTitle(QStringLiteral("drag source"));
        setFixedSize(60, 40);
    }

protected:
    void showEvent(QShowEvent*) override
    {
        std::puts("ready");
        std::fflush(stdout);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), m_uriList);
        drag->setMimeData(data);
        // The target's answer to the pointer's latest position, as it changes.
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("over %s\n", name(action));
            std::fflush(stdout);
        });
        const Qt::DropAction done = drag->exec(m_actions);
        std::printf("ended %s\n", name(done));
        std::fflush(stdout);
        // Stays, as a file manager does: the target asks for the data after the
        // drop is over.
    }

private:
    QByteArray m_uriList;
    Qt::DropActions m_actions;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QByteArray uriList;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--move-only")
            actions = Qt::MoveAction;
        else
            uriList += arg + "\r\n";
    }
    Source source(uriList, actions);
    source.move(300, 300);
    source.show();
    return app.exec();
}
