/*
 * Copies private distribution lists and their members from the server views into two backup
 * tables. ExportPrivateDLs opens PrivateLists once and lends it to exportAll or exportSelected,
 * depending on bHotMode. Both walk the server's rows and pass the current one through exportList
 * to AddPrivateDLDataToMDBFile, which stores the list and then its members. The source record
 * set's position says which list is being written, so code called from the loops must not move or
 * reopen it. Statements run one at a time under a StatementGuard, so later ones still run after a
 * failure and the loops must watch for a failed move themselves.
 */
#include "export/subscribers/ExportPrivateDLs.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

namespace {

// The list's own columns; its recording follows them.
const FieldRule kPrivateListFields[] = {
    {"ParentObjectID", "ParentObjectID"},  {"Alias", "Alias"},
    {"DisplayName", "DisplayName"},        {"DTMFAccessID", "DTMFAccessID"},
    {"ObjectID", "PersonalDListObjectID"},
};

// A member's columns after its list's id.
const FieldRule kMemberFields[] = {
    {"Alias", "Alias", FieldKind::ConvertedAliasText},
    {"DisplayName", "DisplayName"},
    {"ObjectID", "ObjectID"},
    {"ObjectIDType", "ObjectType"},
};

// A Null StreamPath gives the missing line. A path without a file behind it gives notFound, the
// resolved path and the tail in one line, then storedAs with the value as the server holds it.
const RecordingLines kVoiceNameLines = {
    .missing = "          No voice name recorded for this private list",
    .exported = "          voice name exported to blob:",
    .notFound = "(warning) voice name for private list not found at path=",
    .storedAs = "(debug) StreamPath property in Olvane database =",
    .notFoundTail = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to exporting data "
                    "with VELKAR, however this will not cause any problems with the backup.",
};

// The list's name line, then the list with its members.
void exportList(db::ado::Recordset& rs, db::dao::Recordset& rsPrivateLists, StatementGuard& guard)
{
    // The test only chooses the log line; a list without a name is stored like the others.
    if (guard.test([&] { return rs.Fields("DisplayName").Value().isNull(); })) {
        guard([] { LogLine("(warning) private list has NULL display name"); });
    } else {
        guard([&] {
            LogLine("        Privatelist name=" + FieldText(rs, "DisplayName") +
                    ", owner alias=" + FieldText(rs, "ParentAlias"));
        });
    }
    guard([&] { AddPrivateDLDataToMDBFile(rs, rsPrivateLists); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsPrivateLists, StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rs, "SELECT * FROM vw_PersonalDList"); });
    // A query that failed also ends here, so the log then shows its error line followed by the
    // line for no lists.
    if (NoRows(rs, guard)) {
        guard([] { LogLine("      No private lists found in the local database"); });
        return;
    }
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    guard([&] { lTotal = rs.RecordCount(); });
    guard([&] { LogLine("      " + vb::Str(lTotal) + " private lists found in local database.  Exporting"); });
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        // Counting before the row is written lets the last list show 100: three lists give 33, 66
        // and 100, with fractions cut off.
        ++lCounter;
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        exportList(rs, rsPrivateLists, guard);
        if (!guard([&] { rs.MoveNext(); }))
            break;
        guard([] { YieldProcessing(); });
    }
}

