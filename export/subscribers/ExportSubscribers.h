#pragma once
// Export step 12: every subscriber of the server (types 1 and 3 of vw_Subscriber; in hot
// mode the subscribers that ObjectsToBackup lists) into the table Subscribers of the
// backup database, one row each through AddSubscriberToMDBFile. Called by the export
// driver once per run.

#include <cstdint>

// The server's system-wide clock default ("@Use24hourClock" of vw_OlvaneSetupParameters,
// 0 when it is not found), set by ExportSubscribers before the first subscriber is
// written; AddSubscriberToMDBFile writes it for subscribers without a clock mode of
// their own.
extern int16_t Use24HourDefault;

// First reads the clock default into Use24HourDefault (a lookup that finds no row, more
// than one, or fails logs "(error) system wide default value for clock mode not found in
// the vw_OlvaneSetupParameters table using name=@Use24HourClock" and leaves 0).
//
// Full export: each subscriber gets the lines "   Text Name=<name>, Alias=<alias>" and
// "      Exporting Base User Data", its row, then "      User Complete." and an empty
// line; lblCurrentObject shows "[ <percent>% complete] - <name>". A server without any
// subscriber of type 1 or 3 (or whose subscribers cannot be read) shows "No subscribers
// found on the local install!  Exiting backup." (unless the run is silent; never logged)
// and ends the program.
//
// Hot mode: every ObjectsToBackup row of object type 1, chosen or added as a dependency,
// looked up by its SubscriberObjectID (a bound parameter); an empty list logs "(hot mode)
// no subscribers selected to backup", an id the server lacks shows "No subscriber found in
// hot mode lookup using objectid=<id>" (unless silent; never logged). The label shows the
// name alone.
//
// Each statement is guarded: a failure is logged as "(error)  <number> (<description>) in
// procedure ExportSubscribers of Form frmMain" and the step goes on; a subscriber whose
// DisplayName is Null is named "{Empty}" after such a line and still written.
void ExportSubscribers();
