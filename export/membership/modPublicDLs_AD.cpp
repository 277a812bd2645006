/*
 * Walks the directory groups behind public distribution lists and writes a
 * PublicDistributionListMembers row for each subscriber found in them, nested groups included. One
 * entry point takes its top lists from the backup database, the other from a filter file checked
 * against the server. Both open the recordsets, publish them through StepState, then set the
 * current ids and empty the visited set before each recursive walk. The walk reads this module
 * state, so only one step can run at a time. Statements run through guards, so one failed
 * statement does not end the step. The last two functions test beforehand whether one list can be
 * bound.
 */
#include "export/membership/modPublicDLs_AD.h"

#include "export/base/AliasText.h"
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/membership/ListFilterFile.h"
#include "export/membership/MembershipGuard.h"
#include "export/membership/VisitedLists.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/ldap/ADsGroup.h"
#include "platform/ldap/AdsErrors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>

#include <memory>
#include <optional>

namespace modPublicDLs_AD {

namespace {

constexpr const char* kModule = "modPublicDLs_AD";

// The module state of one step.
db::ado::Recordset* rsDLMembers = nullptr;
// This pointer and rsDLMembers borrow recordsets that are local to the running step; both are null
// between steps.
db::ado::Recordset* rsSubscribers = nullptr;
VisitedLists visitedLists;
// Stays the id of the top list while the walk goes down into sub lists, so members of nested
// groups are written as members of the top list.
std::string strCurrentDLObjectID;
// The walk receives this string by reference, so it must not change until the walk of the top list
// has returned.
std::string strCurrentDirectoryID;

StatementGuard ModuleGuard(const std::string& procedure)
{
    return MembershipGuard(procedure, kModule);
}

// A failed directory call as the run-time error it raises.
void raiseIfFailed(HRESULT hr)
{
    // S_FALSE passes because the enumeration uses it to say there are no more members, which is
    // not an error.
    if (hr != S_OK && hr != S_FALSE)
        throw VbError(hr, platform::ldap::adsErrorText(hr));
}

std::string domainController()
{
    // A domain controller chosen by hand wins over the lookup. The choice is made anew for each
    // path built, not once per step.
    if (!strManualDC.empty())
        return strManualDC;
    WorkStationInfo& workstation = objWorkStationInfo();
    return workstation.GetPDCName("", workstation.Domain());
}

void openSubscriberLookup(db::ado::Recordset& rs, StatementGuard& guard)
{
    // DirectoryID is what a directory member's GUID is matched against; the other two columns
    // supply the values of the new row.
    guard([&] { OpenServerQuery(rs, "SELECT DirectoryID, SubscriberObjectID, Alias from vw_Subscriber_Global"); });
}

void openDLMembers(db::ado::Recordset& rs, StatementGuard& guard)
{
    guard([&] {
        // The whole table is opened, not just the rows of one list, because the duplicate check
        // counts and filters the same recordset that takes the new rows. Rows present before the
        // step therefore count as duplicates too.
        rs.CursorLocation = db::ado::adUseClient;
        rs.Open("SELECT * FROM PublicDistributionListMembers", strBackupConnectString, db::ado::adOpenKeyset,
                db::ado::adLockPessimistic);
    });
}

// The state of a step while it runs; cleared when the step ends, however it ends.
class StepState
{
public:
    // Stores addresses only, so the recordsets may still be closed here but must outlive this
    // object.
    StepState(db::ado::Recordset& members, db::ado::Recordset& subscribers)
    {
        rsDLMembers = &members;
        rsSubscribers = &subscribers;
        visitedLists.clear();
    }
    // Runs on early returns and exceptions as well, so no pointer to a finished step's recordset
    // stays behind.
    ~StepState()
    {
        rsDLMembers = nullptr;
        rsSubscribers = nullptr;
        visitedLists.clear();
        strCurrentDLObjectID.clear();
        strCurrentDirectoryID.clear();
    }
    // A copy would wipe the shared state when it was destroyed, while the step was still using it.
    StepState(const StepState&) = delete;
    StepState& operator=(const StepState&) = delete;
};

const char* const kNoSubscribers = "No subscribers found on the local installation.  Skipping Public DL membership "
                                   "export.";

// Records a user or contact found below the current top list, if it is a subscriber.
void recordMember(const platform::ldap::ADsObject& member, StatementGuard& guard)
{
    // A member without a GUID is no subscriber; searching for "" would match a
    // subscriber without a directory id.
    if (member.GUID.empty() || !rsSubscribers)
        return;
    bool found = false;
    // Find searches onward from the current row, and the last search may have left the cursor
    // anywhere, so each search starts with a rewind. The result is set last and stays false if
    // either call fails.
    guard([&] {
        rsSubscribers->MoveFirst();
        rsSubscribers->Find("DirectoryID", db::Value(member.GUID));
        found = !rsSubscribers->Eof();
    });
    // People in the directory who are not subscribers are ordinary here and are passed over
    // without a log line.
    if (!found)
        return;
    std::string strSubscriberObjectID;
    std::string strAlias;
    // The object id and the alias are read under separate guards, so a failure in one leaves that
    // text empty and does not prevent the other read.
    guard([&] { strSubscriberObjectID = strAvoidNull(*rsSubscribers, "SubscriberObjectID"); });
    guard([&] {
        strAlias = AliasAsStored(vb::Obj(rsSubscribers).Fields("Alias").Value().toText(), "the subscriber list");
    });
    // The visited set stops repeated groups, not repeated people. If a user is a direct member of
    // the top list and also sits in a sub list, the first meeting writes a row and the second ends
    // here.
    if (bSubscriberAlreadyAMemberofDL(strCurrentDLObjectID, strSubscriberObjectID)) {
        guard([&] { LogLine("        **Duplicate: " + member.Name); });
        return;
    }
    // One guard spans the whole row, so an error while filling a field skips the Update call.
    guard([&] {
        db::ado::Recordset& rs = vb::Obj(rsDLMembers);
        rs.AddNew();
        rs.Fields("DLObjectID") = db::Value(strCurrentDLObjectID);
        rs.Fields("SubscriberAlias") = db::Value(strReplaceSlashes(strAlias));
        rs.Fields("SubscriberObjectID") = db::Value(strSubscriberObjectID);
        rs.Update();
    });
    guard([&] { LogLine("        " + member.Name); });
}

// Binds to a group's path: the group, or nothing after the failure went to the guard.
std::unique_ptr<platform::ldap::ADsGroup> bindGroup(const std::string& path, StatementGuard& guard)
{
    std::unique_ptr<platform::ldap::ADsGroup> group;
    // The error is raised inside the guard, which keeps it from leaving this function; callers
    // learn of the failure from the null pointer.
    guard([&] { raiseIfFailed(platform::ldap::ADsOpenGroup(path, group)); });
    return group;
}

// The server part of an LDAP path ("LDAP://<server>/<rest>").
std::string directoryServerOf(const std::string& path)
{
    const std::string scheme = "LDAP://";
    // Text without the scheme, such as a path left empty by a failed lookup, comes back unchanged.
    if (path.rfind(scheme, 0) != 0)
        return path;
    return path.substr(scheme.size(), path.find('/', scheme.size()) - scheme.size());
}

} // namespace

std::string GroupLDAPPath(const std::string& strDirectoryID)
{
    return "LDAP://" + domainController() + "/<GUID=" + strDirectoryID + ">";
}

// Goes depth first through one group and its sub groups. The caller must have set the current
// list's object id and emptied the visited set. If A contains B and B contains A, the walk enters
// A, then B, meets A again, logs it and returns.
void ExportPublicDLMembers(const std::string& strDirectoryID)
{
    StatementGuard guard = ModuleGuard("ExportPublicDLMembers");

    if (visitedLists.contains(strDirectoryID)) {
        guard([] { LogLine("            List referenced earlier in processing"); });
        return;
    }
    std::string path;
    guard([&] { path = GroupLDAPPath(vb::Trim(strDirectoryID)); });
    guard([&] { LogLine("        Processing membership information for list:" + path); });
    const std::unique_ptr<platform::ldap::ADsGroup> group = bindGroup(path, guard);
    if (!group) {
        guard([] { LogLine("        Group could not be found bound to with that LDAP string"); });
        return;
    }
    // The place matters twice. After the bind, a group that could not be opened is tried again if
    // another group refers to it; before the loop, a member that leads back to this group already
    // finds it in the set.
    visitedLists.add(strDirectoryID);

    platform::ldap::ADsObject member;
    while (true) {
        // The same member object is refilled on each turn, so its values hold only until the next
        // call.
        const HRESULT hr = group->Next(member);
        if (hr == S_FALSE)
            break;
        // A member that cannot be read is reported and the next one taken; a failed
        // enumeration is reported and the next call ends it.
        if (!guard([&] { raiseIfFailed(hr); }))
            continue;
        // Users and contacts are handled alike; a member of a class other than these and group is
        // skipped without a log line.
        if (vb::EqualsNoCase(member.Class, "user") || vb::EqualsNoCase(member.Class, "contact")) {
            recordMember(member, guard);
        } else if (vb::EqualsNoCase(member.Class, "group")) {
            guard([&] { LogLine("        Sub List: " + member.Name); });
            // The nested call has its own guard and enumeration, so a sub list that fails to bind
            // does not stop this loop. The object id is not passed because the rows still belong
            // to the top list.
            ExportPublicDLMembers(member.GUID);
        }
        guard([] { YieldProcessing(); });
    }
}

// Answers false when the check cannot be made as well as when no row matches, so the caller then
// goes on to try adding the row.
bool bSubscriberAlreadyAMemberofDL(const std::string& strDLObjectID, const std::string& strSubscriberObjectID)
{
    if (!rsDLMembers || !rsDLMembers->IsOpen()) {
        LogLine("(error) rsDLMembers recordset is not open in bSubscriberAlreadyAMemberofDL routine in modPublicDLs");
        return false;
    }
    bool found = false;
    try {
        // An empty table has nothing to search, so this return leaves the filter untouched.
        if (rsDLMembers->RecordCount() == 0)
            return false;
        // The filter narrows the table to one subscriber and the loop looks for the list. If the
        // subscriber has rows for L1 and L2 and L2 is asked for, the first row fails, the second
        // matches and the loop ends.
        rsDLMembers->Filter("SubscriberObjectID", db::Value(strSubscriberObjectID));
        for (; !rsDLMembers->Eof() && !found; rsDLMembers->MoveNext())
            found = vb::EqualsNoCase(strAvoidNull(*rsDLMembers, "DLObjectID"), vb::Trim(strDLObjectID));
    } catch (const VbError&) {
    }
    try {
        // Has its own try block so that it also runs after a failed search. The next call counts
        // and filters this same recordset, and the answer already found is kept.
        rsDLMembers->Filter("", db::Value());
    } catch (const VbError&) {
    }
    return found;
}

// Takes its lists from the backup database, not from the server, so the lists must have been
// backed up before this step.
void ExportDLMembership()
{
    StatementGuard guard = ModuleGuard("ExportDLMembership");
    std::unique_ptr<db::dao::Recordset> rsLists;
    db::ado::Recordset rsLookup;
    db::ado::Recordset rsMembers;
    // Declared after the recordsets, so it is destroyed first and the module pointers are cleared
    // before their targets go away.
    const StepState state(rsMembers, rsLookup);

    guard([&] { rsLists = vb::Obj(dbBackup).OpenRecordset("PublicDistributionLists"); });
    int32_t lTotal = 0;
    // The total is assigned inside the test because the progress percentage needs it later.
    if (guard.test([&] { return (lTotal = vb::Obj(rsLists).RecordCount()) < 1; })) {
        ShowErrorMessage("No public distribution lists backed up, skipping membership extraction.", false);
        CloseQuietly(rsLists.get());
        return;
    }
    openSubscriberLookup(rsLookup, guard);
    // Without subscribers no member could match, so the step ends before the members table is
    // opened.
    if (NoRows(rsLookup, guard)) {
        ShowErrorMessage(kNoSubscribers, false);
        CloseQuietly(rsLists.get());
        CloseQuietly(rsLookup);
        return;
    }
    openDLMembers(rsMembers, guard);

    int32_t lCounter = 0;
    guard([&] { rsLists->MoveFirst(); });
    while (!guard.test([&] { return rsLists->Eof(); })) {
        ++lCounter;
        // Visits count per top list. If sub list S is under both A and B, its members must be
        // recorded once for each, which a set kept from A would prevent.
        visitedLists.clear();
        std::string strDisplayName;
        // A row whose ids cannot be read must not walk the list before it again.
        strCurrentDirectoryID.clear();
        strCurrentDLObjectID.clear();
        guard([&] { strCurrentDirectoryID = rsLists->Fields("DirectoryID").Value().toText(); });
        guard([&] { strCurrentDLObjectID = rsLists->Fields("ObjectID").Value().toText(); });
        // A null name becomes empty text; the name is used for the log and the progress text, not
        // for the walk.
        guard([&] {
            const db::Value name = rsLists->Fields("DisplayName").Value();
            strDisplayName = name.isNull() ? std::string() : name.toText();
        });
        guard([&] { LogLine("    Exporting public distribution list members from: " + strDisplayName); });
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal) + " - " + strDisplayName); });
        ExportPublicDLMembers(strCurrentDirectoryID);
        // If the cursor cannot advance, the end test would keep seeing the same row and the loop
        // would not finish.
        if (!guard([&] { rsLists->MoveNext(); }))
            break;
        guard([] { YieldProcessing(); });
    }

    CloseQuietly(rsMembers);
    CloseQuietly(rsLists.get());
    CloseQuietly(rsLookup);
}

