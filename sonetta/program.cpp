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
    // The title keeps the trailing space it has always had: the error boxes show it.
    Application->Title = ProgramName() + " ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
}
