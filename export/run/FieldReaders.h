#pragma once
// Null-safe readers of database fields, shared by every export step: a Null reads as
// empty text or 0, other text comes back without leading and trailing blanks. A reader
// never fails its caller: a failure is reported as the reader's own error line and the
// caller gets the empty result.

#include <cstdint>
#include <string>
#include <string_view>

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// A field of a server-database record set as trimmed text; "" for Null. A failure (such
// as an unknown field) is shown through ShowErrorMessage without logging.
std::string strAvoidNull(db::ado::Recordset& rsSource, std::string_view strFieldName);

// The same for a backup-database table record set; the error line ends with
// ":" and the field name.
std::string strAvoidNull_dao(db::dao::Recordset& rsSource, std::string_view strFieldName);

// A field of a server-database record set as a 16-bit integer (halves round to even);
// 0 for Null. A value that is no number or lies outside -32,768..32,767 logs an
// "(error) " line and gives 0.
int16_t iAvoidNull(db::ado::Recordset& rsSource, std::string_view strFieldName);
