#pragma once

// From now on SIGTERM, SIGINT and SIGHUP end the program as the window
// system's close does (Application->Terminate: no settings written, exit code
// 0, the windows and the device closed on the way out), handled on the
// user-interface thread by the message loop. A wait under RunWithProgress ends
// as the program quits: a staged copy stops and removes its temporary, one
// written in place is finished while its disk answers. Call it once, with the
// application object made.
void EndOnSignals();
