#pragma once
// One pass of the system object steps that copy a whole server query into one table of
// the backup database (classes of service, locations, schedules, restriction tables and
// patterns): open the query, end the program when the server has none of the objects
// every installation has, then append one backup row per server row, in the order the
// server returns them, yielding to the window after each. A step that reads two views
// runs two passes on the same result set object.

#include "export/run/ExportStepFrame.h"

#include <span>

namespace db::ado {
class Recordset;
}

struct ServerRowCopy
{
    const char* query;                 // the source query, quoted exactly (no run-time values)
    const char* table;                 // the target table of dbBackup, opened by its name alone
    std::span<const FieldRule> fields; // the fields in write order
    // Shown (never logged) before the program ends when the query returns no row, or
    // cannot be read; nullptr for a pass that does not read the row count.
    const char* emptyMessage;
};

// Runs one pass on rs (a query open on it is closed first). Every statement is guarded
// by the step's guard: a field that fails stays unassigned and its row is still stored,
// a row whose update fails is lost and the next one follows. Without a row count to
// read, an empty result costs one error line (there is no first row to move to) and
// writes nothing. Closes the server result set (rs stays usable) and the table.
void CopyServerRows(db::ado::Recordset& rs, const ServerRowCopy& copy, StatementGuard& guard);
