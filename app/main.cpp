#include "Unit2/Unit2.h"
#include "sonetta/sonetta.h"
#include "vcl/application.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->Title = "Sonetta 1.2 ";
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    CreateMediaControls();
    Application->Run();
    return 0;
}
