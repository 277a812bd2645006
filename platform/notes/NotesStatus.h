#pragma once
// Status values of the Notes library stand-in, their message texts, and the library's
// one process-wide switch: whether failing calls throw instead of returning a status.
// Every call of the library returns an LNSTATUS; it counts as a failure when its low
// 14 bits are not zero. The numbers and texts are this library's own.

#include <cstddef>
#include <cstdint>

using LNSTATUS = uint32_t;

inline constexpr LNSTATUS LNNOERROR = 0;

// The part of a status that tells a failure from success.
inline constexpr LNSTATUS kLNStatusErrorMask = 0x3FFF;

// The statuses the library itself returns.
inline constexpr LNSTATUS LNERR_NOT_INITIALIZED = 0x0101;  // no session, or the session has ended
inline constexpr LNSTATUS LNERR_SERVER_UNKNOWN = 0x0102;   // the directory file serves no such server
inline constexpr LNSTATUS LNERR_FILE_NOT_FOUND = 0x0103;   // no directory file, or no such database on the server
inline constexpr LNSTATUS LNERR_DATABASE_DAMAGED = 0x0104; // the directory file cannot be read
inline constexpr LNSTATUS LNERR_NOTE_NOT_FOUND = 0x0105;   // no document with that universal id
inline constexpr LNSTATUS LNERR_NOT_OPEN = 0x0106;         // the object is not open
inline constexpr LNSTATUS LNERR_FORMULA = 0x0107;          // the formula is outside the understood language
inline constexpr LNSTATUS LNERR_ITEM_NOT_FOUND = 0x0108;   // the note has no item of that name
inline constexpr LNSTATUS LNERR_BAD_ARGUMENT = 0x0109;     // a null or out-of-range argument
// A search that matched no document.
inline constexpr LNSTATUS LNWARN_NO_DOCUMENTS = 0xD0000137;

// True when the status reports a failure.
inline bool LNIsError(LNSTATUS status)
{
    return (status & kLNStatusErrorMask) != 0;
}

// Thrown by a failing call while throwing is switched on.
struct LNStatusException
{
    LNSTATUS status;
};

// Switches throwing on or off for the whole process (on at start, as the library
// starts). With it off every call reports failure only through its status.
void LNSetThrowAllErrorsGlobal(bool throwAll);

// Writes the message text of a status into buffer (at most length bytes, always ended
// by a NUL when length > 0); a status the library does not know gets a general text.
// Returns the number of bytes written before the NUL. flags is unused.
size_t LNGetErrorMessageText(LNSTATUS status, char* buffer, size_t length, int flags);

namespace notes_detail {
// The status of a call, thrown instead when throwing is on and it is a failure.
LNSTATUS result(LNSTATUS status);
} // namespace notes_detail
