#include "export/base/ProcessExit.h"

#include "export/base/RunLogFile.h"
#include "platform/db/SqliteConnection.h"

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
    // _exit runs no destructor: every open database is made one durable file here. A
    // backup that could not be made durable is no backup.
    if (!db::foldBackAllDatabases() && status == 0)
        status = 1;
    // The run log's waiting lines reach its file before the process ends.
    flushLogLines();
    if (g_throws)
        throw ProcessExit{status};
    std::fflush(nullptr);
    // No window events, no destructors: what is still open is left to the system.
    _exit(status);
}
