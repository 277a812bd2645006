/*
 * Exports the members of Domino public distribution lists by running the GroupDump program for a
 * group and reading the file it writes. Two entry points choose the top lists, one from the
 * backup's own table and one from the filter file. Both open the subscriber lookup, call
 * PrepareStep, and then for each list call StartTopList before ProcessPublicDLMembers. A group
 * found among the members goes back into ProcessPublicDLMembers, while a mail user becomes a row
 * under the current top list. That state lives in module variables, so lists must be handled one
 * after another.
 */
#include "export/membership/PublicDLsDomino.h"

#include "GroupDump/GroupMemberLine.h"
#include "export/base/AliasText.h"
#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/membership/ListFilterFile.h"
#include "export/membership/MembershipGuard.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "export/services/modCommon.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/process/Process.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace modPublicDLs_Domino {

namespace {

const char* const kModule = "modPublicDLs_Domino";

// The module's state for one run of the step.
std::string strVisitedList; // "::" + directory id, per group run under the current top list
// Stays the same while nested groups are read, so a member found at a deeper level is still
// recorded under the top list.
std::string strCurrentTopListObjectID;
// Holds the top list's id; nested groups pass theirs on as arguments and leave this one alone.
std::string strCurrentDirectoryID;
std::string strDominoServer;
std::string strDominoAddressBook;
std::string strWorkFolder; // ends in "/"
// Serves both the duplicate check and the inserts, so a filter left on it would disturb both.
db::ado::Recordset rsDLMembers;
// Each lookup moves its current row, so a subscriber's fields must be read before the next one is
// looked up.
db::ado::Recordset rsSubscribers;

// Ten minutes, counted for a single GroupDump run and not for the whole step.
int32_t lGroupDumpTimeLimitMs = 10 * 60 * 1000;

StatementGuard ModuleGuard(const std::string& procedure)
{
    return MembershipGuard(procedure, kModule);
}

std::string GroupDumpFolder()
{
    return App::Path() + "/GroupDump";
}

// A refusal that leaves the backup without membership: shown, and logged too, so the
// run's log and exit status tell that the backup lacks it.
void RefuseStep(const std::string& text)
{
    LogLine(text);
    ShowErrorMessage(text, false);
}

bool GroupDumpFolderFound()
{
    if (fso::FolderExists(GroupDumpFolder()))
        return true;
    RefuseStep("(error) GroupDump folder not found under VELKAR export install directory.  Try reinstalling VELKAR "
               "to repair.");
    return false;
}

// Opens the subscriber lookup; false, after the message, when it holds no subscriber.
bool OpenSubscriberLookup(StatementGuard& guard)
{
    guard([] {
        OpenServerQuery(rsSubscribers, "SELECT DirectoryID, SubscriberObjectID, Alias from vw_Subscriber_global");
    });
    if (!NoRows(rsSubscribers, guard))
        return true;
    ShowErrorMessage("No subscribers found on the local installation.  Skipping Public DL membership export.", false);
    CloseQuietly(rsSubscribers);
    return false;
}

// The directory settings, the work folder and rsDLMembers; false when the step must end.
bool PrepareStep(StatementGuard& guard)
{
    db::ado::Recordset rsBook;
    guard([&] { OpenServerQuery(rsBook, "SELECT * FROM DominoAddressBook"); });
    // Exactly one row is required: none leaves no server to ask, and several would leave the
    // choice of address book open.
    if (guard.test([&] { return !rsBook.IsOpen() || rsBook.RecordCount() != 1; })) {
        RefuseStep("(error) Could not find DominoAddressBook details in the database - skipping export of public "
                   "distribution list members.");
        CloseQuietly(rsBook);
        return false;
    }
    guard([&] { strDominoServer = FieldText(rsBook, "server"); });
    guard([&] { strDominoAddressBook = FieldText(rsBook, "AddressBook"); });
    CloseQuietly(rsBook);

    // Deleting and recreating the folder removes output of an earlier run. ProcessPublicDLMembers
    // takes a file's existence as the sign that GroupDump wrote it, so an old file could pass for
    // a new result.
    const std::string folder = GroupDumpFolder() + "/TempFiles";
    guard([&] {
        if (fso::FolderExists(folder))
            fso::DeleteFolder(folder);
    });
    guard([&] { fso::CreateFolder(folder); });
    // The closing slash lets a directory id be appended directly to form the output path.
    strWorkFolder = folder + "/";

    // An open recordset is closed first because ADO's Open fails on one that is already open.
    guard([] {
        if (rsDLMembers.IsOpen())
            rsDLMembers.Close();
        rsDLMembers.CursorLocation = db::ado::adUseClient;
        rsDLMembers.Open("SELECT * FROM PublicDistributionListMembers", strBackupConnectString, db::ado::adOpenKeyset,
                         db::ado::adLockPessimistic);
    });
    return true;
}

void StartTopList(const std::string& strDirectoryID, const std::string& strObjectID)
{
    // Cleared for each top list, so a group nested in two top lists is read again for the second
    // and its members are recorded under both.
    strVisitedList.clear();
    strCurrentDirectoryID = strDirectoryID;
    strCurrentTopListObjectID = strObjectID;
}

// A directory id names its output file in the work folder; one that would name
// anything else (a path, the folder itself or its parent) names no file.
bool NamesAFile(const std::string& strDirectoryID)
{
    // A '/' would lead to another folder, and a '\0' would cut the path short where it is passed
    // on as a C string.
    return !strDirectoryID.empty() && strDirectoryID != "." && strDirectoryID != ".." &&
           strDirectoryID.find('/') == std::string::npos && strDirectoryID.find('\0') == std::string::npos;
}

// The command as the debug line shows it; the program gets the same values as an
// argument vector, never through a shell.
std::string CommandLineText(const std::vector<std::string>& argv)
{
    // The quotes are for the reader of the log and are not escaped. Six elements are needed, in
    // the order ProcessPublicDLMembers builds them, since the indexes are not checked.
    return "\"" + argv[0] + "\" " + argv[1] + " \"" + argv[2] + "\" \"" + argv[3] + "\" " + argv[4] + " \"" + argv[5] +
           "\"";
}

// At the end of the step the work folder stays, but no output file of this run stays in
// it: a list's file whose deletion failed (a disk error) is tried once more, so that no
// membership data is left beside the program until the next run.
void RemoveFilesLeftInWorkFolder(StatementGuard& guard)
{
    // With an empty string, size() - 1 below would wrap around.
    if (strWorkFolder.empty())
        return;
    std::vector<std::string> files;
    guard([&] { files = fso::FilesIn(strWorkFolder.substr(0, strWorkFolder.size() - 1)); });
    // Each deletion has its own guard, so one that fails does not keep the others from being
    // tried.
    for (const std::string& file : files)
        guard([&] { fso::DeleteFile(file); });
}

// NotCompleted covers both a program that did not start and a wait that failed. The caller still
// looks for an output file after it, but not after TimedOut.
enum class RunOutcome { Ended, NotCompleted, TimedOut };

// Runs GroupDump to its end, or stops it when the time limit passes. exitCode is set
// when it ended.
RunOutcome RunGroupDump(const std::vector<std::string>& argv, int& exitCode, StatementGuard& guard)
{
    DWORD pid = 0;
    guard([&] {
        pid = platform::spawnProcess(argv, platform::SpawnOptions{});
        // A program that is not there is a missing file, whatever the folder holds.
        if (pid == 0 && platform::lastError() == ENOENT)
            throw VbError(53, "File not found");
        if (pid == 0)
            throw fso::errorFromErrno(platform::lastError());
    });
    // The spawn failure was already reported by the guard above; pid 0 is what remains to show it
    // here.
    if (pid == 0)
        return RunOutcome::NotCompleted;
    const DWORD waited = platform::waitForProcess(pid, static_cast<DWORD>(lGroupDumpTimeLimitMs));
    if (waited == WAIT_TIMEOUT) {
        platform::terminateProcess(pid);
        // This second wait lets the stopped program really end before the caller deletes its
        // output file, so that it is not still writing to it.
        platform::waitForProcess(pid, INFINITE);
        return RunOutcome::TimedOut;
    }
    if (waited != WAIT_OBJECT_0)
        return RunOutcome::NotCompleted;
    // Set on this path alone; on the others the caller's initial 0 stays, which is why the caller
    // tests the outcome along with the code.
    exitCode = platform::exitCodeOf(pid);
    return RunOutcome::Ended;
}

// One row of a GroupDump output file.
void ReadMemberLine(const std::string& strLine, StatementGuard& guard)
{
    // A line that does not parse costs just that line: it is logged, and the caller goes on with
    // the next one.
    const auto fields = ParseGroupMemberLine(strLine);
    if (!fields) {
        guard([&] { LogLine("(warning) bad line encountered in domino PDL export file:" + strLine); });
        return;
    }
    // Quotes inside a name are part of it; only blanks, tabs and line ends go.
    std::string strType = (*fields)[0];
    std::string strName = (*fields)[1];
    std::string strDirId = (*fields)[2];
    strType = CleanCliLine(strType, false, false);
    strName = CleanCliLine(strName, false, false);
    strDirId = CleanCliLine(strDirId, false, false);
    // The type field picks the path: a mail user is added as a member, and a group is read
    // completely, nested groups included, before this file's next line. Rows of another type are
    // passed over without a log line.
    if (vb::EqualsNoCase(strType, kRowMailUser))
        guard([&] { AddSubscriberToDLMembershipTable(strCurrentTopListObjectID, strDirId); });
    else if (vb::EqualsNoCase(strType, kRowGroup))
        guard([&] { ProcessPublicDLMembers(strDirId, strName); });
}

} // namespace

