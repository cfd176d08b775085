#pragma once

#include <string>

namespace vcl {

// Whether the window system that Qt is about to open will let the program in: an
// empty text when it will, or when Qt will use a platform other than X11; else one
// line for the user saying which display could not be opened and why. Without it
// Qt aborts the process with a core dump. Costs one connection to the X server.
std::string displayProblem();

} // namespace vcl
