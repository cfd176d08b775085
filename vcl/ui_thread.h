#pragma once

namespace vcl {

// Components, their properties and the dispatch point belong to the thread that
// runs the message loop. Debug and sanitizer builds check it where they are used
// and end the program with a message when another thread reaches them; other
// builds check nothing and pay nothing.
#ifdef SONETTA_CHECK_UI_THREAD
void assertUiThread();
#else
inline void assertUiThread() {}
#endif

} // namespace vcl