void setGroupDumpTimeLimitForTesting(int32_t lMilliseconds)
{
    lGroupDumpTimeLimitMs = lMilliseconds;
}

// Filters the member rows by subscriber and compares the list id of what remains in code, ignoring
// case. With a closed or empty recordset the answer is false, and after a failure it is whatever
// had been found by then, so the caller may go on to add the row.
bool bSubscriberAlreadyAMemberofDL(const std::string& strDLObjectID, const std::string& strSubscriberObjectID)
{
    bool bFound = false;
    try {
        if (!rsDLMembers.IsOpen()) {
            LogLine("(error) rsDLMembers recordset is not open in bSubscriberAlreadyAMemberofDL routine in "
                    "modPublicDLs");
            return false;
        }
        if (rsDLMembers.RecordCount() < 1)
            return false;
        rsDLMembers.Filter("SubscriberObjectID", db::Value(strSubscriberObjectID));
        for (rsDLMembers.MoveFirst(); !bFound && !rsDLMembers.Eof(); rsDLMembers.MoveNext())
            bFound = vb::EqualsNoCase(rsDLMembers.Fields("DLObjectID").Value().toText(), strDLObjectID);
        // The filter must be gone before the caller adds a row or the next check asks for
        // RecordCount, because a filtered recordset shows just the matching rows.
        rsDLMembers.Filter("", db::Value());
    } catch (const ProcessExit&) {
        // Passed on explicitly, since the catch-all below would swallow it.
        throw;
    } catch (...) {
        // The check reports none of its own failures.
        try {
            // The failure may have come while the filter was set, so it is taken off here too; a
            // second failure is ignored.
            rsDLMembers.Filter("", db::Value());
        } catch (...) {
        }
    }
    return bFound;
}

