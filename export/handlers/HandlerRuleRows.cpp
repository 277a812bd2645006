/*
 * Walks server rows and selected handlers for the rule steps, passing failures to the caller's
 * StatementGuard so that one failed statement does not end the step. A full export goes through
 * ExportCountedRows and a hot-mode one through ExportChosenHandlerRows; both leave the walk to
 * ForEachRow, which calls exportRow while rs stands on the row. exportRow takes no argument, so it
 * has to read from the same rs object that the caller passed in.
 */
#include "export/handlers/HandlerRuleRows.h"

#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"

void OpenSelectedHandlers(db::ado::Recordset& rsObjects, StatementGuard& guard)
{
    guard([&] {
        OpenBackupQuery(rsObjects, "SELECT * FROM ObjectsToBackup WHERE Selected<>0 AND (ObjectType = " + vb::Str(3) +
                                       " OR ObjectType= " + vb::Str(1) + ")");
    });
}

// The caller checks for rows first: unlike ForEachRow, this goes straight to MoveFirst, which ADO
// refuses on an empty set.
void ForEachSelectedHandler(db::ado::Recordset& rsObjects, StatementGuard& guard,
                            const std::function<void()>& exportObject)
{
    guard([&] { rsObjects.MoveFirst(); });
    while (!EndOfRows(rsObjects, guard)) {
        exportObject();
        // A list that cannot move on would hold the loop on this row for ever.
        if (!guard([&] { rsObjects.MoveNext(); }))
            break;
    }
}

void OpenHandlerRows(db::ado::Recordset& rs, db::ado::Recordset& rsObjects, const char* query, StatementGuard& guard)
{
    db::Value objectId;
    guard([&] { objectId = rsObjects.Fields("ObjectID").Value(); });
    guard([&] { OpenServerQuery(rs, query, {objectId}); });
}

void ExportChosenHandlerRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noSelection,
                             const std::string& exportingFor, const char* query, const std::function<void()>& exportRow)
{
    db::ado::Recordset rsObjects;
    OpenSelectedHandlers(rsObjects, guard);
    if (NoRows(rsObjects, guard)) {
        LogLine(noSelection);
        CloseQuietly(rsObjects);
        return;
    }
    ForEachSelectedHandler(rsObjects, guard, [&] {
        // A DisplayName that cannot be read costs this log line only; the handler's rows are still
        // exported.
        guard([&] { LogLine(exportingFor + strAvoidNull(rsObjects, "DisplayName")); });
        OpenHandlerRows(rs, rsObjects, query, guard);
        ForEachRow(rs, guard, exportRow);
        // The next handler opens its query on the same rs, so it is closed here.
        CloseQuietly(rs);
    });
    CloseQuietly(rsObjects);
}

void ExportCountedRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noRows,
                       const std::string& countTail, const std::function<void()>& exportRow)
{
    if (NoRows(rs, guard)) {
        LogLine(noRows);
        return;
    }
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    // If the count fails, lTotal stays 0 and the rows are exported all the same.
    guard([&] { lTotal = rs.RecordCount(); });
    LogLine("      " + vb::Str(lTotal) + countTail);
    ForEachRow(rs, guard, [&] {
        // Counted before the label is shown, so the last of 4 rows passes 4 and 4, not 3 and 4.
        ++lCounter;
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        exportRow();
    });
}

void ForEachRow(db::ado::Recordset& rs, StatementGuard& guard, const std::function<void()>& exportRow)
{
    if (NoRows(rs, guard))
        return;
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        exportRow();
        if (!guard([&] { rs.MoveNext(); }))
            break;
        YieldProcessing();
    }
}
