#pragma once
// Export step 17: the subscribers' message-waiting indicators, from the server view
// vw_NotificationMWI into the table MWIDevices of the backup database, one row per
// device with every column copied as the server holds it. Called by the export driver
// once per run.

// Full export: the devices of subscribers of type 1 and 3, after the line "       <n> MWI
// device records found in local database.  Exporting.", with lblCurrentObject showing
// "[ <percent>% complete]"; none logs "(error) no MWI devices found in local database.".
// Hot mode: the devices of each subscriber chosen in ObjectsToBackup (selected, object
// type 1), whatever its type, each subscriber announced by "        Exporting MWIs for:"
// and its name; an empty list logs "    No subscribers found in the hot mode dependency
// list so there's no MWI devices to back up.". Each statement is guarded: a failure is
// logged as "Error  <number> (<description>) in procedure ExportMWIDevices of Form
// frmMain" (not an error line of the run log, though it counts in the run's budget), a
// column that fails stays unset and its row is still stored.
void ExportMWIDevices();