// Finds the member in rsSubscribers by directory id and adds a row to rsDLMembers unless the
// current top list already has that subscriber. Unlike the module's other procedures, its guard
// shows a failure through ShowErrorMessage instead of writing the module's error line.
void AddSubscriberToDLMembershipTable(const std::string& /*strDLObjectID*/, const std::string& strMemberDirectoryID)
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("AddSubscriberToDLMembershipTable", kModule)), false);
    });
    bool bFound = false;
    guard([&] {
        // ADO's Find searches onward from the current row, so each lookup must start at the first
        // one. Without a match the recordset ends at Eof.
        rsSubscribers.MoveFirst();
        rsSubscribers.Find("DirectoryID", db::Value(strMemberDirectoryID));
        bFound = !rsSubscribers.Eof();
    });
    // A directory member who is not a subscriber here is left out without a log line.
    if (!bFound)
        return;
    std::string strSubscriberObjectID;
    std::string strAlias;
    guard([&] { strSubscriberObjectID = FieldText(rsSubscribers, "SubscriberObjectID"); });
    guard([&] { strAlias = AliasAsStored(FieldText(rsSubscribers, "Alias"), "the subscriber list"); });
    // Rows are always recorded under the current top list.
    if (bSubscriberAlreadyAMemberofDL(strCurrentTopListObjectID, strSubscriberObjectID)) {
        guard([&] { LogLine("            **Duplicate: " + strAlias); });
        return;
    }
    // The statements are guarded one by one, so when one field cannot be set the others still are,
    // and Update is still tried.
    guard([] { rsDLMembers.AddNew(); });
    guard([] { rsDLMembers.Fields("DLObjectID") = db::Value(strCurrentTopListObjectID); });
    guard([&] { rsDLMembers.Fields("SubscriberObjectID") = db::Value(strSubscriberObjectID); });
    // The slash replacement applies to the stored alias; the log lines show the alias without it.
    guard([&] { rsDLMembers.Fields("SubscriberAlias") = db::Value(strReplaceSlashes(strAlias)); });
    guard([] { rsDLMembers.Update(); });
    guard([&] { LogLine("            " + strAlias); });
}

