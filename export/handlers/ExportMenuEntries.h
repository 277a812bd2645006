#pragma once
// Export step 14: the menu entries (the keys of a call handler's menu) of the server's
// call handlers, from vw_menuentry into the table MenuEntries of the backup database.

// Full export: the configured entries (an action other than 0, or locked) of every system
// call handler and of the primary call handler of every subscriber of type 1 or 3, each
// value as the server returns it, with the label "[ <percent>% complete]". Hot mode
// (bHotMode, also set in a limited backup): every entry, configured or not, of each
// handler that ObjectsToBackup lists as chosen (subscribers and call handlers; objects
// listed only as dependencies are left out), ConversationName and DestinationObjectID
// trimmed and "" for Null. No configured entry on the server logs "(warning) No
// configured menu entry values found in database" and the run goes on. Each statement is
// guarded: a failure is logged as "Error  <number> (<description>) in procedure
// ExportMenuEntries of Form frmMain", a line the run log does not count as an error
// line, and the step goes on.
void ExportMenuEntries();
