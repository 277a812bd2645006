/*
 * Exports the mailboxes of subscribers listed in a database view, either by walking the whole list
 * or by following the lines of a filter file. Both entry points run the same query, and they hand
 * the recordset's current row to shared helpers that read its name and pass its ids to
 * ExportSubscriberMessages. The recordset's position is therefore the state everything depends on:
 * it must stand on the wanted row before a helper is called and may move only afterwards. Work is
 * split into small guarded blocks, so the loops can go on to the next subscriber after one export
 * fails.
 */
#include "export/messages/ExportSubscriberMessages_Olvane.h"

#include "export/base/AliasText.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/messages/ExportSubscriberMessages.h"
#include "export/messages/SubscriberFilterFile.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"

#include <string>
#include <vector>

namespace {

// Used by both exports. The helpers read these columns by name, so a column dropped here breaks
// the full and the filtered run alike.
const char* const kSubscriberList =
    "SELECT DisplayName, SubscriberObjectID, DirectoryID, Alias FROM vw_Subscriber WHERE SubscriberType IN (1,3)";

// "{Empty}", or the row's display name when it has one.
std::string nameOf(db::ado::Recordset& rs, StatementGuard& guard)
{
    // Set before the guarded read, so a failed read also yields this placeholder.
    std::string name = "{Empty}";
    guard([&] {
        const db::Value displayName = rs.Fields("DisplayName").Value();
        if (!displayName.isNull())
            name = displayName.toText();
    });
    return name;
}

// The mailbox export for the subscriber of the current row. A row whose Alias or
// SubscriberObjectID is Null cannot be passed on: its error line, and no export.
void exportMailboxOfRow(db::ado::Recordset& rs, StatementGuard& guard)
{
    // The three texts and the call share one block because a failure in any read must also skip
    // the call. DirectoryID goes through strAvoidNull, so a Null there does not stop the export.
    guard([&] {
        const std::string directoryId = strAvoidNull(rs, "DirectoryID");
        const std::string alias = AliasAsStored(rs.Fields("Alias").Value().toText(), "the subscriber list");
        const std::string subscriberObjectId = rs.Fields("SubscriberObjectID").Value().toText();
        ExportSubscriberMessages(directoryId, alias, subscriberObjectId);
    });
}

// The SubscriberObjectIDs chosen in ObjectsToBackup; a Null id is no choice.
std::vector<std::string> chosenSubscribers(StatementGuard& guard)
{
    std::vector<std::string> chosen;
    db::ado::Recordset rs;
    guard([&] {
        OpenBackupQuery(rs, "SELECT SubscriberObjectID FROM ObjectsToBackup WHERE ObjectType=1 and Selected<>0");
        for (; !rs.Eof(); rs.MoveNext()) {
            const db::Value id = rs.Fields("SubscriberObjectID").Value();
            if (!id.isNull())
                chosen.push_back(id.toText());
        }
    });
    // Outside the guard, so the recordset is closed after a failed read too. Ids gathered before
    // the failure are still returned.
    CloseQuietly(rs);
    return chosen;
}

// Compares without regard to case, so "{AB12}" in the list matches "{ab12}" in the row. A Null id
// matches nothing, and an empty list chooses nobody.
bool isChosen(const std::vector<std::string>& chosen, const db::Value& subscriberObjectId)
{
    if (subscriberObjectId.isNull())
        return false;
    const std::string id = subscriberObjectId.toText();
    for (const std::string& c : chosen)
        if (vb::EqualsNoCase(c, id))
            return true;
    return false;
}

} // namespace

