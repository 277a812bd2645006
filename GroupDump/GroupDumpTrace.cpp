/*
 * Writes trace lines and error messages, and keeps a failure mark that nothing here clears once it
 * is set.
 */
#include "GroupDump/GroupDumpTrace.h"

#include <cstdio>

bool bTraceOn = false;

namespace {
bool g_failed = false;
}

void TraceEntry(const char* operation)
{
    if (bTraceOn)
        std::printf("%s()\n", operation);
}

void ReportError(const std::string& message)
{
    g_failed = true;
    std::fprintf(stderr, "%s\n", message.c_str());
}

bool RunHasFailed()
{
    return g_failed;
}
