#include "vcl/ui_thread.h"

#ifdef SONETTA_CHECK_UI_THREAD

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

void vcl::assertUiThread()
{
    // Before the application object exists there is no loop to belong to.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return;
    std::fputs("sonetta: a component was used off the user-interface thread\n", stderr);
    std::abort();
}

#endif