// Handles one group: notes it as visited, runs GroupDump, reads the output file through
// ReadMemberLine and deletes it. ReadMemberLine calls back here for a nested group, so the depth
// of recursion follows the nesting of the groups. A failure is logged and affects this group,
// while the caller carries on with its next member or list.
void ProcessPublicDLMembers(const std::string& strDirectoryIDIn, const std::string& strName)
{
    StatementGuard guard = ModuleGuard("ProcessPublicDLMembers");
    const std::string strDirectoryID = vb::Trim(strDirectoryIDIn);

    // This ends cycles. If A contains B and B contains A, strVisitedList is "::A::B" when A comes
    // up again, and A is not run a second time.
    if (guard.test([&] { return vb::ContainsNoCase(strVisitedList, strDirectoryID); })) {
        guard([&] { LogLine("            List referenced earlier in processing:" + strName); });
        return;
    }
    guard([&] {
        LogLine("        Processing membership information for list:" + strName + " DirectoryID=" + strDirectoryID);
    });
    // Noted before GroupDump runs, so that a group listing itself is caught. A group that fails is
    // therefore not tried again under the same top list.
    strVisitedList += "::" + strDirectoryID;

    // Nested ids come out of GroupDump's own output, so the check is made here for every group and
    // not just for the top lists.
    if (!NamesAFile(strDirectoryID)) {
        guard([&] {
            LogLine("(error) DirectoryID cannot name a GroupDump output file, list skipped: DirectoryID=" +
                    strDirectoryID);
        });
        return;
    }
    const std::string strOutputFile = strWorkFolder + strDirectoryID;
    // The order is GroupDump's argument order, and CommandLineText relies on it as well.
    const std::vector<std::string> argv = {GroupDumpFolder() + "/GroupDump",
                                           "PDLMEMBERS",
                                           strDominoServer,
                                           strDominoAddressBook,
                                           strDirectoryID,
                                           strOutputFile};
    guard([&] {
        std::string line = "[debug] Domino PDL Membership GroupDump call CLI=" + CommandLineText(argv);
        WriteLogEntry(line, true, true, true, true);
    });

    int exitCode = 0;
    const RunOutcome outcome = RunGroupDump(argv, exitCode, guard);
    // A stopped program may have written part of its rows. They are deleted unread, so this group
    // adds no members and its nested groups are not followed.
    if (outcome == RunOutcome::TimedOut) {
        guard([&] {
            LogLine("(error) GroupDump did not finish within " + vb::Trim(vb::Str(lGroupDumpTimeLimitMs / 1000)) +
                    " seconds and was stopped; the members of list " + strName +
                    " are missing from the backup. DirectoryID=" + strDirectoryID);
        });
        guard([&] {
            if (fso::FileExists(strOutputFile))
                fso::DeleteFile(strOutputFile);
        });
        return;
    }
    // Not a reason to stop: whether an output file exists decides below if there is something to
    // read.
    if (outcome == RunOutcome::NotCompleted)
        guard([] { LogLine("(warning) CLI call for Domino DL membership call did not complete without errors"); });

    // This pause comes with each group that did not time out, nested ones included, so 400 groups
    // spend 20 seconds here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    if (!fso::FileExists(strOutputFile)) {
        guard([&] {
            LogLine("(error) no output file generated for Domino public distribution list membership extraction for "
                    "DirectoryID=" +
                    strDirectoryID);
        });
        return;
    }
    // GroupDump ends with a non-zero code when it could not read every member; its rows
    // hold what it could read.
    if (outcome == RunOutcome::Ended && exitCode != 0) {
        guard([&] {
            LogLine("(error) GroupDump could not read every member of list " + strName + " (exit code " +
                    vb::Trim(vb::Str(exitCode)) +
                    "); members it could not read are missing from the backup. "
                    "DirectoryID=" +
                    strDirectoryID);
        });
    }

    std::ifstream in;
    // A failed open is reported by the guard and leaves the stream in its failed state, so the
    // loop below does not run.
    guard([&] {
        in.open(strOutputFile, std::ios::binary);
        if (!in)
            throw VbError(53, "File not found");
    });
    // ReadMemberLine may read a whole nested group before it returns. This stream keeps its place
    // meanwhile, so each level of nesting holds one file open.
    for (std::string line; in && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ReadMemberLine(line, guard);
    }
    in.close();
    guard([&] { fso::DeleteFile(strOutputFile); });
}

