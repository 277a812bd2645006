/*
 * Cuts an alias at its first NUL by searching the string's full length, and logs the part already
 * cut, so the alias brings no NUL into the warning.
 */
#include "export/base/AliasText.h"

#include "export/base/RunLog.h"

std::string AliasAsStored(const std::string& alias, const std::string& where)
{
    const size_t nul = alias.find('\0');
    if (nul == std::string::npos)
        return alias;
    std::string kept = alias.substr(0, nul);
    LogAliasCutAtNul(kept, where);
    return kept;
}

void LogAliasCutAtNul(const std::string& kept, const std::string& where)
{
    LogLine("(warning) the alias \"" + kept + "\" from " + where +
            " holds a NUL character: it is kept only as far as that character");
}
