#pragma once
// Export step 4: every location of the server into the table Locations of the backup
// database. Runs in every mode and always exports every location: a hot-mode run and a
// limited backup have no selection for it.

// Copies vw_Location (TextName as DisplayName, LocationObjectID as ObjectID) row by row
// into Locations, every field as the server holds it (a Null stays Null). Each statement
// is guarded: a failure is logged as "(error)  <number> (<description>) in procedure
// ExportLocations of Form frmMain" and the step goes on. A server without any location
// (or whose vw_Location cannot be read) is damaged: the step shows "No location objects
// found in the local database!  Run Tallyscan prior to running export." (unless the run
// is silent; never logged by the step) and ends the program.
void ExportLocations();
