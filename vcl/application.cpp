#include "vcl/application.h"

#include "mci/wave_device.h"
#include "os/command_line.h"
#include "os/process.h"
#include "vcl/bus_check.h"
#include "vcl/dispatch.h"
#include "vcl/display.h"
#include "vcl/form.h"
#include "vcl/modal_box.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string_view>

TApplication* Application = nullptr;

namespace {

// Wayland lets no client place its own window or keep it above the others, and the
// strip needs both, so a Wayland session runs the program through XWayland unless
// the user chose a platform.
void preferX11OnWayland()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen)
        return;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if ((display && *display) || (session && std::string_view(session) == "wayland"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// The program's windows are a few thousand pixels. Through a shared-memory segment
// Qt's X11 backing store makes each repaint of a place it showed before wait for a
// round trip to the X server (the segment must not change while the server may
// still read it), so that a step of the slider's thumb wakes this program twice
// and the server once more; sent over the connection, the same pixels cost one
// write. Qt reads the choice when it connects to the display. A choice of the
// user's own stands.
void sendImagesOverTheConnection()
{
    if (!std::getenv("QT_XCB_NO_MITSHM"))
        setenv("QT_XCB_NO_MITSHM", "1", 1);
}

std::string messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The terminate request travels through the queue like any other message, so that
// everything queued before it is handled first.
class Terminator : public QObject {
public:
    Terminator(bool& terminated, const bool& running) : m_terminated(terminated), m_running(running) {}

    static QEvent::Type requestType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != requestType())
            return QObject::event(event);
        m_terminated = true;
        // Ends every running loop, also a modal box's, as a quit message would. Only
        // while Run's loop runs: outside it Qt would stay in its quitting state and
        // end every later loop at once, and Run itself sees the flag.
        if (m_running)
            QCoreApplication::exit(0);
        return true;
    }

private:
    bool& m_terminated;
    const bool& m_running;
};

} // namespace

struct TApplication::Impl {
    // Declared first, destroyed last: everything below needs Qt.
    std::unique_ptr<QApplication> ownApplication;
    // Qt reads options of its own from its arguments (-style, -platform,
    // -reverse, ...), and the program's arguments are file names only, so Qt
    // gets the program's name alone. It keeps a reference to the count.
    int qtArgc = 1;
    char* qtArgv[2] = {nullptr, nullptr};
    std::string title;
    TForm* mainForm = nullptr;
    bool terminated = false;
    bool running = false;   // inside Run's loop
    std::unique_ptr<Terminator> terminator;
    vcl::ExceptionHandler previousHandler;
};

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr),
      m(std::make_unique<Impl>()),
      Title(m->title)
{
    // The arguments as the program received them, before Qt takes its own out.
    os::setArguments(argc, argv);
    // The environment is changed before any thread of ours starts: a thread
    // reading it (libpulse does, to find the server) is not safe against a change.
    preferX11OnWayland();
    sendImagesOverTheConnection();
    // Its own thread reads nothing of the environment, and it changes it only
    // for what comes after.
    vcl::checkBusesBeforeToolkit();
    // The sound server's connection is made on a thread of the device's own
    // while the toolkit starts, so that a file given on the command line plays
    // without waiting for it.
    mci::WaveDevice::prepareOutput();
    if (!QApplication::instance()) {
        // Qt would abort with a core dump where no display lets the program in.
        const vcl::DisplayCheck display;
        if (!display.problem().empty()) {
            std::fprintf(stderr, "sonetta: %s\n", display.problem().c_str());
            os::exitNow(1);
        }
        static char fallbackName[] = "sonetta";
        m->qtArgv[0] = argc > 0 && argv && argv[0] ? argv[0] : fallbackName;
        m->ownApplication = std::make_unique<QApplication>(m->qtArgc, m->qtArgv);
    }
    // Only Terminate ends the program; hiding or closing windows never does.
    QApplication::setQuitOnLastWindowClosed(false);
    m->title = QCoreApplication::applicationName().toStdString();
    m->terminator = std::make_unique<Terminator>(m->terminated, m->running);
    m->previousHandler =
        vcl::setExceptionHandler([this](std::exception_ptr error) { HandleException(error); });
    Application = this;
}

TApplication::~TApplication()
{
    // The forms and their windows go while Qt still runs.
    DestroyComponents();
    vcl::setExceptionHandler(std::move(m->previousHandler));
    if (Application == this)
        Application = nullptr;
}

// FIXME: does nothing; the constructor does all the setting up. main calls it
// between making the application object and creating the forms, which is where
// set-up that needs the object but must come before any form belongs.
void TApplication::Initialize() {}

TForm* TApplication::MainForm() const
{
    return m->mainForm;
}

void TApplication::formCreated(TForm* form)
{
    if (!m->mainForm)
        m->mainForm = form;
}

void TApplication::Run()
{
    // A terminate request taken already (during start-up) ends the program here.
    if (m->terminated)
        return;
    if (m->mainForm)
        m->mainForm->Show();
    m->running = true;
    QApplication::exec();
    m->running = false;
}

void TApplication::Terminate()
{
    QCoreApplication::postEvent(m->terminator.get(), new QEvent(Terminator::requestType()));
}

bool TApplication::Terminated() const
{
    return m->terminated;
}

void TApplication::Minimize()
{
    TForm* form = m->mainForm;
    if (!form || !form->Visible)
        return;
    QWidget* window = form->window();
    if (window->isMinimized())
        return;
    NormalizeTopMosts();
    // The window manager keeps its place, frame and stay-on-top state while it sits
    // in the task bar, and gives the focus back to where it was when it returns.
    window->showMinimized();
}

void TApplication::Restore()
{
    TForm* form = m->mainForm;
    if (!form || !form->Visible)
        return;
    QWidget* window = form->window();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void TApplication::NormalizeTopMosts()
{
    // FIXME: does nothing. The application owns no top-most windows besides the
    // main form, which keeps its state, so there is nothing to take away on X11.
    // A stay-on-top window added later would have to lose that state here, or it
    // would cover the About window and outlast Minimize.
}

void TApplication::HandleException(std::exception_ptr error)
{
    if (!error)
        return;
    std::string text = messageOf(error);
    // The message as a sentence, without doubling a full stop it already has.
    if (!text.empty() && text.back() != '.')
        text += '.';
    vcl::showModalBox(m->title, text, vcl::BoxIcon::Critical);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
