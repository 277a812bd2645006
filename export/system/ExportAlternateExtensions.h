#pragma once
// Export step 9: the subscribers' alternate extensions (every DTMF access id of a
// subscriber except its primary one), from vw_DTMFAccessID into the table DTMFAccessID of
// the backup database. Servers before 4.0.4.0 keep no alias, description or type for
// them: the step then makes them up.

// Full export: every alternate extension of the server, the rows of one subscriber
// together, with lblCurrentObject showing "[ <percent>% complete]"; none logs "No
// alternate extensions found in the local system". Hot mode (bHotMode): the alternate
// extensions of each subscriber chosen in ObjectsToBackup (selected, object type 1, by
// its SubscriberObjectID); none chosen logs "    No subscribers found in the hot mode
// dependency list.". On servers from 4.0.4.0 on Alias, Description (trimmed) and Type
// come from the view; on older ones Type is 1, Description 0 and Alias
// "SYSTEM_DEFINED_ALT_EXT_" with the extension's number within its subscriber (the
// subscriber compared without case). Each statement is guarded: a failure is logged as
// "(error)  <number> (<description>) in procedure ExportAlternateExtensions of Form
// frmMain" and the step goes on. The run goes on in every case.
void ExportAlternateExtensions();
