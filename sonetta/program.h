#pragma once

#include <string>

// What the program says about itself: its name with the version.
std::string ProgramName();

// The program's start after Application->Initialize: the application's title and
// the two windows, the main window first. The program entry and the tests start
// the program through this one routine.
void CreateForms();
