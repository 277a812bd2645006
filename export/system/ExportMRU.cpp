/*
 * Copies rows of PersonalAddressMember into the backup table MRU. ExportMRU checks the server
 * version, opens the table and lets ExportInTwoModes run either exportAll, with one query over the
 * whole history, or exportListed, with one query per chosen subscriber. Both hand their rows to
 * writeRow and use the same rs.
 */
#include "export/system/ExportMRU.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/OlvaneVersion.h"
#include "export/system/ListedObjects.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

namespace {

const FieldRule kHistoryFields[] = {
    {"TargetObjectID", "ObjectID"},
    {"TargetObjectType", "ObjectType"},
    {"ParentObjectID", "ParentObjectID"},
};

void writeRow(db::ado::Recordset& rs, db::dao::Recordset& rsMRU, StatementGuard& guard)
{
    guard([&] { rsMRU.AddNew(); });
    WriteFields(rs, rsMRU, kHistoryFields, guard);
    guard([&] { rsMRU.Update(); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsMRU, StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rs, "select ObjectID, ObjectType, ParentObjectID FROM PersonalAddressMember"); });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("    No addressing history found - existing"); });
        return;
    }
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    guard([&] { lTotal = rs.RecordCount(); });
    ForEachRow(rs, guard, Yield::EachRow, [&] {
        ++lCounter;
        // Percentages are cut to whole numbers: row 1 of 3 shows 33, row 2 shows 66.
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        writeRow(rs, rsMRU, guard);
    });
}

void exportListed(db::ado::Recordset& rs, db::dao::Recordset& rsMRU, StatementGuard& guard)
{
    ForEachChosenSubscriber(
        [&](const db::Value& subscriberId) {
            guard([&] {
                OpenServerQuery(rs,
                                "select ObjectID, ObjectType, ParentObjectID FROM PersonalAddressMember WHERE "
                                "ParentObjectID = ?",
                                {subscriberId});
            });
            // A chosen subscriber without history logs nothing, and the loop moves on.
            if (!NoRows(rs, guard))
                ForEachRow(rs, guard, Yield::EachRow, [&] { writeRow(rs, rsMRU, guard); });
            // Closed after an empty result too, so that rs is free for the next subscriber's
            // query.
            CloseQuietly(rs);
        },
        guard);
}

} // namespace

void ExportMRU()
{
    // Leaves before the guard and the table exist, so an older server is never queried.
    if (!bIsVersionGreaterThanOrEqualTo(7, 0, 0, 0))
        return;
    StatementGuard guard = StepGuard("ExportMRU", ErrorForm::ProcedureText);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsMRU;

    guard([&] { rsMRU = vb::Obj(dbBackup).OpenRecordset("MRU"); });
    ExportInTwoModes(rs, rsMRU, exportAll, exportListed, guard);
}
