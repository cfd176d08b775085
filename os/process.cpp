/*
 * Empties the stream buffers by hand, because _exit discards whatever they still hold.
 */
#include "os/process.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace os {

void exitNow(int code)
{
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace os