void ExportSubscriberMessages_Olvane()
{
    StatementGuard guard = StepGuard("ExportSubscriberMessages_Olvane");
    if (bSilentMode)
        guard([] { objEventLog().LogEvent(4); });
    guard([] { LogLine("    Starting export of all subscriber messages"); });

    db::ado::Recordset rs;
    int32_t total = 0;
    guard([&] {
        OpenServerQuery(rs, kSubscriberList);
        total = rs.RecordCount();
    });
    // Read in every run, consulted only in a limited backup.
    const std::vector<std::string> chosen = chosenSubscribers(guard);
    // Counts only rows that are not skipped, while total is the record count of the whole list.
    // With 200 rows and 3 chosen, the last progress text reads "3 of 200".
    int32_t counter = 0;
    while (!EndOfRows(rs, guard)) {
        bool skip = false;
        if (bLimitedBackup)
            guard([&] { skip = !isChosen(chosen, rs.Fields("SubscriberObjectID").Value()); });
        if (!skip) {
            const std::string name = nameOf(rs, guard);
            ++counter;
            guard([&] {
                ShowProgress(PercentComplete(counter, total) + " - " + std::to_string(counter) + " of " +
                             std::to_string(total) + ": " + name);
            });
            exportMailboxOfRow(rs, guard);
            guard([] { YieldProcessing(); });
        }
        // Runs for skipped rows as well; inside the branch above, the loop would stay on the first
        // skipped row.
        guard([&] { rs.MoveNext(); });
    }
    if (bSilentMode)
        guard([] { objEventLog().LogEvent(5); });
    guard([] { LogLine("    Export of all subscriber messages complete"); });
    CloseQuietly(rs);
}

// The filter file sets the order of work: each line is looked up in the subscriber list, so a
// subscriber named on two lines is exported twice.
void ExportSubscriberMessagesBasedOnFilterFile()
{
    StatementGuard guard = StepGuard("ExportSubscriberMessagesBasedOnFilterFile");
    if (bSilentMode)
        guard([] { objEventLog().LogEvent(4); });
    guard([] { LogLine("    Starting backup of selected subscriber mailboxes"); });
    if (!guard.test([] { return fso::FileExists(strSubscriberFilterFile); })) {
        guard([] {
            LogLine("(error) option to restrict messages based on filter file set, but filter file is not found on "
                    "the system.");
        });
        guard([] {
            objEventLog().LogEventText(3, "Message backup restricted to selected subscribers but filter file not "
                                          "found.");
        });
        return;
    }
    std::vector<messages::SubscriberFilterLine> lines;
    // The file is read before the query is opened, so this return leaves no recordset to close.
    if (!guard([&] { lines = messages::ReadSubscriberFilterFile(strSubscriberFilterFile); }))
        return;

    db::ado::Recordset rs;
    guard([&] { OpenServerQuery(rs, kSubscriberList); });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("(error) no valid full subscribers found in Olvane database"); });
        CloseQuietly(rs);
        return;
    }
    for (const messages::SubscriberFilterLine& line : lines) {
        guard([&] { LogLine("**msgfilterline=" + line.text); });
        // Tested first because the lookup below dereferences the id.
        if (!line.SubscriberObjectID) {
            guard([&] { LogLine("(error) invalid line in message filter file=" + line.text); });
        } else {
            bool found = false;
            guard([&] {
                // Find searches forward from the current row, and filter lines may come in any
                // order. Without the rewind, a subscriber listed before the previous match would
                // be missed.
                rs.MoveFirst();
                rs.Find("SubscriberObjectID", db::Value(*line.SubscriberObjectID));
                // A search without a match ends at Eof. As this is the last step, a failure
                // earlier in the block leaves found false and the line gets the warning.
                found = !rs.Eof();
            });
            if (!found) {
                guard([&] {
                    LogLine("(warning) subscriber found in filter file no longer found in Olvane directory.  Line=" +
                            line.text);
                });
            } else {
                const std::string name = nameOf(rs, guard);
                guard([&] { ShowProgress(name); });
                exportMailboxOfRow(rs, guard);
            }
        }
        guard([] { YieldProcessing(); });
    }
    if (bSilentMode)
        guard([] { objEventLog().LogEvent(5); });
    CloseQuietly(rs);
}
