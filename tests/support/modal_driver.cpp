/*
 * Answers modal windows and popup menus from a script while the code that opened them is still
 * blocked in their nested event loops. The script calls queue steps; a timer polls for the active
 * popup menu and modal widget, records each new one as a SeenBox, waits until it is ready, and
 * then answers it from a queued call. That answer uses up the front step if it fits the window's
 * kind; otherwise the test fails and the window is dismissed. Nothing happens unless the event
 * loop runs, and a step must be queued before its window is answered. The tracked list ties each
 * record to its live widget.
 */
#include "support/modal_driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>

namespace testing_support {
namespace {

constexpr int kPollMs = 10;
// Answer a window once it is exposed, or after this long at the latest (some
// platforms expose late or never report it).
constexpr qint64 kExposeGraceMs = 200;

std::string str(const QString& s)
{
    return s.toStdString();
}

const char* kindName(SeenBox::Kind kind)
{
    switch (kind) {
    case SeenBox::Kind::MessageBox:
        return "message box";
    case SeenBox::Kind::FileDialog:
        return "file dialog";
    case SeenBox::Kind::Menu:
        return "popup menu";
    case SeenBox::Kind::Other:
        break;
    }
    return "modal window";
}

BoxIcon iconOf(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return BoxIcon::Information;
    case QMessageBox::Warning:
        return BoxIcon::Warning;
    case QMessageBox::Critical:
        return BoxIcon::Critical;
    case QMessageBox::Question:
        return BoxIcon::Question;
    case QMessageBox::NoIcon:
        break;
    }
    return BoxIcon::None;
}

// Notes that a window was hidden: a dialog that the program keeps and shows again
// is a new appearance even when no poll saw it hidden in between.
class HideWatch : public QObject {
public:
    // The watch is a child of the widget it filters, so it is destroyed with the widget. Holders
    // therefore keep it in a QPointer and may delete it earlier themselves.
    explicit HideWatch(QWidget* w) : QObject(w) { w->installEventFilter(this); }
    bool hidden = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            hidden = true;
        // False lets the event go on to the widget, so watching changes nothing for the program.
        return false;
    }
};

// Takes the snapshot once, when a window is first seen, so later changes to its text or buttons
// are not recorded. A window that is no message box, file dialog or menu keeps Kind::Other and has
// only its caption and the other visible windows filled in.
SeenBox describe(QWidget* w)
{
    SeenBox box;
    box.caption = str(w->windowTitle());
    if (auto* message = qobject_cast<QMessageBox*>(w)) {
        box.kind = SeenBox::Kind::MessageBox;
        box.text = str(message->text());
        box.icon = iconOf(message->icon());
        for (QAbstractButton* button : message->buttons())
            box.buttons.push_back(str(button->text()));
        if (QPushButton* def = message->defaultButton())
            box.defaultButton = str(def->text());
    } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
        box.kind = SeenBox::Kind::FileDialog;
        box.saveDialog = files->acceptMode() == QFileDialog::AcceptSave;
        box.directory = str(files->directory().absolutePath());
        // The object name that Qt's own widget-based file dialog gives its name field. Where no
        // such child exists, proposedName stays empty.
        if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            box.proposedName = str(edit->text());
        for (const QString& filter : files->nameFilters())
            box.filters.push_back(str(filter));
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        box.kind = SeenBox::Kind::Menu;
        for (QAction* action : menu->actions()) {
            // Separators and hidden entries are left out, so an index into items need not match
            // one into the menu's actions.
            if (action->isSeparator() || !action->isVisible())
                continue;
            box.items.push_back(str(action->text()));
            if (action->isChecked())
                box.checkedItems.push_back(str(action->text()));
        }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Only ordinary windows and dialogs count; menus, tooltips and other popups are top-level
        // widgets too and would clutter the list.
        const Qt::WindowType type = top->windowType();
        if (top != w && top->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            box.visibleWindows.push_back(str(top->windowTitle()));
    }
    return box;
}

QAbstractButton* dialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(which) : nullptr;
}

void click(QAbstractButton* button)
{
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
}

// Sends the key to the child that holds the focus within w, as real typing would, so that child
// can handle the key first. Without a focus child the window itself gets it.
void pressKey(QWidget* w, Qt::Key key)
{
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QTest::keyClick(target, key);
}

