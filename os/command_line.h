#pragma once

#include <string>

namespace os {

// Keeps a copy of the program's arguments as main() received them. The
// application object calls this before the toolkit may rewrite argv; calling it
// again replaces the stored copy. A first argument "--" (the end of options) is
// not kept: the arguments after it are the program's arguments 1, 2, ...
void setArguments(int argc, const char* const* argv);

// The number of arguments after the program's own name, counted up to (not
// including) the first empty one; 0 before setArguments.
int argumentCount();

// Argument index (0 is the program's own name); empty text for an index
// outside 0 .. argumentCount().
std::string argument(int index);

} // namespace os
