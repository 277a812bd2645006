#pragma once
// GUIDs as COM makes and spells them: new ones from libuuid, and the registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in both directions. Class ids, interface ids
// and type-library ids are all written into the registry store in that form.

#include "platform/ole/Unknown.h"

#include <string>

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);

// A new random GUID; E_POINTER for a null pguid.
HRESULT CoCreateGuid(GUID* pguid);

// Writes the braced form (38 characters and a NUL) into lpsz; returns the characters
// written with the NUL (39), or 0 when cchMax is below 39 or lpsz is null.
int StringFromGUID2(REFGUID rguid, OLECHAR* lpsz, int cchMax);

// Reads the braced form (hex digits of either case). CO_E_CLASSSTRING for any other
// text, null included; *pclsid is then the null GUID.
HRESULT CLSIDFromString(const OLECHAR* lpsz, CLSID* pclsid);
HRESULT IIDFromString(const OLECHAR* lpsz, IID* lpiid);

namespace platform {

// The braced upper-case form in UTF-8, as registry key names use it.
std::string guidToString(const GUID& guid);
// Reads the braced form from UTF-8; false for anything else.
bool guidFromString(const std::string& text, GUID* guid);

} // namespace platform
