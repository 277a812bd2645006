/*
 * Maps statuses to fixed English texts and decides how a failure reaches the caller. The switch
 * set by LNSetThrowAllErrorsGlobal is read by notes_detail::result, which either hands a status
 * back or throws it. Looking up a text does not depend on the switch.
 */
#include "platform/notes/NotesStatus.h"

#include <algorithm>
#include <cstring>

namespace {

bool g_throwAll = true;

const char* textOf(LNSTATUS status)
{
    switch (status) {
    case LNERR_NOT_INITIALIZED:
        return "Notes session is not initialized";
    case LNERR_SERVER_UNKNOWN:
        return "Unable to find path to server";
    case LNERR_FILE_NOT_FOUND:
        return "File does not exist";
    case LNERR_DATABASE_DAMAGED:
        return "Database is damaged and cannot be opened";
    case LNERR_NOTE_NOT_FOUND:
        return "Document has been deleted or does not exist";
    case LNERR_NOT_OPEN:
        return "Object is not open";
    case LNERR_FORMULA:
        return "Formula error";
    case LNERR_ITEM_NOT_FOUND:
        return "Item not found";
    case LNERR_BAD_ARGUMENT:
        return "Invalid argument";
    case LNWARN_NO_DOCUMENTS:
        return "No documents found";
    case LNNOERROR:
        return "No error";
    default:
        return "Unknown Notes status";
    }
}

} // namespace

void LNSetThrowAllErrorsGlobal(bool throwAll)
{
    g_throwAll = throwAll;
}

size_t LNGetErrorMessageText(LNSTATUS status, char* buffer, size_t length, int /*flags*/)
{
    if (buffer == nullptr || length == 0)
        return 0;
    const char* text = textOf(status);
    // Keeps one byte for the NUL; length is at least 1 here, so the subtraction cannot wrap.
    const size_t n = std::min(std::strlen(text), length - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

namespace notes_detail {

LNSTATUS result(LNSTATUS status)
{
    // The mask test decides, not a comparison with zero, so a nonzero status with clear low 14
    // bits is returned even while throwing is on.
    if (g_throwAll && LNIsError(status))
        throw LNStatusException{status};
    return status;
}

} // namespace notes_detail