void acceptFileDialog(QFileDialog* dialog)
{
    QAbstractButton* accept = dialogButton(dialog, dialog->acceptMode() == QFileDialog::AcceptSave
                                                       ? QDialogButtonBox::Save
                                                       : QDialogButtonBox::Open);
    // A missing or disabled button cannot take a click. accept() is protected in QFileDialog, so
    // the fallback calls it by name through the meta-object.
    if (accept && accept->isEnabled())
        click(accept);
    else
        QMetaObject::invokeMethod(dialog, "accept");
}

// Gets a box out of the way without choosing anything the test might rely on.
void dismiss(QWidget* w)
{
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        menu->close();
    } else if (auto* message = qobject_cast<QMessageBox*>(w)) {
        // Uses the default button, else the first one. A box without buttons is ended with result
        // 0, so it closes in either case.
        QAbstractButton* button = message->defaultButton();
        if (!button && !message->buttons().isEmpty())
            button = message->buttons().first();
        if (button)
            button->click();
        else
            message->done(0);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
        dialog->reject();
    } else {
        w->hide();
    }
}

} // namespace

// "/tmp" and "a.wav" give "/tmp/a.wav"; the root folder "/" gives "/a.wav" without a doubled
// slash. With no directory the name stands alone.
std::string SeenBox::proposedPath() const
{
    if (directory.empty())
        return proposedName;
    return directory.back() == '/' ? directory + proposedName : directory + "/" + proposedName;
}

// Does nothing for null or for a widget that has no native window yet. The event is delivered
// synchronously, so a question the window asks on closing runs its nested loop inside this call.
void sendCloseRequest(QWidget* window)
{
    if (!window || !window->windowHandle())
        return;
    // The same event that the window system's close request becomes.
    QCloseEvent request;
    QCoreApplication::sendEvent(window->windowHandle(), &request);
}

struct ModalDriver::Impl {
    // One scripted reaction. Which fields count depends on type: answer for Answer, name for
    // ChooseFile and ChooseMenuItem, button for ChooseMenuItem alone.
    struct Step {
        enum class Type { Answer, ChooseFile, CancelDialog, ChooseMenuItem, DismissMenu };
        Type type = Type::Answer;
        Answer answer = Answer::Ok;
        std::string name;
        Qt::MouseButton button = Qt::LeftButton;
        std::function<bool(QWidget*)> ready; // answered only once it holds, if set

        // An Answer step fits anything but a menu, so expect(Answer::Ok) also accepts a file
        // dialog, while a menu appearing at that point is reported as unexpected and the step
        // stays queued.
        bool fits(SeenBox::Kind kind) const
        {
            switch (type) {
            case Type::Answer:
                return kind == SeenBox::Kind::MessageBox || kind == SeenBox::Kind::FileDialog
                       || kind == SeenBox::Kind::Other;
            case Type::ChooseFile:
            case Type::CancelDialog:
                return kind == SeenBox::Kind::FileDialog;
            case Type::ChooseMenuItem:
            case Type::DismissMenu:
                return kind == SeenBox::Kind::Menu;
            }
            return false;
        }

        std::string describe() const
        {
            switch (type) {
            case Type::Answer:
                return "an answer for a box";
            case Type::ChooseFile:
                return "choosing the file \"" + name + "\"";
            case Type::CancelDialog:
                return "cancelling a file dialog";
            case Type::ChooseMenuItem:
                return "choosing the menu entry \"" + name + "\"";
            case Type::DismissMenu:
                return "dismissing a menu";
            }
            return {};
        }
    };

    // One appearance of a window. since counts from the first sighting until the answer is queued,
    // and from then on measures how long the window takes to close. The record index holds only
    // while seen is not cleared, so seen and tracked are cleared together.
    struct Tracked {
        QPointer<QWidget> widget;
        QPointer<HideWatch> watch;
        SeenBox::Kind kind;
        std::size_t record;   // index into seen
        QElapsedTimer since;
        bool answered = false;
        bool forced = false;
    };

    std::chrono::milliseconds timeout;
    std::deque<Step> steps;
    std::vector<SeenBox> seen;
    std::vector<Tracked> tracked;
    QTimer timer;

    void poll();
    void handle(QWidget* w);
    void answer(QWidget* w, SeenBox::Kind kind, const SeenBox& record);
    bool allClosed() const;
};

// Looks at the widgets rather than at whether tracked is empty, because entries of closed windows
// stay there until the next poll removes them.
bool ModalDriver::Impl::allClosed() const
{
    for (const Tracked& t : tracked) {
        if (t.widget && t.widget->isVisible())
            return false;
    }
    return true;
}

