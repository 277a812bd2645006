/*
 * Copies the access ids of subscribers that are not their primary one from the server into the
 * backup table DTMFAccessID. One of two procedures does the reading: a single query over the whole
 * server, or one query for each chosen subscriber. Both pass their rows to writeExtension together
 * with a counter, which they must set back to 0 for each new subscriber because older servers'
 * aliases are numbered from it. The backup table is opened only once rows are found and then stays
 * open for the rest of the step.
 */
#include "export/system/ExportAlternateExtensions.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Utilities.h"
#include "export/system/ListedObjects.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <limits>
#include <memory>

namespace {

// The backup field stands first and the server field second, as Type from DTMFAccessIDType shows
// below. These two are read whatever the server's version.
const FieldRule kIdFields[] = {
    {"DTMFAccessID", "DTMFAccessID"},
    {"ParentObjectID", "ParentObjectID"},
};

// What servers from 4.0.4.0 on keep of an alternate extension.
const FieldRule kDescribedFields[] = {
    {"Alias", "Alias"},
    {"Description", "Description", FieldKind::NullSafeText},
    {"Type", "DTMFAccessIDType"},
};

// The number of the alternate extension within its subscriber, a 16-bit count.
void raise(int16_t& iExtension)
{
    // Tested before the increment: at 32767 the number stays and the error is thrown, where ++
    // would wrap to -32768 and put that into the alias.
    if (iExtension == std::numeric_limits<int16_t>::max())
        throw VbError(6, "Overflow");
    ++iExtension;
}

// One backup row from the server row on which rs stands.
void writeExtension(db::ado::Recordset& rs, db::dao::Recordset& rsExtensions, int16_t& iExtension,
                    StatementGuard& guard)
{
    // Each statement has a guard of its own, so a field that fails is logged and the row is still
    // stored with its other fields.
    guard([&] { rsExtensions.AddNew(); });
    WriteFields(rs, rsExtensions, kIdFields, guard);
    if (bIsVersionGreaterThanOrEqualTo(4, 0, 4, 0)) {
        WriteFields(rs, rsExtensions, kDescribedFields, guard);
    } else {
        // Raised before the alias is built, so the first extension of a subscriber ends in 1.
        guard([&] { raise(iExtension); });
        guard([&] { rsExtensions.Fields("Type") = db::Value(int32_t{1}); });
        guard(
            [&] { rsExtensions.Fields("Alias") = db::Value("SYSTEM_DEFINED_ALT_EXT_" + std::to_string(iExtension)); });
        guard([&] { rsExtensions.Fields("Description") = db::Value(int32_t{0}); });
    }
    guard([&] { rsExtensions.Update(); });
}

void exportAll(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& rsExtensions, StatementGuard& guard)
{
    guard([&] {
        OpenServerQuery(rs, "select * FROM vw_DTMFAccessID WHERE ParentObjectIDType=1 AND IsPRimaryID <> 1 ORDER BY "
                            "ParentObjectID");
    });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("No alternate extensions found in the local system"); });
        return;
    }
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    guard([&] { lTotal = rs.RecordCount(); });
    guard([&] { rsExtensions = vb::Obj(dbBackup).OpenRecordset("DTMFAccessID"); });
    // Without its table no extension can be stored; the error line above says why.
    if (!rsExtensions)
        return;
    std::string strPreviousParent;
    int16_t iExtension = 0;
    ForEachRow(rs, guard, Yield::EachRow, [&] {
        ++lCounter;
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        guard([&] {
            const std::string parent = FieldText(rs, "ParentObjectID");
            // ORDER BY brings the rows of one parent together, so a change of parent is enough to
            // restart the count: SUB-A, sub-a, SUB-B are numbered 1, 2, 1. If reading the parent
            // fails, the count simply runs on.
            if (!vb::EqualsNoCase(parent, strPreviousParent))
                iExtension = 0;
            strPreviousParent = parent;
        });
        writeExtension(rs, *rsExtensions, iExtension, guard);
    });
}

void exportListed(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& rsExtensions, StatementGuard& guard)
{
    ForEachChosenSubscriber(
        [&](const db::Value& subscriberId) {
            guard([&] {
                OpenServerQuery(rs,
                                "select * FROM vw_DTMFAccessID WHERE ParentObjectIDType=1 AND IsPRimaryID <> 1 AND "
                                "ParentObjectID = ?",
                                {subscriberId});
            });
            int16_t iExtension = 0;
            if (!NoRows(rs, guard)) {
                // Opened at the first subscriber with extensions and reused after that; if opening
                // failed, the next such subscriber tries again.
                if (!rsExtensions)
                    guard([&] { rsExtensions = vb::Obj(dbBackup).OpenRecordset("DTMFAccessID"); });
                // One yield per subscriber, after all of its extensions.
                if (rsExtensions)
                    ForEachRow(rs, guard, Yield::Never, [&] { writeExtension(rs, *rsExtensions, iExtension, guard); });
                guard([] { YieldProcessing(); });
            }
            // Closed also when there were no rows, because the next subscriber's query opens the
            // same recordset.
            CloseQuietly(rs);
        },
        guard);
}

} // namespace

void ExportAlternateExtensions()
{
    StatementGuard guard = StepGuard("ExportAlternateExtensions");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsExtensions;

    ExportInTwoModesOpeningTable(rs, rsExtensions, exportAll, exportListed, guard);
}
