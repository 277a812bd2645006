#pragma once
// The text of one header line of a message file, and the pieces of its body text: a
// value that a mail reader takes as it is stays as it is, any other is written as
// RFC 2047 encoded words, so a text from the message store (a name, an address, a
// subject) never puts a line break, a control character or a raw 8-bit byte into the
// header block. Used by the message file writer (MimeHelper.h).

#include "platform/kernel/WinTypes.h"

#include <cstddef>
#include <string>

// "Name: value" and CR LF, in ASCII. A value of printable ASCII whose line stays within
// 998 characters is written as it is; any other is written as UTF-8 base64 encoded words
// of at most 75 characters, one per folded line ("=?UTF-8?B?...?=").
std::string MimeHeaderLine(const std::u16string& name, const std::u16string& value);

// Base64 (RFC 2045 alphabet, "=" padding) of n bytes into out, which has room for
// 4 * ((n + 2) / 3) characters; no terminator. Returns the characters written.
size_t Base64Encode(const BYTE* pData, size_t n, char* out);

// The arrival time as "Mon, 02 Jan 2006 15:04:05 GMT": the OLE date's calendar fields
// taken as they are (no time-zone conversion), English names, the C locale. Throws
// E_FAIL for a date that has no calendar fields (outside the years 100 to 9999).
std::u16string MimeDateText(DATE dtArrival);