// Differs from the full export in its source: the lists come from the server's view and are picked
// by the lines of the filter file, in file order.
void ExportPublicDLMembership_AD_BasedOnFilterFile()
{
    StatementGuard guard = ModuleGuard("ExportPublicDLMembership_AD_BasedOnFilterFile");
    db::ado::Recordset rsLists;
    db::ado::Recordset rsLookup;
    db::ado::Recordset rsMembers;
    const StepState state(rsMembers, rsLookup);

    guard([] { LogLine("    Starting backup of selected distribution list membership"); });
    // Nothing has been opened yet, so this exit has nothing to close.
    if (!guard.test([] { return fso::FileExists(strDLFilterFile); })) {
        guard([] {
            LogLine("(error) option to restrict membership extraction based on filter file set, but filter file is "
                    "not found on the system.");
        });
        guard([] {
            objEventLog().LogEventText(3, "Membership backup restricted to selected lists but filter file not found.");
        });
        return;
    }
    // Lists without a directory id cannot be bound and are left out here. A filter line naming
    // such a list therefore ends in the "no longer found" warning, even though the list exists.
    guard([&] {
        OpenServerQuery(rsLists, "SELECT DisplayName, SystemDListObjectID, DirectoryID, Alias FROM vw_DistributionList "
                                 "WHERE DirectoryID IS NOT NULL");
    });
    if (NoRows(rsLists, guard)) {
        guard([] {
            LogLine("(error) no public distribution lists found in Olvane database in "
                    "ExportPublicDLMembership_AD_BasedOnFilterFile");
        });
        CloseQuietly(rsLists);
        return;
    }
    openSubscriberLookup(rsLookup, guard);
    if (NoRows(rsLookup, guard)) {
        ShowErrorMessage(kNoSubscribers, false);
        CloseQuietly(rsLists);
        CloseQuietly(rsLookup);
        return;
    }
    openDLMembers(rsMembers, guard);
    std::vector<std::string> lines;
    // If reading fails, the lines stay empty, the loop is skipped and the step closes down in the
    // usual way.
    guard([&] { lines = ReadListFilterLines(strDLFilterFile); });

    for (const std::string& line : lines) {
        guard([&] { LogLine("**memberfilterline=" + line); });
        const std::optional<std::string> objectId = ListFilterObjectID(line);
        if (!objectId) {
            guard([&] { LogLine("(error) invalid line in message filter file=" + line); });
        } else {
            bool found = false;
            // The file need not follow the order of the rows, so each line searches from the first
            // row again.
            guard([&] {
                rsLists.MoveFirst();
                rsLists.Find("SystemDListObjectID", db::Value(*objectId));
                found = !rsLists.Eof();
            });
            if (!found) {
                guard([&] {
                    LogLine("(warning) distribution list found in filter file no longer found in Olvane directory.  "
                            "Line=" +
                            line);
                });
            } else {
                // Each line starts a fresh walk. A list named on two lines is walked twice, and
                // the second walk finds its members already recorded and logs them as duplicates.
                visitedLists.clear();
                strCurrentDirectoryID.clear();
                strCurrentDLObjectID.clear();
                guard([&] { strCurrentDirectoryID = rsLists.Fields("DirectoryID").Value().toText(); });
                guard([&] { strCurrentDLObjectID = rsLists.Fields("SystemDListObjectID").Value().toText(); });
                std::string label;
                guard([&] { label = "Public DL: " + strAvoidNull(rsLists, "DisplayName"); });
                guard([&] { ShowProgress(label); });
                // Lets Qt handle pending paint events so the new label can appear before a
                // possibly long walk.
                guard([] { QCoreApplication::processEvents(); });
                guard([&] { LogLine("    Exporting public distribution list members from: " + label); });
                ExportPublicDLMembers(strCurrentDirectoryID);
                guard([] { YieldProcessing(); });
            }
        }
        guard([] { YieldProcessing(); });
    }
    // Reached only after the lines have been worked through; the early exits above do not log this
    // event.
    if (bSilentMode)
        guard([] { objEventLog().LogEvent(5); });

    CloseQuietly(rsMembers);
    CloseQuietly(rsLists);
    CloseQuietly(rsLookup);
}

