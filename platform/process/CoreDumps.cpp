#include "platform/process/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

bool refuseCoreDumps()
{
    // Both: a core pattern that pipes the dump to a handler ignores the limit, and the
    // limit is what the programs this one starts inherit.
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

} // namespace platform
