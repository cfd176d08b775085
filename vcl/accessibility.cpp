#include "vcl/accessibility.h"

#include <QAccessible>

namespace vcl {
namespace {

const QObject* g_quiet = nullptr;
int g_programFocusMoves = 0;

QAccessible::UpdateHandler g_next = nullptr;

// Qt has one hook for every update it tells assistive technology: the events
// that are held back end here, the others go on the way they would have gone
// without the hook (to the handler before it, or to Qt's bridge).
void filterUpdate(QAccessibleEvent* event)
{
    if (g_quiet && event->type() == QAccessible::ValueChanged && event->object() == g_quiet)
        return;
    if (g_next) {
        g_next(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterUpdate);
}

// The filter goes in front of whatever handler is there, also one installed
// after it (a test's, say), which then gets what the filter lets through.
void installFilter()
{
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(filterUpdate);
    if (current != filterUpdate)
        g_next = current;
}

} // namespace

QuietValueChanges::QuietValueChanges(const QObject* object) : m_previous(g_quiet)
{
    installFilter();
    g_quiet = object;
}

QuietValueChanges::~QuietValueChanges()
{
    g_quiet = m_previous;
}

bool programMovesFocus()
{
    return g_programFocusMoves > 0;
}

ProgramFocusMove::ProgramFocusMove()
{
    ++g_programFocusMoves;
}

ProgramFocusMove::~ProgramFocusMove()
{
    --g_programFocusMoves;
}

} // namespace vcl