// Finds one list to try a bind with, following the same choice between all lists and filter file
// as the export options. The outputs are meant for use only when it returns true.
bool bFetchFirstDLDirectoryID(std::string& strDisplayName, std::string& strAlias, std::string& strDTMFAccessID,
                              std::string& strDirectoryID)
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("bFetchFirstDLDirectoryID", kModule)), false);
    });
    strDisplayName.clear();
    strDTMFAccessID.clear();
    strDirectoryID.clear();
    OptionControls& w = optionControls();
    if (!w.chkIncludeDLMembershipInfo->isChecked())
        return false;

    db::ado::Recordset rs;
    // Reads whatever row the recordset stands on, so it must be positioned first. Separate guards
    // let the remaining fields be read after one fails.
    const auto fill = [&] {
        guard([&] { strDirectoryID = rs.Fields("DirectoryID").Value().toText(); });
        guard([&] { strDisplayName = strAvoidNull(rs, "DisplayName"); });
        guard([&] { strDTMFAccessID = strAvoidNull(rs, "DTMFAccessID"); });
        guard([&] {
            const db::Value alias = rs.Fields("Alias").Value();
            strAlias = alias.isNull() ? std::string() : alias.toText();
        });
    };

    if (w.optIncludeMembershipForAllLists->isChecked()) {
        int32_t count = 0;
        guard([&] {
            OpenServerQuery(rs, "select top 1 DirectoryID, DisplayName, DTMFAccessID, Alias from vw_DistributionList "
                                "where DirectoryID is not null");
            count = rs.RecordCount();
        });
        // The count stays 0 if the query fails, so a failure takes the same exit as an empty
        // result; "top 1" means a good result is exactly 1.
        if (count != 1) {
            ShowErrorMessage("No public distribution lists found that have a non NULL DirectoryId value - it will not "
                             "be possible to export distribution list membership from this system. You will want to "
                             "investigate this problem prior to export or unselect the option to include "
                             "distribution list membership data in the output before continuing.",
                             false);
            CloseQuietly(rs);
            return false;
        }
        guard([&] { rs.MoveFirst(); });
        fill();
        CloseQuietly(rs);
        return true;
    }

    // With the all-lists option off, the selection comes from the filter file; if it is absent,
    // the answer is false without a message.
    if (!fso::FileExists(strDLFilterFile))
        return false;
    std::vector<std::string> lines;
    guard([&] { lines = ReadListFilterLines(strDLFilterFile); });
    guard([&] {
        OpenServerQuery(rs, "SELECT SystemDListObjectID, Alias, DisplayName, DTMFAccessID, DirectoryID FROM "
                            "vw_DistributionList WHERE DirectoryID IS NOT NULL");
    });
    if (NoRows(rs, guard)) {
        ShowErrorMessage("Error - no distribution lists found in the Olvane database that have directory ID "
                         "valuesthat can be used for parsing membership data. This usually means Olvane is not fully "
                         "synched with Active Directory.  You will want to investigate this problem prior to export "
                         "or unselect the option to include distribution list membership data in the output before "
                         "continuing.",
                         false);
        CloseQuietly(rs);
        return false;
    }
    // The first line that leads to a row wins. With an invalid line, then an unknown list, then a
    // known one, the third supplies the result.
    for (const std::string& line : lines) {
        const std::optional<std::string> objectId = ListFilterObjectID(line);
        if (!objectId)
            continue;
        bool found = false;
        guard([&] {
            rs.MoveFirst();
            rs.Find("SystemDListObjectID", db::Value(*objectId));
            found = !rs.Eof();
        });
        if (found) {
            fill();
            CloseQuietly(rs);
            return true;
        }
    }
    ShowErrorMessage("Non of the public distribution lists you currently have selected were found to have directory "
                     "ID values that can be used for parsing membership data.  This usually means Olvane is not "
                     "fully synched with Active Directory.  You will want to investigate this problem prior to "
                     "export or unselect the option to include distribution list membership data in the output "
                     "before continuing.",
                     false);
    CloseQuietly(rs);
    return false;
}

