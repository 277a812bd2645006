/*
 * Puts ids in one form, trimmed and upper-cased, before both storing and looking up, so spelling
 * variants share one entry and blanks none.
 */
#include "export/membership/VisitedLists.h"

#include "export/base/VbRuntime.h"

namespace {

std::string key(const std::string& directoryId)
{
    return vb::UCase(vb::Trim(directoryId));
}

} // namespace

void VisitedLists::add(const std::string& directoryId)
{
    if (std::string k = key(directoryId); !k.empty())
        m_ids.insert(std::move(k));
}

bool VisitedLists::contains(const std::string& directoryId) const
{
    const std::string k = key(directoryId);
    return !k.empty() && m_ids.count(k) > 0;
}
