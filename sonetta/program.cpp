#include "sonetta/program.h"

#include "Unit2/Unit2.h"
#include "sonetta/sonetta.h"
#include "sonetta/version.h"

std::string ProgramName()
{
    return std::string("Sonetta ") + kVersion;
}

void CreateForms()
{
    // The application's title is the name with a trailing space, one character
    // longer than the main window's caption: the task-bar button and the error
    // boxes' caption show this exact text.
    Application->Title = ProgramName() + " ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
}