void ModalDriver::Impl::poll()
{
    // Closed windows go first. If a kept dialog was hidden and shown again between two ticks, its
    // old entry is dropped here and handle() below records it as a new appearance in the same
    // tick.
    std::erase_if(tracked, [](const Tracked& t) {
        const bool gone = !t.widget || !t.widget->isVisible() || (t.watch && t.watch->hidden);
        if (gone && t.watch)
            delete t.watch.data();
        return gone;
    });
    // Popups that are not a QMenu, such as a combo box's list, are ignored. A menu opened from
    // within a modal box is handled before that box.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        handle(menu);
    if (QWidget* modal = QApplication::activeModalWidget())
        handle(modal);
}

// Moves one window a stage further per tick: recorded, waiting until ready, answer queued, and
// closed by force if it outlasts the timeout.
void ModalDriver::Impl::handle(QWidget* w)
{
    auto it = std::find_if(tracked.begin(), tracked.end(), [w](const Tracked& t) { return t.widget == w; });
    if (it == tracked.end()) {
        seen.push_back(describe(w));
        Tracked t;
        t.widget = w;
        t.watch = new HideWatch(w);
        t.kind = seen.back().kind;
        t.record = seen.size() - 1;
        t.since.start();
        tracked.push_back(t);
        it = tracked.end() - 1;
    }
    Tracked& t = *it;
    if (t.forced)
        return;
    if (t.answered) {
        if (t.since.elapsed() > timeout.count()) {
            ADD_FAILURE() << "The " << kindName(t.kind) << " \"" << str(w->windowTitle())
                          << "\" did not close after its answer; closing it by force.";
            // Set before the dismissal, so later polls leave this window alone and the failure is
            // reported once.
            t.forced = true;
            dismiss(w);
        }
        return;
    }
    const bool exposed = w->windowHandle() && w->windowHandle()->isExposed();
    if (!exposed && t.since.elapsed() < kExposeGraceMs)
        return;
    // The front step's condition is asked before the step is matched to the window's kind, so it
    // may be given a window of another kind. Once the timeout has passed, the answer goes ahead
    // regardless.
    if (!steps.empty() && steps.front().ready && !steps.front().ready(w) && t.since.elapsed() < timeout.count())
        return;
    t.answered = true;
    // Gives the window the full timeout to close, however long it waited to become ready.
    t.since.restart();
    // Answer from a queued call, not from inside this timer's tick: an answer that
    // opens another box starts a nested loop, in which this timer must tick again.
    const SeenBox record = seen[t.record];
    // The window may be destroyed or hidden before the queued call runs; then no step is used up.
    // The timer as context drops the call if the driver is gone by then.
    QPointer<QWidget> target = w;
    const SeenBox::Kind kind = t.kind;
    QTimer::singleShot(0, &timer, [this, target, kind, record] {
        if (target && target->isVisible())
            answer(target, kind, record);
    });
}

void ModalDriver::Impl::answer(QWidget* w, SeenBox::Kind kind, const SeenBox& record)
{
    // A step that does not fit is left in the queue for a later window, so it can still be used or
    // be reported by the destructor.
    if (steps.empty() || !steps.front().fits(kind)) {
        std::ostringstream why;
        why << "Unexpected " << kindName(kind) << " \"" << record.caption << "\"";
        if (!record.text.empty())
            why << " saying \"" << record.text << "\"";
        if (!steps.empty())
            why << " while the next step is " << steps.front().describe();
        why << "; dismissed.";
        ADD_FAILURE() << why.str();
        dismiss(w);
        return;
    }
    const Step step = steps.front();
    // Removed before acting on it: a click can open the next box in a nested loop, where polling
    // goes on and the following step must already be in front.
    steps.pop_front();

    if (auto* menu = qobject_cast<QMenu*>(w)) {
        if (step.type == Step::Type::DismissMenu) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        for (QAction* action : menu->actions()) {
            // Compares the raw action text, so a mnemonic's ampersand is part of the caption: an
            // entry made as "&Open" is not found as "Open". The first visible match is clicked.
            if (action->isVisible() && !action->isSeparator() && str(action->text()) == step.name) {
                QTest::mouseClick(menu, step.button, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "The popup menu has no entry \"" << step.name << "\"; dismissed.";
        menu->close();
        return;
    }

    if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
        switch (step.type) {
        case Step::Type::ChooseFile:
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                edit->setFocus();
                edit->setText(QString::fromStdString(step.name));
            }
            acceptFileDialog(dialog);
            return;
        case Step::Type::CancelDialog:
            if (QAbstractButton* cancel = dialogButton(dialog, QDialogButtonBox::Cancel))
                click(cancel);
            else
                dialog->reject();
            return;
        default:
            break;
        }
    }

    // Only Answer steps get this far, since menus and the two file dialog steps have returned
    // above.
    switch (step.answer) {
    case Answer::Ok:
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            acceptFileDialog(dialog);
        } else if (auto* message = qobject_cast<QMessageBox*>(w)) {
            QAbstractButton* button = message->defaultButton();
            if (!button && !message->buttons().isEmpty())
                button = message->buttons().first();
            click(button);
        } else if (auto* other = qobject_cast<QDialog*>(w)) {
            // A modal widget that is no QDialog has nothing to accept; it stays up until the
            // timeout in handle() closes it by force.
            other->accept();
        }
        return;
    case Answer::Enter:
        pressKey(w, Qt::Key_Return);
        return;
    case Answer::Escape:
        pressKey(w, Qt::Key_Escape);
        return;
    case Answer::CloseBox:
        sendCloseRequest(w);
        return;
    }
}

