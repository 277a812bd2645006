#pragma once
// Reads the whole result of an executed ODBC statement into a ResultTable, the way a
// client-side record set holds it. Columns are bound to buffers sized from the driver's
// column metadata and fetched row by row; a value longer than its buffer (a long text or
// binary column, or a driver whose metadata understates a column) is read again whole
// with SQLGetData, and columns the driver cannot serve that way are read with SQLGetData
// only. What a cell becomes is the same whichever way it was read.

#include "platform/db/ResultTable.h"

#include <cstdint>
#include <functional>

namespace db {

// Reads every row of the statement's result. getDataExtensions is the driver's
// SQL_GETDATA_EXTENSIONS mask. fail is called, and must throw, when an ODBC call fails;
// its diagnostics are still on the statement handle then. A statement without a result
// gives a table with hasColumns false.
//
// Cells: bit -> Boolean; integers -> Long, or LongLong beyond 32 bits; float, real,
// double, numeric and decimal -> Double; character types -> Text in UTF-8; binary types
// -> Bytes; date and time types -> Date (Text when the driver's text is no date);
// NULL -> Null, an empty text or binary value -> "" or empty Bytes.
ResultTable readOdbcResult(void* statement, uint32_t getDataExtensions, const std::function<void()>& fail);

} // namespace db
