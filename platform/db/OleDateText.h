#pragma once
// The database layer's names for OLE dates and their ISO-8601 text, which the Windows
// layer owns (VariantChangeType converts dates to and from the same text).

#include "platform/ole/OleDateText.h"

namespace db {

using platform::isoTextToOleDate;
using platform::oleDateFromParts;
using platform::oleDateToIsoText;

} // namespace db