// Takes the top lists from the PublicDistributionLists table of the backup, so the lists must have
// been written there before this runs.
void ExportDLMembership()
{
    StatementGuard guard = ModuleGuard("ExportDLMembership");
    std::unique_ptr<db::dao::Recordset> rsLists;

    if (!GroupDumpFolderFound())
        return;
    guard([&] { rsLists = vb::Obj(dbBackup).OpenRecordset("PublicDistributionLists"); });
    if (guard.test([&] { return !rsLists || rsLists->RecordCount() < 1; })) {
        ShowErrorMessage("No public distribution lists backed up, skipping membership extraction.", false);
        CloseQuietly(rsLists.get());
        return;
    }
    // The early returns close just what has been opened so far; from PrepareStep on, the closing
    // lines at the end do it.
    if (!OpenSubscriberLookup(guard)) {
        CloseQuietly(rsLists.get());
        return;
    }
    if (PrepareStep(guard)) {
        int32_t lCount = 0;
        int32_t lTotal = 0;
        guard([&] { lTotal = rsLists->RecordCount(); });
        ForEachRow(*rsLists, guard, Yield::EachRow, [&] {
            ++lCount;
            std::string strDisplayName;
            guard([&] { strDisplayName = strAvoidNull_dao(*rsLists, "DisplayName"); });
            guard([&] { ShowProgress(PercentComplete(lCount, lTotal) + " " + strDisplayName); });
            // Both ids are read before StartTopList changes anything. If a read fails, the ids and
            // strVisitedList of the list before stay in place, and ProcessPublicDLMembers then
            // stops at a group it has already visited.
            guard([&] {
                StartTopList(rsLists->Fields("DirectoryID").Value().toText(),
                             rsLists->Fields("ObjectID").Value().toText());
            });
            guard([] { vb::DoEvents(); });
            guard([&] { LogLine("    Exporting public distribution list members from: " + strDisplayName); });
            guard([&] { ProcessPublicDLMembers(strCurrentDirectoryID, strDisplayName); });
        });
        // Called inside this branch because strWorkFolder is this run's folder only once
        // PrepareStep has succeeded.
        RemoveFilesLeftInWorkFolder(guard);
    }
    CloseQuietly(rsDLMembers);
    CloseQuietly(rsLists.get());
    CloseQuietly(rsSubscribers);
}

