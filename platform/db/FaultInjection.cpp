/*
 * Counts calls through checkFault() in process-wide atomics and throws at the one call a test has
 * armed. A call that is not the armed one is then counted against the process's fault plan, which
 * may fail it too.
 */
#include "platform/db/FaultInjection.h"

#include "platform/db/DbErrors.h"
#include "platform/db/DiskErrors.h"
#include "platform/fs/FaultEnv.h"

#include <atomic>
#include <string>

namespace db {

namespace {

std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_armedAt{0};
std::atomic<int32_t> g_errorNumber{vberr::kDiskOrNetworkError};
std::atomic<int> g_systemError{0};

} // namespace

void armFault(int64_t nth, int32_t errorNumber, int systemError)
{
    g_errorNumber = errorNumber;
    g_systemError = systemError;
    g_calls = 0;
    // Stored last, so the error and the restarted count are in place before the new call number
    // takes effect.
    g_armedAt = nth;
}

void disarmFault()
{
    g_armedAt = 0;
}

int64_t faultCallCount()
{
    return g_calls;
}

void resetFaultCount()
{
    g_calls = 0;
}

void checkFault()
{
    const int64_t call = ++g_calls;
    const int64_t armedAt = g_armedAt;
    if (armedAt > 0 && call == armedAt) {
        const int32_t number = g_errorNumber;
        if (number == vberr::kDiskOrNetworkError)
            throwDiskError(g_systemError);
        throw VbError(number, "Fault injected at call " + std::to_string(call) + ".");
    }
    if (const int error = platform::fs::countOperation(platform::fs::Op::Database))
        throwDiskError(error);
}

} // namespace db
