#include "export/system/ExportPublicDLs.h"

#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <memory>

namespace {

// The list's columns up to its owner, which is written only when the list has one. The
// alias is not trimmed; a Null one cannot be made text and leaves the field unset.
const FieldRule kListFields[] = {
    {"DisplayName", "DisplayName"},   {"ObjectID", "SystemDListObjectID"},
    {"DTMFAccessID", "DTMFAccessID"}, {"Alias", "Alias", FieldKind::ConvertedAliasText},
    {"DirectoryID", "DirectoryID"},   {"HiddenInDirectory", "HiddenInDirectory"},
};

const RecordingLines kVoiceNameLines = {
    .missing = "         No voice name recorded for this distribution list",
    .exported = "         voice name exported to blob:",
    .notFound = "(warning) voice name for distribution list not found at path=",
    .storedAs = "(debug) StreamPath property in Olvane database=",
    .notFoundTail = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to exporting data "
                    "with VELKAR, however this will not cause any problems with the backup.",
    // A file that was found but refused (PackWAVFile said why) is not in the backup.
    .notPacked = "         voice name not exported to blob:",
};

bool voiceNamesIncluded()
{
    return optionControls().chkIncludeDLVoiceName->checkState() == Qt::Checked;
}

void writeList(db::ado::Recordset& rs, db::dao::Recordset& rsLists, StatementGuard& guard)
{
    guard([&] { rsLists.AddNew(); });
    WriteFields(rs, rsLists, kListFields, guard);
    // The owner's type goes with its id: a list without an owner keeps neither.
    db::Value owner = db::Value::null();
    guard([&] { owner = rs.Fields("AdministratorObjectID").Value(); });
    if (!owner.isNull()) {
        guard([&] { rsLists.Fields("AdministratorObjectID") = owner; });
        guard([&] { rsLists.Fields("AdministratorObjectIDType") = rs.Fields("AdministratorObjectIDType").Value(); });
    }
    if (guard.test([] { return !voiceNamesIncluded(); }))
        guard([] { LogLine("          Skipping voice name"); });
    else
        PackRecording(rs, rsLists, "VoiceName", kVoiceNameLines, guard);
    guard([&] { rsLists.Update(); });
}

} // namespace

void ExportPublicDLs()
{
    StatementGuard guard = StepGuard("ExportPublicDLs");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsLists;

    guard([&] {
        OpenServerQuery(rs, "select AdministratorObjectID, HiddenInDirectory, AdministratorObjectIDType, StreamPath, "
                            "SystemDlistObjectId, DirectoryID, DisplayName, alias, DtmfAccessId from "
                            "vw_DistributionList WHERE DirectoryID IS NOT NULL");
    });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("No public distribution lists found referenced by call handlers in the system"); });
    } else {
        guard([&] { rsLists = vb::Obj(dbBackup).OpenRecordset("PublicDistributionLists"); });
        int32_t i = 0;
        int32_t n = 0;
        guard([&] { n = rs.RecordCount(); });
        // Without its table no list can be stored; the error line above says why.
        if (rsLists) {
            ForEachRow(rs, guard, Yield::EachRow, [&] {
                ++i;
                guard([&] { ShowProgress(PercentComplete(i, n)); });
                guard([&] { LogLine("    " + rs.Fields("DisplayName").Value().toText()); });
                writeList(rs, *rsLists, guard);
            });
        }
    }

    CloseQuietly(rs);
    CloseQuietly(rsLists.get());
}
