#pragma once
// The guard of a membership step procedure: each failure writes the procedure's standard
// error line of its module, and none counts in the run's error budget (the membership
// step never ends the run).

#include "export/base/ErrorLine.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"

#include <string>

inline StatementGuard MembershipGuard(const std::string& procedure, const std::string& module)
{
    return StatementGuard(
        [procedure, module](const VbError& e) { LogLine(ErrorLine("(error) ", e, ModuleTail(procedure, module))); });
}