// Takes the top lists from the filter file and looks up each one in the server's
// vw_DistributionList, not in the backup. The files it depends on are checked before a recordset
// is opened.
void ExportPublicDLMembership_Domino_BasedOnFilterFile()
{
    StatementGuard guard = ModuleGuard("ExportPublicDLMembership_Domino_BasedOnFilterFile");
    guard([] { LogLine("    Starting backup of selected distribution list membership"); });

    if (!GroupDumpFolderFound())
        return;
    // Checked once up front, so a missing program gives one message here and not a failed start
    // for every selected list.
    if (!fso::FileExists(GroupDumpFolder() + "/GroupDump")) {
        RefuseStep("(error) GroupDump.exe not found under VELKAR export install directory in the \\GroupDump folder.  "
                   "Try reinstalling VELKAR to repair.");
        return;
    }
    if (!fso::FileExists(strDLFilterFile)) {
        guard([] {
            LogLine("(error) option to restrict membership extraction based on filter file set, but filter file is "
                    "not found on the system.");
        });
        guard([] {
            objEventLog().LogEventText(3, "Membership backup restricted to selected lists but filter file not found.");
        });
        return;
    }

    db::ado::Recordset rsLists;
    // Lists without a directory id are left out because GroupDump is given that id to find the
    // group. A filter line naming such a list ends in the "no longer found" warning below.
    guard([&] {
        OpenServerQuery(rsLists, "SELECT DisplayName, SystemDListObjectID, DirectoryID, Alias FROM vw_DistributionList "
                                 "WHERE DirectoryID IS NOT NULL");
    });
    if (NoRows(rsLists, guard)) {
        guard([] {
            LogLine("(error) no public distribution lists found in Olvane database in "
                    "ExportPublicDLMembership_Domino_BasedOnFilterFile");
        });
        CloseQuietly(rsLists);
        return;
    }
    if (!OpenSubscriberLookup(guard)) {
        CloseQuietly(rsLists);
        return;
    }
    if (PrepareStep(guard)) {
        std::vector<std::string> lines;
        // If reading fails, the error is logged, lines stays empty and the step ends without
        // adding members.
        guard([&] { lines = ReadListFilterLines(strDLFilterFile); });
        for (const std::string& line : lines) {
            guard([&] { LogLine("**memberfilterline=" + line); });
            // "sales, L-1" gives "L-1". A blank line has no second field, so it is logged as
            // invalid and skipped.
            const std::optional<std::string> objectId = ListFilterObjectID(line);
            if (!objectId) {
                guard([&] { LogLine("(error) invalid line in message filter file=" + line); });
                guard([] { YieldProcessing(); });
                continue;
            }
            const std::string& strObjectID = *objectId;
            bool bFound = false;
            // Filter lines need not follow the order of the recordset, so the search restarts at
            // the first row. A failure leaves bFound false and is treated like a list that is not
            // there.
            guard([&] {
                rsLists.MoveFirst();
                rsLists.Find("SystemDListObjectID", db::Value(strObjectID));
                bFound = !rsLists.Eof();
            });
            if (!bFound) {
                guard([&] {
                    LogLine("(warning) distribution list found in filter file no longer found in Olvane directory.  "
                            "Line=" +
                            line);
                });
                guard([] { YieldProcessing(); });
                continue;
            }
            std::string strDisplayName;
            guard([&] {
                // The object id is taken from the server's row and not from the filter line, so
                // the member rows carry it as the server spells it.
                StartTopList(rsLists.Fields("DirectoryID").Value().toText(),
                             rsLists.Fields("SystemDListObjectID").Value().toText());
            });
            guard([&] { strDisplayName = strAvoidNull(rsLists, "DisplayName"); });
            const std::string strLabel = "Public DL: " + strDisplayName;
            guard([&] { ShowProgress(strLabel); });
            guard([] { vb::DoEvents(); });
            guard([&] { LogLine("    Exporting public distribution list members from: " + strLabel); });
            guard([&] { ProcessPublicDLMembers(strCurrentDirectoryID, strDisplayName); });
            guard([] { YieldProcessing(); });
            guard([] { YieldProcessing(); });
        }
        // Written in silent mode even when some filter lines were skipped or some lists failed.
        if (bSilentMode)
            guard([] { objEventLog().LogEvent(5); });
        RemoveFilesLeftInWorkFolder(guard);
    }
    // Also reached when PrepareStep refused, in which case this run has not opened rsDLMembers.
    CloseQuietly(rsDLMembers);
    CloseQuietly(rsLists);
    CloseQuietly(rsSubscribers);
}

} // namespace modPublicDLs_Domino