void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsPrivateLists, StatementGuard& guard)
{
    // Separate from rs, which is reopened for each subscriber while this one keeps its place.
    db::ado::Recordset rsObjects;
    // Only the subscribers the user chose; those added as dependencies are left out.
    guard([&] {
        OpenBackupQuery(rsObjects, "SELECT * FROM ObjectsToBackup WHERE Selected<>0 AND ObjectType=" + vb::Str(1));
    });
    if (NoRows(rsObjects, guard)) {
        guard([] {
            LogLine("    No subscribers found in the hot mode dependency list so no private list data to backup");
        });
        CloseQuietly(rsObjects);
        return;
    }
    guard([&] { rsObjects.MoveFirst(); });
    while (!EndOfRows(rsObjects, guard)) {
        db::Value objectId;
        guard([&] { objectId = rsObjects.Fields("SubscriberObjectID").Value(); });
        // The id is bound as a parameter, so a quote inside it is compared as data and cannot
        // break the statement.
        guard([&] { OpenServerQuery(rs, "SELECT * FROM vw_PersonalDList WHERE ParentObjectID=?", {objectId}); });
        if (!NoRows(rs, guard)) {
            guard([&] { rs.MoveFirst(); });
            while (!EndOfRows(rs, guard)) {
                exportList(rs, rsPrivateLists, guard);
                if (!guard([&] { rs.MoveNext(); }))
                    break;
                guard([] { YieldProcessing(); });
            }
        }
        // Closed with or without lists found, so that the next subscriber's query starts from a
        // closed record set.
        CloseQuietly(rs);
        // A list that cannot move on would hold the loop on this row for ever.
        if (!guard([&] { rsObjects.MoveNext(); }))
            break;
    }
    guard([&] { rsObjects.Close(); });
}

} // namespace

void AddPrivateDLDataToMDBFile(db::ado::Recordset& rsList, db::dao::Recordset& rsPrivateLists)
{
    StatementGuard guard = StepGuard("AddPrivateDLDataToMDBFile", ErrorForm::RowWriter);

    // A DAO row is only a buffer between AddNew and Update, so the columns and the recording must
    // be written before Update or they are lost.
    guard([&] { rsPrivateLists.AddNew(); });
    WriteFields(rsList, rsPrivateLists, kPrivateListFields, guard);
    // Private lists always take their recorded names; no option governs them.
    PackRecording(rsList, rsPrivateLists, "VoiceName", kVoiceNameLines, guard);
    guard([&] { rsPrivateLists.Update(); });

    db::ado::Recordset rsMembers;
    std::unique_ptr<db::dao::Recordset> rsPrivateListMembers;
    guard([&] { rsPrivateListMembers = vb::Obj(dbBackup).OpenRecordset("PrivateListMembers"); });
    // The caller's list row is read again here and for each member, so rsList must stay on it
    // until the members are done.
    guard([&] {
        OpenServerQuery(rsMembers, "SELECT * FROM vw_PersonalDListMember WHERE ParentObjectID=?",
                        {rsList.Fields("PersonalDListObjectID").Value()});
    });
    if (NoRows(rsMembers, guard)) {
        guard([] { LogLine("          No members found in this private list"); });
    } else {
        guard([&] {
            LogLine("         " + vb::Str(rsMembers.RecordCount()) +
                    " members found in this private list.  Exporting.");
        });
        guard([&] { rsMembers.MoveFirst(); });
        while (!EndOfRows(rsMembers, guard)) {
            guard([&] { vb::Obj(rsPrivateListMembers).AddNew(); });
            // Links the member to its list: this is the same id that the list's row holds in
            // ObjectID.
            guard([&] {
                vb::Obj(rsPrivateListMembers).Fields("ParentObjectID") = rsList.Fields("PersonalDListObjectID").Value();
            });
            // The pointer is null if the member table did not open, and a reference must not be
            // formed from it, so this test stands outside the guards.
            if (rsPrivateListMembers)
                WriteFields(rsMembers, *rsPrivateListMembers, kMemberFields, guard);
            guard([&] { vb::Obj(rsPrivateListMembers).Update(); });
            if (!guard([&] { rsMembers.MoveNext(); }))
                break;
            guard([] { YieldProcessing(); });
        }
    }
    CloseQuietly(rsMembers);
    CloseQuietly(rsPrivateListMembers.get());
}

void ExportPrivateDLs()
{
    StatementGuard guard = StepGuard("ExportPrivateDLs", ErrorForm::Plain);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsPrivateLists;

    guard([&] { rsPrivateLists = vb::Obj(dbBackup).OpenRecordset("PrivateLists"); });
    // Without its table no list can be stored; the error line above says why.
    if (rsPrivateLists) {
        if (!bHotMode)
            exportAll(rs, *rsPrivateLists, guard);
        else
            exportSelected(rs, *rsPrivateLists, guard);
    }

    CloseQuietly(rsPrivateLists.get());
    // exportAll leaves rs open when it returns, after its early exit too, so it is closed here.
    CloseQuietly(rs);
}
