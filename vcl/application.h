#pragma once

#include "vcl/component.h"

#include <exception>
#include <memory>
#include <string>

class TForm;

// The application object: title, the main form, the message loop, minimising,
// terminating and the default exception handler (the error box).
class TApplication : public TComponent {
    // First of the members: the properties bind to what it stores.
    struct Impl;
    std::unique_ptr<Impl> m;

public:
    // Keeps a copy of the command line before Qt sees it, chooses the window
    // system's platform and makes the QApplication unless one exists already.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    Property<std::string> Title;   // the task-bar text and the error box's caption

    // Creates a form owned by the application, assigns the reference, then runs the
    // form's OnCreate. The first form created becomes the main form. An exception
    // from OnCreate goes to the error box and the form is still created.
    template <class F>
    void CreateForm(F*& Reference)
    {
        F* form = new F(this);
        Reference = form;
        formCreated(form);
        form->DoCreate();
    }

    TForm* MainForm() const;

    // Shows the main form, then handles messages until a terminate request is taken.
    void Run();
    // Asks the loop to end once the current handler and queued messages are done.
    void Terminate();
    bool Terminated() const;
    // Hides the program to its task-bar button; choosing the button restores it.
    void Minimize();
    // Brings the program back: a minimised main form is shown again, raised and
    // made the active window.
    void Restore();
    // Takes the top-most attribute from the application's other top-most windows.
    void NormalizeTopMosts();
    // The error box: Title as caption, the stop icon, the message with a full stop
    // appended, one OK button.
    void HandleException(std::exception_ptr error);
    // Handles the messages that are waiting (for tests and long operations).
    void ProcessMessages();

private:
    void formCreated(TForm* form);
};

extern TApplication* Application;
