/*
 * Writes subscribers from the server into the backup table Subscribers, after fetching the
 * system-wide clock default that their rows may need. ExportSubscribers runs these steps in order
 * and gives ExportInTwoModes one function for a full run and one for hot mode. Both hand the
 * current source row to AddSubscriberToMDBFile. A single source record set serves the clock lookup
 * and the subscriber queries in turn, so it has to be closed after each use before the next query
 * opens it.
 */
#include "export/subscribers/ExportSubscribers.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/subscribers/AddSubscriberToMDBFile.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>
#include <string>

int16_t Use24HourDefault = 0;

namespace {

void readClockDefault(db::ado::Recordset& rsSource, StatementGuard& guard)
{
    guard(
        [&] { OpenServerQuery(rsSource, "SELECT Value from vw_OlvaneSetupParameters WHERE Name='@Use24hourClock'"); });
    // Not exactly one row (none, two, or a lookup that failed): the default is 0.
    if (guard.test([&] { return !rsSource.IsOpen() || rsSource.RecordCount() != 1; })) {
        guard([] {
            LogLine("(error) system wide default value for clock mode not found in the vw_OlvaneSetupParameters table "
                    "using name=@Use24HourClock");
        });
        Use24HourDefault = 0;
    } else {
        // Val reads the leading number of the trimmed text, so " 1 " gives 1. If a step of the
        // conversion fails, the assignment is skipped and the variable keeps its earlier value.
        guard(
            [&] { Use24HourDefault = db::Value(vb::Val(vb::Trim(rsSource.Fields(0).Value().toText()))).toInteger(); });
    }
    // A failed lookup leaves nothing open to close, hence the test; an open one must be closed
    // because the subscriber query uses the same record set.
    guard([&] {
        if (rsSource.IsOpen())
            rsSource.Close();
    });
}

void exportSelected(db::ado::Recordset& rsSource, db::dao::Recordset& rsSubscribers, StatementGuard& guard)
{
    db::ado::Recordset rsObjects;
    // Every listed subscriber, chosen or added as a dependency of another object.
    guard([&] { OpenBackupQuery(rsObjects, "SELECT * FROM ObjectsToBackup WHERE ObjectType=" + vb::Str(1)); });
    if (NoRows(rsObjects, guard)) {
        guard([] { LogLine("(hot mode) no subscribers selected to backup"); });
        CloseQuietly(rsObjects);
        return;
    }

    ForEachRow(rsObjects, guard, Yield::EachRow, [&] {
        db::Value objectId;
        guard([&] { objectId = rsObjects.Fields("SubscriberObjectID").Value(); });
        guard([&] { OpenServerQuery(rsSource, "SELECT * FROM vw_Subscriber WHERE SubscriberObjectID=?", {objectId}); });
        // An id that is not found is reported and skipped, and the loop goes on with the next row.
        if (NoRows(rsSource, guard)) {
            guard([&] {
                ShowErrorMessage("No subscriber found in hot mode lookup using objectid=" +
                                     (objectId.isNull() ? std::string() : objectId.toText()),
                                 false);
            });
        } else {
            // Preset because toText fails on a Null name; the guarded assignment then does not
            // happen and this text remains.
            std::string strName = "{Empty}";
            guard([&] { strName = rsSource.Fields("DisplayName").Value().toText(); });
            guard([&] { ShowProgress(strName); });
            guard([&] { LogLine("   Text Name=" + strName + ", Alias=" + FieldText(rsSource, "Alias")); });
            guard([] { LogLine("      Exporting Base User Data"); });
            guard([&] { AddSubscriberToMDBFile(rsSource, rsSubscribers); });
        }
        CloseQuietly(rsSource);
    });
    guard([&] { rsObjects.Close(); });
}

void exportAll(db::ado::Recordset& rsSource, db::dao::Recordset& rsSubscribers, StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rsSource, "SELECT * FROM vw_Subscriber WHERE SubscriberType IN (1,3)"); });
    // EndOnEmptySource ends the program, so the code below runs only with at least one subscriber.
    if (NoRows(rsSource, guard))
        EndOnEmptySource("No subscribers found on the local install!  Exiting backup.");

    int32_t lCounter = 0;
    int32_t lTotal = 0;
    guard([&] { lTotal = rsSource.RecordCount(); });
    ForEachRow(rsSource, guard, Yield::EachRow, [&] {
        std::string strName = "{Empty}";
        guard([&] { strName = rsSource.Fields("DisplayName").Value().toText(); });
        guard([&] { LogLine("   Text Name=" + strName + ", Alias=" + FieldText(rsSource, "Alias")); });
        ++lCounter;
        // From here strName holds the label, such as "[ 50% complete] - Ann" for the first of two,
        // so the log line with the bare name has to come before it.
        guard([&] { strName = PercentComplete(lCounter, lTotal) + " - " + strName; });
        guard([&] { ShowProgress(strName); });
        guard([] { LogLine("      Exporting Base User Data"); });
        guard([&] { AddSubscriberToMDBFile(rsSource, rsSubscribers); });
        // The extra line break leaves an empty line after each subscriber.
        guard([] { LogLine("      User Complete.\r\n"); });
    });
}

} // namespace

void ExportSubscribers()
{
    StatementGuard guard = StepGuard("ExportSubscribers");
    // One source record set for every query of the step.
    db::ado::Recordset rsSource;
    // Stays null if the table cannot be opened, and is passed on in that state.
    std::unique_ptr<db::dao::Recordset> rsSubscribers;

    readClockDefault(rsSource, guard);

    guard([&] { rsSubscribers = vb::Obj(dbBackup).OpenRecordset("Subscribers"); });
    ExportInTwoModes(rsSource, rsSubscribers, exportAll, exportSelected, guard);
}
