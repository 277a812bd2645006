/*
 * Adds the system's own message to disk error texts for a short list of errno values, and finds
 * that message again in a finished text. Adding and finding share one list and one formatter, so
 * the search looks for exactly what was appended.
 */
#include "platform/db/DiskErrors.h"

#include "platform/db/DbErrors.h"

#include <cerrno>
#include <cstring>

namespace db {

namespace {

constexpr int kNamedErrors[] = {ENOSPC, EDQUOT, EFBIG, EROFS};

std::string reasonText(int err)
{
    return std::string(" (") + std::strerror(err) + ")";
}

} // namespace

std::string withDiskReason(std::string text, int err)
{
    for (const int named : kNamedErrors)
        if (err == named)
            return text + reasonText(err);
    return text;
}

std::string diskReasonIn(const std::string& text)
{
    for (const int named : kNamedErrors) {
        std::string reason = reasonText(named);
        if (text.find(reason) != std::string::npos)
            return reason;
    }
    // An empty result means that no listed reason occurs in the text.
    return {};
}

void throwDiskError(int err)
{
    throw VbError(vberr::kDiskOrNetworkError, withDiskReason(daoErrorText(vberr::kDiskOrNetworkError), err));
}

} // namespace db
