/*
 * Copies call handlers from the server into the backup table CallHandlers, one row for each
 * handler taken. ExportCallHandlers opens that table once and hands it to ExportInTwoModes with a
 * callback for the full export and one for hot mode; bPrimary picks the SQL in both. The full
 * export walks one query over the views, while hot mode walks ObjectsToBackup and runs a query
 * with a parameter for each listed object. Both end in AddHandlerDatatoMDBFile, with rs standing
 * on the handler's row.
 */
#include "export/handlers/ExportCallHandlers.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/handlers/AddHandlerDatatoMDBFile.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <functional>
#include <memory>
#include <string>

namespace {

std::string fullExportQuery(bool bPrimary)
{
    // In SQL a comparison with Null is not true, so a handler whose IsPRimary is Null is left out
    // as well.
    if (!bPrimary)
        return "SELECT * FROM vw_CallHandler WHERE IsPRimary <> 1";
    // The join decides here, not IsPRimary: a handler is taken when a vw_Subscriber row of type 1
    // or 3 points to it.
    return "SELECT vw_CallHandler.* FROM vw_CallHandler INNER JOIN vw_Subscriber ON "
           "vw_CallHandler.CallHandlerObjectID=vw_Subscriber.CallHandlerObjectID WHERE vw_Subscriber.SubscriberType "
           "IN (1,3)";
}

// Every listed object of the kind, chosen or added as a dependency.
std::string hotModeSelection(bool bPrimary)
{
    return std::string("SELECT * FROM ObjectsToBackup WHERE ObjectType=") + (bPrimary ? " 1" : " 3");
}

// The handler of one listed object; its ObjectID is the one parameter. A listed
// subscriber's handler is taken for more subscriber types than the full export takes.
std::string hotModeQuery(bool bPrimary)
{
    // IsPRimary is tested even though the id is known, so a primary handler listed under type 3
    // gives no row and is passed over.
    if (!bPrimary)
        return "SELECT * FROM vw_CallHandler WHERE IsPRimary <> 1 AND CallHandlerObjectId = ?";
    return "SELECT vw_CallHandler.* FROM vw_CallHandler INNER JOIN vw_Subscriber ON "
           "vw_CallHandler.CallHandlerObjectID=vw_Subscriber.CallHandlerObjectID WHERE vw_Subscriber.SubscriberType "
           "IN (0,1,3,10) AND vw_CallHandler.CallHandlerObjectId = ?";
}

void exportAll(bool bPrimary, db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, StatementGuard& guard)
{
    // A query that fails leaves no rows to read, so it ends the program by the same path as an
    // empty result.
    guard([&] { OpenServerQuery(rs, fullExportQuery(bPrimary)); });
    if (NoRows(rs, guard))
        EndOnEmptySource("No call handlers returned from local Olvane database.  Exiting application.");

    int32_t lCounter = 0;
    int32_t lTotal = 0;
    // Stays 0 if the count cannot be read; the labels then run "[1 of 0]", "[2 of 0]" and the
    // export continues.
    guard([&] { lTotal = rs.RecordCount(); });
    ForEachRow(rs, guard, Yield::Never, [&] {
        ++lCounter;
        // A handler that takes no messages is passed over, though it keeps its number.
        // When the test itself fails the handler is exported rather than lost.
        if (guard.test([&] { return !rs.Fields("RecipientObjectID").Value().isNull(); })) {
            guard([&] { LogDebug("[debug] Call handler objectid=" + strAvoidNull(rs, "CallHandlerOBjectID")); });
            std::string strHoldString = "{Empty}";
            LogDebug("[debug] fetching display name");
            guard([&] { strHoldString = strAvoidNull(rs, "TextName"); });
            LogDebug("[debug] strHoldString=" + strHoldString);
            strHoldString = "[" + std::to_string(lCounter) + " of " + std::to_string(lTotal) + "] - " + strHoldString;
            // A Null Alias cannot be turned into text, so this whole line is lost for such a
            // handler, but its row is still written below.
            guard([&] { LogLine("   " + strHoldString + ", Alias=" + rs.Fields("Alias").Value().toText()); });
            guard([&] { ShowProgress(strHoldString); });
            LogLine("      Exporting Base Handler Data");
            AddHandlerDatatoMDBFile(rs, rsHandlers, bPrimary);
            YieldProcessing();
        }
    });
}

void exportSelected(bool bPrimary, db::ado::Recordset& rsObjects, db::ado::Recordset& rs,
                    db::dao::Recordset& rsHandlers, StatementGuard& guard)
{
    guard([&] { OpenBackupQuery(rsObjects, hotModeSelection(bPrimary)); });
    if (NoRows(rsObjects, guard)) {
        LogLine("    No handlers found in the hot mode dependency list.");
        return;
    }

    ForEachRow(rsObjects, guard, Yield::Never, [&] {
        db::Value objectId;
        guard([&] { objectId = rsObjects.Fields("ObjectID").Value(); });
        guard([&] { OpenServerQuery(rs, hotModeQuery(bPrimary), {objectId}); });
        // Stays 0 when the query could not be opened, and the object is then skipped like one that
        // has no handler.
        int32_t lHandlers = 0;
        guard([&] {
            if (rs.IsOpen())
                lHandlers = rs.RecordCount();
        });
        // With two rows for one id neither is exported; the id is logged instead of one row being
        // picked.
        if (lHandlers > 1) {
            guard([&] {
                LogLine("(error) more than one call handler found for hot mode selected handler with ObjectId=" +
                        objectId.toText());
            });
        } else if (lHandlers == 1) {
            // RecipientObjectID is not tested in this mode: a listed handler is exported even when
            // it has no recipient.
            std::string strHoldString = "{Empty}";
            guard([&] { strHoldString = rs.Fields("TextName").Value().toText(); });
            guard([&] { ShowProgress(strHoldString); });
            guard([&] { LogLine("   Text Name=" + strHoldString + ", Alias=" + rs.Fields("Alias").Value().toText()); });
            LogLine("      Exporting Base Handler Data");
            AddHandlerDatatoMDBFile(rs, rsHandlers, bPrimary);
            YieldProcessing();
        }
        // rs serves the next listed object too, so it is closed on each pass, whether or not a
        // handler was exported.
        CloseQuietly(rs);
    });
}

} // namespace

void ExportCallHandlers(bool& bPrimary)
{
    StatementGuard guard = StepGuard("ExportCallHandlers");
    db::ado::Recordset rs;
    db::ado::Recordset rsObjects;
    std::unique_ptr<db::dao::Recordset> rsHandlers;

    guard([&] { rsHandlers = vb::Obj(dbBackup).OpenRecordset("CallHandlers"); });
    // bPrimary is copied into both callbacks. rsObjects goes in by std::ref, so exportSelected
    // opens the very recordset that is closed below.
    ExportInTwoModes(rs, rsHandlers, std::bind_front(exportAll, bPrimary),
                     std::bind_front(exportSelected, bPrimary, std::ref(rsObjects)), guard);
    CloseQuietly(rsObjects);
}
