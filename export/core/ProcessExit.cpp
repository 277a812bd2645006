#include "export/core/ProcessExit.h"

#include <cstdio>
#include <unistd.h>

namespace {
bool g_throws = false;
}

void setProcessEndThrowsForTesting(bool on)
{
    g_throws = on;
}

void EndProcess(int status)
{
    if (g_throws)
        throw ProcessExit{status};
    std::fflush(nullptr);
    // No window events, no destructors: what is still open is left to the system.
    _exit(status);
}
