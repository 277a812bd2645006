#pragma once
// Export step 6: the server's public distribution lists that have a directory id, from
// vw_DistributionList into the table PublicDistributionLists of the backup database,
// with each list's recorded name while "Include Voice Names" of the list options
// (chkIncludeDLVoiceName) is ticked. Step 21 walks the membership of the lists stored
// here. The driver does not call the step in a limited backup.

// Every list whose DirectoryID is set, in the order the server returns them, whatever
// ObjectsToBackup holds (hot mode takes every list too), with lblCurrentObject showing
// "[ <percent>% complete]" and a line of four blanks and the list's name. A list's alias
// is stored with every "/" as "_"; its owner (AdministratorObjectID and its type) only
// when it has one. A recording is packed only from inside the server's stream-files
// folder; a file found but not packed (too small, unreadable) is logged as not
// exported. No list logs "No public distribution lists found referenced by call handlers
// in the system" and the run goes on. Each statement is guarded: a failure is logged as
// "(error)  <number> (<description>) in procedure ExportPublicDLs of Form frmMain", a
// field that fails stays unassigned and its row is still stored.
void ExportPublicDLs();
