#pragma once
// Export step 13: the subscribers' notification devices (phones, pagers, mail addresses
// with their dialling and retry settings), from the server view vw_NotificationDevice
// into the table NotificationDevices of the backup database, each row completed with
// the settings of the device's rule in vw_NotificationRule. Called by the export driver
// once per run.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Full export: the devices of subscribers of type 1 and 3 that are active or have a
// phone number or mail address, after the line "        <n> active notification
// devices found.", with lblCurrentObject showing "[ <percent>% complete]"; none logs
// "(warning) - no active notification devices found in database.". A device whose mail
// address and phone number are both shorter than two characters is passed over (one
// that lacks either is not). Hot mode: the same for each subscriber chosen in
// ObjectsToBackup (selected, object type 1), whatever its type, announced by the line
// "Exporting notification devices for:" and its name; an empty list logs "    No
// subscribers found in the hot mode dependency list so there's no notification data to
// backup.". Debug lines trace the work while "Include debug info" is ticked. Each
// statement is guarded: a failure is logged as "(error)  <number> (<description>) in
// procedure ExportNotificationDeviceInfo of Form frmMain" and the step goes on.
void ExportNotificationDeviceInfo();

// Adds one row to rsNotificationDevices from the device on which rsDevice stands (its
// DeviceSendCallerID only on servers from 4.2.0.0 on), completes it from the device's
// rule (the vw_NotificationRule row of the same ParentObjectID whose alias is the
// device's followed by " Rule"; criteria and events as comma-separated byte values,
// "0,0,0,0" for a Null) and stores it. Without a rule it logs "Error encountered in
// exportNotificationDeviceInfo.  Could not find notification rule for alias:<alias> and
// ParentObjectID='<id>" and stores the device's columns alone. Each statement is guarded:
// a failure is logged as "(error) in AddNotificationDevicetoMDBFile on frmMain:
// <description>", a column that fails stays unset and the row is still stored.
void AddNotificationDevicetoMDBFile(db::ado::Recordset& rsDevice, db::dao::Recordset& rsNotificationDevices);
