#pragma once
// Export step 19: the subscribers' addressing history (the objects each subscriber has
// addressed messages to), from the server table PersonalAddressMember into the table
// MRU of the backup database, on servers from 7.0.0.0 on.

// On an older server does nothing at all. Full export: every row of the server's
// history, with lblCurrentObject showing "[ <percent>% complete]"; none logs "    No
// addressing history found - existing". Hot mode (bHotMode): the history of each
// subscriber chosen in ObjectsToBackup (selected, object type 1, by its
// SubscriberObjectID); none chosen logs "    No subscribers found in the hot mode
// dependency list.". Each statement is guarded: a failure counts in the run's budget and
// is logged as "(error) in procedure ExportMRU of Form frmMain:<description>"; the step
// goes on. The run goes on in every case.
void ExportMRU();
