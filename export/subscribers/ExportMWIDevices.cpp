/*
 * Copies message-waiting devices from the server into the backup table, either for all subscribers
 * of type 1 and 3 with one joined query or, in hot mode, with one query for each chosen
 * subscriber. Both ways pass their current source row to the same row writer and share one target
 * record set, opened once beforehand. Statements run through a common guard, so a failure is
 * logged and the work goes on, except where a cursor cannot advance, which ends its loop.
 */
#include "export/subscribers/ExportMWIDevices.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

namespace {

// Pairs the column names of the backup table and the server view; most differ by the prefix MWI.
const FieldRule kMWIFields[] = {
    {"Alias", "Alias"},
    {"Extension", "MWIExtension"},
    {"MediaTypes", "MWIMediaTypes"},
    {"MessageTypes", "MWIMessageTypes"},
    {"MWIOn", "MWIOn"},
    {"PortNumber", "MWIPortNumber"},
    {"UpdateDisplay", "MWIUpdateDisplay"},
    {"SwitchID", "SwitchID"},
    {"ParentObjectID", "ParentObjectID"},
};

// The steps are guarded separately, so a field that fails does not keep Update from storing the
// rest. The source stays on its row; moving on is the caller's job.
void writeDevice(db::ado::Recordset& rs, db::dao::Recordset& rsMWIDevices, StatementGuard& guard)
{
    guard([&] { rsMWIDevices.AddNew(); });
    WriteFields(rs, rsMWIDevices, kMWIFields, guard);
    guard([&] { rsMWIDevices.Update(); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsMWIDevices, StatementGuard& guard)
{
    guard([&] {
        OpenServerQuery(rs, "SELECT vw_NotificationMWI.* FROM vw_NotificationMWI inner join vw_subscriber on "
                            "vw_subscriber.SubscriberObjectId=vw_notificationmwi.ParentObjectId where "
                            "vw_subscriber.subscribertype in (1,3)");
    });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("(error) no MWI devices found in local database."); });
        return;
    }
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    // If the count cannot be read, lTotal stays 0. That affects only the log line and the progress
    // display, since the loop ends at the end of the rows.
    guard([&] { lTotal = rs.RecordCount(); });
    guard([&] { LogLine("      " + vb::Str(lTotal) + " MWI device records found in local database.  Exporting."); });
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        ++lCounter;
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        writeDevice(rs, rsMWIDevices, guard);
        // After a failed move the cursor may still stand on the same row, which would then be
        // written again without end.
        if (!guard([&] { rs.MoveNext(); }))
            break;
        guard([] { YieldProcessing(); });
    }
}

// Walks the chosen subscribers in an outer loop and reuses rs for the devices of each one, so rs
// has to be closed before the next pass opens it again.
void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsMWIDevices, StatementGuard& guard)
{
    db::ado::Recordset rsObjects;
    // Only the subscribers the user chose; those added as dependencies are left out.
    guard([&] {
        OpenBackupQuery(rsObjects, "SELECT * FROM ObjectsToBackup WHERE Selected<>0 AND ObjectType=" + vb::Str(1));
    });
    if (NoRows(rsObjects, guard)) {
        guard([] {
            LogLine("    No subscribers found in the hot mode dependency list so there's no MWI devices to back up.");
        });
        CloseQuietly(rsObjects);
        return;
    }
    guard([&] { rsObjects.MoveFirst(); });
    while (!EndOfRows(rsObjects, guard)) {
        guard([&] { LogLine("        Exporting MWIs for:" + strAvoidNull(rsObjects, "DisplayName")); });
        // Declared inside the loop, so a failed read cannot leave the previous subscriber's ID in
        // place and export that one's devices twice.
        db::Value objectId;
        guard([&] { objectId = rsObjects.Fields("SubscriberObjectID").Value(); });
        guard([&] { OpenServerQuery(rs, "SELECT * FROM vw_NotificationMWI WHERE ParentObjectID=?", {objectId}); });
        if (!NoRows(rs, guard)) {
            guard([&] { rs.MoveFirst(); });
            while (!EndOfRows(rs, guard)) {
                writeDevice(rs, rsMWIDevices, guard);
                // Leaves only the inner loop: the next subscriber still gets a turn.
                if (!guard([&] { rs.MoveNext(); }))
                    break;
                guard([] { YieldProcessing(); });
            }
        }
        // The result is kept rather than acted on at once, so that rs is closed on the way out as
        // well.
        const bool moved = guard([&] { rsObjects.MoveNext(); });
        CloseQuietly(rs);
        // A list that cannot move on would hold the loop on this row for ever.
        if (!moved)
            break;
    }
    guard([&] { rsObjects.Close(); });
}

} // namespace

void ExportMWIDevices()
{
    StatementGuard guard = StepGuard("ExportMWIDevices", ErrorForm::Plain);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsMWIDevices;

    guard([&] { rsMWIDevices = vb::Obj(dbBackup).OpenRecordset("MWIDevices"); });
    // Without its table no device can be stored; the error line above says why.
    if (rsMWIDevices) {
        if (!bHotMode)
            exportAll(rs, *rsMWIDevices, guard);
        else
            exportSelected(rs, *rsMWIDevices, guard);
    }

    // exportAll leaves rs open, so it is closed here; exportSelected has already closed it after
    // each subscriber.
    CloseQuietly(rs);
    CloseQuietly(rsMWIDevices.get());
}
