/*
 * Writes one server greeting into a new backup row, together with its recording if the options
 * include it. The order is fixed: AddNew starts the row, WriteFields and PackRecording fill it,
 * and Update stores it, since DAO discards a new row that is not updated. One guard serves all
 * these steps, so a failure is logged and the next step still runs.
 */
#include "export/handlers/AddMessagingRuleToMDBFile.h"

#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

namespace {

// Servers have PlayPleaseRecordPrompt from version 4.1.0.1 on.
constexpr VersionGate kFourOneZeroOne = {4, 1, 0, 1};

// The first rule alone names a version gate; on an older server that column keeps what AddNew gave
// it.
const FieldRule kGreetingFields[] = {
    {"PlayPleaseRecordPrompt", "PlayPleaseRecordPrompt", FieldKind::Copy, kFourOneZeroOne},
    {"Alias", "Alias"},
    {"Action", "Action"},
    {"ConversationName", "ConversationName"},
    {"DestinationObjectID", "DestinationOBjectID"},
    {"DestinationObjectIDType", "DestinationOBjectIDType"},
    {"IgnoreDigits", "IgnoreDigits"},
    {"PlayWhat", "PlayWhat"},
    {"RepromptDelay", "RepromptDelay"},
    {"Reprompts", "Reprompts"},
    {"TimeExpires", "TimeExpires"},
    {"ParentObjectID", "ParentObjectID"},
};

const RecordingLines kGreetingLines = {
    .missing = "       No voice recording for this greeting",
    .exported = "        Greeting exported to blob:",
    .notFound = "(error) WAV file for greeting not found at path=",
    .storedAs = "        StreamPath property set to:",
};

bool checked(QCheckBox* box)
{
    return box->checkState() == Qt::Checked;
}

// Whether the greeting's owner is of a kind whose greetings the options include.
bool greetingIncluded(db::ado::Recordset& rs)
{
    // IsPrimary picks the option: true asks the subscriber box, false the handler box. Null
    // matches neither, so the recording is skipped.
    const db::Value isPrimary = rs.Fields("IsPrimary").Value();
    if (isPrimary.isNull())
        return false;
    const OptionControls& options = optionControls();
    return isPrimary.toBool() ? checked(options.chkIncludeSubscriberGreetings)
                              : checked(options.chkIncludeHandlerGreetings);
}

} // namespace

void AddMessagingRuleToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsRules)
{
    StatementGuard guard = StepGuard("AddMessagingRuleToMDBFile", ErrorForm::RowWriter);

    guard([&] { rsRules.AddNew(); });
    WriteFields(rs, rsRules, kGreetingFields, guard);

    // When the test itself fails the greeting is packed rather than lost.
    if (guard.test([&] { return greetingIncluded(rs); }))
        PackRecording(rs, rsRules, "Greeting", kGreetingLines, guard);
    else
        LogLine("        Skipping greeting");

    // Runs even after failed fields, so the row is kept with the values that were written.
    guard([&] { rsRules.Update(); });
}
