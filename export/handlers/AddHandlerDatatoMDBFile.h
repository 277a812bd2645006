#pragma once
// The row writer of export steps 10 and 11: one call handler of the server into one new
// row of the backup table CallHandlers.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Adds one row to rsHandlers from the server row on which rs stands, fills it (the
// handler's fields, its switch from the handler's standard contact rule, and for system
// handlers (bPrimary false) its voice name while "Include Voice Names" of the call
// handler options is checked), stores it and writes its log lines. Each statement is
// guarded: a failure is logged as "(error) in AddHandlerDatatoMDBFile on frmMain:" with
// the description, a field that fails stays unassigned and the row is still stored. rs
// is not moved.
void AddHandlerDatatoMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, bool bPrimary);
