#pragma once
// Export step 20: the distribution lists that subscribers keep for themselves, from the
// server view vw_PersonalDList into the table PrivateLists of the backup database (with
// each list's recorded name), and their members from vw_PersonalDListMember into
// PrivateListMembers. Called by the export driver once per run, when "Include Private
// Distribution Lists" is ticked.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Full export: every private list of the server, whatever its owner, after the line
// "       <n> private lists found in local database.  Exporting", with lblCurrentObject
// showing "[ <percent>% complete]"; none logs "      No private lists found in the local
// database". Hot mode: the lists of each subscriber chosen in ObjectsToBackup (selected,
// object type 1); an empty list logs "    No subscribers found in the hot mode
// dependency list so no private list data to backup". Each list gets its name line
// ("        Privatelist name=<name>, owner alias=<alias>", or "(warning) private list
// has NULL display name"). Each statement is guarded: a failure is logged as "Error
// <number> (<description>) in procedure ExportPrivateDLs of Form frmMain" (not an error
// line of the run log, though it counts in the run's budget) and the step goes on.
void ExportPrivateDLs();

// Adds one row to rsPrivateLists from the list on which rsList stands, with the recording
// that its StreamPath names (inside the server's stream-files folder only) in VoiceName,
// stores it, then adds one PrivateListMembers row per member (the member's alias with
// every "/" as "_"). Each statement is guarded: a failure is logged as "(error) in
// AddPrivateDLDataToMDBFile on frmMain:<description>", a column that fails stays unset and
// its row is still stored.
void AddPrivateDLDataToMDBFile(db::ado::Recordset& rsList, db::dao::Recordset& rsPrivateLists);
