#pragma once
// Export steps 10 and 11: the server's call handlers into the table CallHandlers of the
// backup database; step 10 the system call handlers (bPrimary false), step 11 the
// subscribers' primary call handlers (bPrimary true). Each handler's row is written by
// AddHandlerDatatoMDBFile.

// Full export: every handler of the kind asked for whose RecipientObjectID is set, with a
// progress label "[<n> of <total>] - <name>". Hot mode (bHotMode): only the handlers that
// ObjectsToBackup lists (object type 3 for system handlers, 1 for subscribers), whether
// chosen or added as a dependency. Each statement is guarded: a failure is logged as
// "(error)  <number> (<description>) in procedure ExportCallHandlers of Form frmMain" and
// the step goes on. A full export that finds no handler (or cannot read them) shows "No
// call handlers returned from local Olvane database.  Exiting application." (unless the
// run is silent; never logged) and ends the program. An empty hot-mode selection only
// ends the step. bPrimary is not changed.
void ExportCallHandlers(bool& bPrimary);
