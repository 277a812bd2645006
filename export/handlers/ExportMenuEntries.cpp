/*
 * Copies menu entries from the server into the MenuEntries table of the backup database.
 * ExportMenuEntries opens the target table and hands two routines to ExportInTwoModes: exportAll
 * runs one query over the configured entries, exportSelected runs one query for each chosen
 * handler. Both end in writeEntry, which turns the current server row into one new backup row.
 * They differ in the query and in the field list, so a column added to one list has to be added to
 * the other as well. One StatementGuard is passed through all of them, so that a failing statement
 * is logged and the next one still runs.
 */
#include "export/handlers/ExportMenuEntries.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/handlers/HandlerRuleRows.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>
#include <span>
#include <string>

namespace {

// The pairs that WriteFields works through for a full export. No field asks for NullSafeText, so
// Null stays Null and padding is kept.
const FieldRule kMenuEntryFields[] = {
    {"Alias", "Alias"},
    {"Action", "Action"},
    {"ConversationName", "ConversationName"},
    {"DestinationObjectID", "DestinationObjectID"},
    {"DestinationObjectIDType", "DestinationObjectIDType"},
    {"Locked", "Locked"},
    {"ParentObjectID", "ParentObjectID"},
};

// A hot-mode export stores the conversation and destination as trimmed text.
const FieldRule kHotModeMenuEntryFields[] = {
    {"Alias", "Alias"},
    {"Action", "Action"},
    {"ConversationName", "ConversationName", FieldKind::NullSafeText},
    {"DestinationObjectID", "DestinationObjectID", FieldKind::NullSafeText},
    {"DestinationObjectIDType", "DestinationObjectIDType"},
    {"Locked", "Locked"},
    {"ParentObjectID", "ParentObjectID"},
};

// The configured entries of the subscribers' primary handlers, then of the system handlers.
const char* const kConfiguredMenuEntries =
    "select vw_menuentry.* from vw_menuentry INNER JOIN vw_callhandler "
    "on vw_menuentry.parentobjectid=vw_callhandler.CallHandlerObjectId "
    "inner join vw_subscriber "
    "on vw_subscriber.callhandlerobjectid=vw_callhandler.CallHandlerObjectId "
    "where vw_subscriber.SubscriberType in (1,3) AND (vw_menuentry.action<>0 or vw_menuentry.locked<>0) "
    "Union "
    "select vw_menuentry.* from vw_menuentry INNER JOIN vw_callhandler "
    "on vw_menuentry.parentobjectid=vw_callhandler.CallHandlerObjectId "
    "Where vw_callhandler.IsPrimary = 0 AND (vw_menuentry.action<>0 or vw_menuentry.locked<>0)";

// Every entry of one handler; its object id is the one parameter.
const char* const kHandlerMenuEntries = "select vw_menuentry.* from vw_menuentry INNER JOIN vw_callhandler "
                                        "on vw_menuentry.parentobjectid=vw_callhandler.CallHandlerObjectId "
                                        "where vw_callhandler.CallHandlerobjectid = ?";

// Needs rs to stand on a row. AddNew starts the new record and Update stores it, so the fields
// must be written between the two. The steps are guarded one by one: a failed log line does not
// cost the row.
void writeEntry(db::ado::Recordset& rs, db::dao::Recordset& rsMenuEntries, std::span<const FieldRule> fields,
                StatementGuard& guard)
{
    guard([&] { LogDebug("[debug]     processing menu entry:" + FieldText(rs, "Alias")); });
    guard([&] { rsMenuEntries.AddNew(); });
    WriteFields(rs, rsMenuEntries, fields, guard);
    guard([&] { rsMenuEntries.Update(); });
    guard([&] { LogDebug("[debug]     processed menu entry:" + FieldText(rs, "Alias")); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsMenuEntries, StatementGuard& guard)
{
    LogDebug("[debug] opening menu entries");
    guard([&] { OpenServerQuery(rs, kConfiguredMenuEntries); });
    LogDebug("[debug] opened menu entries");
    // The callback receives no row; it reads rs, which it shares with ExportCountedRows, at the
    // position reached there.
    ExportCountedRows(rs, guard, "(warning) No configured menu entry values found in database",
                      " configured menu entries found in the local database - exporting",
                      [&] { writeEntry(rs, rsMenuEntries, kMenuEntryFields, guard); });
}

// Works with two recordsets: rsObjects walks the list of chosen handlers, while rs is opened and
// closed again for each of them.
void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsMenuEntries, StatementGuard& guard)
{
    db::ado::Recordset rsObjects;
    LogDebug("[debug] opening objectsToBackup table in MDB file");
    OpenSelectedHandlers(rsObjects, guard);
    LogDebug("[debug] opened objectsToBackup table in MDB file");
    if (NoRows(rsObjects, guard)) {
        LogLine("    No subscribers or call handlers found in the hot mode dependency list.");
        CloseQuietly(rsObjects);
        return;
    }
    ForEachRow(rsObjects, guard, Yield::Never, [&] {
        guard([&] { LogLine("        Exporting menu keys for:" + strAvoidNull(rsObjects, "DisplayName")); });
        // Serves the two debug lines alone. If reading it fails, it stays empty and the lines are
        // still written; the query below takes its id from rsObjects.
        std::string shownId;
        guard([&] { shownId = FieldText(rsObjects, "ObjectID"); });
        LogDebug("[debug] opening menu entries for hot mode user with objectid=:" + shownId);
        OpenHandlerRows(rs, rsObjects, kHandlerMenuEntries, guard);
        LogDebug("[debug] opened menu entries for hot mode user with objectid=:" + shownId);
        // The handler query does not filter on action or locked, so no rows means that the handler
        // has no entry at all or that the id matches no call handler.
        if (NoRows(rs, guard)) {
            guard([&] {
                LogLine("(warning) No configured menu entry values found in database for hot mode handler with alias=" +
                        FieldText(rsObjects, "DisplayName"));
            });
        } else {
            ForEachRow(rs, guard, Yield::EachRow,
                       [&] { writeEntry(rs, rsMenuEntries, kHotModeMenuEntryFields, guard); });
        }
        // The next handler reuses rs, so it is closed at the end of each pass, with or without
        // rows.
        CloseQuietly(rs);
    });
    CloseQuietly(rsObjects);
}

} // namespace

void ExportMenuEntries()
{
    StatementGuard guard = StepGuard("ExportMenuEntries", ErrorForm::Plain);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsMenuEntries;

    LogDebug("[debug] opening local menu entry repository in MDB file");
    // A failed open is logged and leaves the pointer empty, and it is the pointer itself that goes
    // to ExportInTwoModes.
    guard([&] { rsMenuEntries = vb::Obj(dbBackup).OpenRecordset("MenuEntries"); });
    LogDebug("[debug] opened local menu entry repository in MDB file");
    ExportInTwoModes(rs, rsMenuEntries, exportAll, exportSelected, guard);
}
