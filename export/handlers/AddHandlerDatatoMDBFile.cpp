#include "export/handlers/AddHandlerDatatoMDBFile.h"

#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <string>

namespace {

// Servers have PrePendDigits and SendPrivateMsg from version 5.0.0.1 on.
constexpr VersionGate kFiveZeroZeroOne = {5, 0, 0, 1};

// The handler's fields in write order up to DTMFAccessID, which is written on its own. The
// alias is not trimmed; a Null one cannot be made text and leaves the field unset.
const FieldRule kTopLevelFields[] = {
    {"PrePendDigits", "PrePendDigits", FieldKind::NullSafeText, kFiveZeroZeroOne},
    {"SendPrivateMsg", "SendPrivateMsg", FieldKind::Copy, kFiveZeroZeroOne},
    {"AdministratorObjectID", "AdministratorObjectID"},
    {"AdministratorObjectIDType", "AdministratorObjectIDType"},
    {"AfterMessageAction", "AfterMessageAction"},
    {"AfterMessageConversation", "AfterMessageConversation"},
    {"AfterMessageObjectID", "AfterMessageObjectID"},
    {"AfterMessageObjectIDType", "AfterMessageObjectIDType"},
    {"Alias", "Alias", FieldKind::ConvertedAliasText},
};

// The fields after DTMFAccessID.
const FieldRule kMoreTopLevelFields[] = {
    {"EditMsg", "EditMsg"},
    {"IsPrimary", "IsPrimary"},
    {"Language", "Language"},
    {"MaxMsgLen", "MaxMsgLen"},
    {"ObjectID", "CallHandlerObjectID"},
    {"OneKeyDelay", "OneKeyDelay"},
    {"RecipientObjectID", "RecipientObjectID"},
    {"RecipientObjectIDType", "RecipientObjectIDType"},
    {"ScheduleObjectName", "ScheduleObjectName"},
    {"SendUrgentMsg", "SendUrgentMsg"},
    {"TextName", "TextName"},
    {"Undeletable", "Undeletable"},
};

const RecordingLines kVoiceNameLines = {
    .missing = "     No voice name recorded for this handler",
    .exported = "     voice name exported to blob:",
    .notFound = "(warning) voice name for call handler not found at path=",
    .storedAs = "(debug) StreamPath property in Olvane database=",
    .notFoundTail = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to exporting data "
                    "with VELKAR, however this will not cause any problems with the backup.",
};

// The switch of the handler's standard contact rule, when it has exactly one.
void assignSwitchID(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, StatementGuard& guard)
{
    db::ado::Recordset rsSwitch;
    guard([&] {
        OpenServerQuery(rsSwitch, "SELECT SwitchID FROM ContactRule WHERE Alias = 'Standard' AND ParentObjectID = ?",
                        {rs.Fields("CallHandlerObjectID").Value()});
    });
    if (guard.test([&] { return rsSwitch.IsOpen() && rsSwitch.RecordCount() == 1; })) {
        guard([&] { rsHandlers.Fields("SwitchID") = rsSwitch.Fields("SwitchID").Value(); });
    } else {
        LogLine("(warning) unable to pull standard contact rule for switch ID assignment in AddHandlerDatatoMDBFile "
                "on frmMain.");
    }
    CloseQuietly(rsSwitch);
}

bool voiceNamesIncluded()
{
    return optionControls().chkIncludeHandlerVoiceNames->checkState() == Qt::Checked;
}

} // namespace

void AddHandlerDatatoMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, bool bPrimary)
{
    StatementGuard guard = StepGuard("AddHandlerDatatoMDBFile", ErrorForm::RowWriter);

    guard([&] { rsHandlers.AddNew(); });
    LogLine("     Starting top level items");

    WriteFields(rs, rsHandlers, kTopLevelFields, guard);
    // DTMFAccessID stays an empty text when the copy fails.
    guard([&] { rsHandlers.Fields("DTMFAccessID") = db::Value(std::string()); });
    guard([&] { rsHandlers.Fields("DTMFAccessID") = rs.Fields("DTMFAccessID").Value(); });
    WriteFields(rs, rsHandlers, kMoreTopLevelFields, guard);

    assignSwitchID(rs, rsHandlers, guard);

    // Subscribers' voice names are stored with the subscribers.
    if (guard.test([&] { return voiceNamesIncluded() && !bPrimary; }))
        PackRecording(rs, rsHandlers, "VoiceName", kVoiceNameLines, guard);
    else
        LogLine("      Skipping voice name");

    guard([&] { rsHandlers.Update(); });
    LogLine("     Record complete.\r\n");
}