// Binds to a single list as a trial before the export and judges access by that alone; the group
// is released at once and no members are read.
bool bCanConnectToADForDLMembershipWalk()
{
    std::string strReport;
    bool serverDown = false;
    // Errors are gathered for one final report instead of being shown singly. The server-down flag
    // stays set once raised, even if a different error follows.
    StatementGuard guard([&](const VbError& e) {
        serverDown = serverDown || e.number == platform::ldap::E_ADS_SERVER_DOWN;
        strReport +=
            "(error) in bCanConnectToADForDLMembershipWalk:" + vb::Str(e.number) + ", " + e.description + "\r\n";
    });
    std::string strDisplayName, strAlias, strDTMFAccessID, strDirectoryID;
    // No trial bind is possible without a list; messages for this case come from the function
    // called, so none is added here.
    if (!bFetchFirstDLDirectoryID(strDisplayName, strAlias, strDTMFAccessID, strDirectoryID))
        return false;
    std::string path;
    guard([&] { path = GroupLDAPPath(strDirectoryID); });
    if (bindGroup(path, guard))
        return true;
    // A directory server that does not answer never judged the account: the report says
    // so first, so the operator starts the server rather than change the account; the
    // usual explanation follows as it always read.
    if (serverDown) {
        const std::string cause = "The directory server " + directoryServerOf(path) +
                                  " could not be reached: it is not running or does not answer there. Start it (or "
                                  "choose the domain controller that holds the lists under Options, Manually Select a "
                                  "Domain Controller) and run the export again.";
        NoteRunCause(cause);
        // Put in front of the errors already gathered, so the cause is the first thing read.
        strReport = cause + "\r\n" + strReport;
    }
    strReport += "Unable to bind to the AD object for the distribution list with alias=" + strAlias + "\r\n";
    strReport += "This usually means you are not logged into the local server with an account that has rights to "
                 "bind to the directory.  You will not be able to export public distribution list membership data "
                 "with this account.  Please run VELKAR with a different account or uncheck the option to export "
                 "public distribution list membership data to proceed"
                 "\r\n"
                 "LDAP string used to try and connect=" +
                 path;
    // Said only when true: without a display there is no clipboard to copy to.
    const std::string copied = "\r\n[this information has been copied to the clipboard as well]";
    // The clipboard text must contain the sentence before the copy is known to work; the text on
    // screen gains it only after success.
    if (prompt::SetClipboardText(strReport + copied))
        strReport += copied;
    ShowErrorMessage(strReport, true);
    return false;
}

} // namespace modPublicDLs_AD
