#pragma once
// OLE Automation strings (BSTR): UTF-16 text preceded by a 4-byte byte-length prefix and
// always followed by a NUL character that the length does not count. The text may hold
// embedded NULs; its length comes from the prefix, never from a terminator. A null BSTR
// is a legal value and reads as the empty text everywhere. Every BSTR is allocated and
// freed by these functions only.

#include "platform/kernel/WinTypes.h"

using BSTR = OLECHAR*;

// A copy of the NUL-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz);
// A BSTR of cch characters, copied from strIn when it is not null (strIn must hold cch
// characters) and left zeroed otherwise. Null when memory runs out or when the byte
// length would not fit the 32-bit prefix.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch);
// A BSTR of len bytes (an odd length is allowed), copied from psz when not null and
// zeroed otherwise; terminated by a NUL character after the bytes. Null as above.
BSTR SysAllocStringByteLen(const char* psz, UINT len);
// Replaces *pbstr by a copy of psz (null: by a null BSTR) and frees the old one; psz may
// point into *pbstr. FALSE, with *pbstr unchanged, when memory runs out.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// As SysReAllocString for cch characters of psz (psz null: zeroed characters).
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
// Frees the BSTR; null is allowed.
void SysFreeString(BSTR bstrString);
// Characters (byte length / 2); 0 for null.
UINT SysStringLen(BSTR pbstr);
// The byte-length prefix; 0 for null.
UINT SysStringByteLen(BSTR bstr);