ModalDriver::ModalDriver(std::chrono::milliseconds timeout) : m(std::make_unique<Impl>())
{
    m->timeout = timeout;
    m->timer.setInterval(kPollMs);
    QObject::connect(&m->timer, &QTimer::timeout, [this] { m->poll(); });
    m->timer.start();
}

// Removes the watches from windows that outlive the driver, then reports the steps left over.
ModalDriver::~ModalDriver()
{
    m->timer.stop();
    for (const auto& t : m->tracked)
        delete t.watch.data();
    if (!m->steps.empty()) {
        std::ostringstream unused;
        for (const auto& step : m->steps)
            unused << "\n  " << step.describe();
        ADD_FAILURE() << "Scripted steps that no box ever used:" << unused.str();
    }
}

ModalDriver& ModalDriver::expect(Answer answer)
{
    Impl::Step step;
    step.type = Impl::Step::Type::Answer;
    step.answer = answer;
    m->steps.push_back(step);
    return *this;
}

ModalDriver& ModalDriver::chooseFile(const std::string& name)
{
    Impl::Step step;
    step.type = Impl::Step::Type::ChooseFile;
    step.name = name;
    m->steps.push_back(step);
    return *this;
}

ModalDriver& ModalDriver::cancelDialog()
{
    Impl::Step step;
    step.type = Impl::Step::Type::CancelDialog;
    m->steps.push_back(step);
    return *this;
}

ModalDriver& ModalDriver::chooseMenuItem(const std::string& caption, Qt::MouseButton button)
{
    Impl::Step step;
    step.type = Impl::Step::Type::ChooseMenuItem;
    step.name = caption;
    step.button = button;
    m->steps.push_back(step);
    return *this;
}

ModalDriver& ModalDriver::dismissMenu()
{
    Impl::Step step;
    step.type = Impl::Step::Type::DismissMenu;
    m->steps.push_back(step);
    return *this;
}

// The reference stays valid with the driver, but references to single records may not survive the
// next window's appearance, as the vector grows.
const std::vector<SeenBox>& ModalDriver::seen() const
{
    return m->seen;
}

void ModalDriver::forgetSeen()
{
    if (!m->allClosed()) {
        ADD_FAILURE() << "forgetSeen() while a box is still up";
        return;
    }
    // Windows closed since the last poll are still tracked, so their watches are removed here.
    for (const auto& t : m->tracked)
        delete t.watch.data();
    m->tracked.clear();
    m->seen.clear();
}

// Attaches to the last step queued, so it must follow that step's call; a second when() replaces
// the first condition.
ModalDriver& ModalDriver::when(std::function<bool(QWidget*)> ready)
{
    if (m->steps.empty())
        ADD_FAILURE() << "when() without a step to wait with";
    else
        m->steps.back().ready = std::move(ready);
    return *this;
}

std::size_t ModalDriver::pending() const
{
    return m->steps.size();
}

bool ModalDriver::waitUntilDone()
{
    // The queue is empty as soon as the last step is taken, before its window has closed, so both
    // conditions are needed. With nothing scripted and nothing up this is true at once.
    return QTest::qWaitFor([this] { return m->steps.empty() && m->allClosed(); },
                           int(m->timeout.count()));
}

// Counts windows since the last forgetSeen(), including unexpected ones. A window counts when it
// is recorded, so it may still be waiting for its answer.
bool ModalDriver::waitForSeen(std::size_t count)
{
    return QTest::qWaitFor([this, count] { return m->seen.size() >= count; }, int(m->timeout.count()));
}

} // namespace testing_support
