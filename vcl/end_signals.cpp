#include "vcl/end_signals.h"

#include "os/end_signals.h"
#include "vcl/application.h"

#include <QCoreApplication>
#include <QSocketNotifier>

void EndOnSignals()
{
    // The signal handler only writes to a pipe; the loop reads it as it reads
    // the X connection, so ending runs as any handler does.
    const int fd = os::catchEndSignals();
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        os::drainEndSignals(fd);
        if (!Application)
            return;
        Application->Terminate();
        // At once, and also at start-up, before the message loop: a box or a
        // wait then up ends too (as quitting ends it), and so does every loop
        // after it, so that the program ends without waiting for an answer.
        QCoreApplication::exit(0);
    });
}
