#pragma once
// Export step 1: every routing rule of the server (the rules that decide where an
// incoming call goes first) into the table RoutingRules of the backup database. A hot-mode
// run exports them all too; the export driver skips the step in a limited backup.

// Copies vw_Rule row by row into RoutingRules, in the order the server returns the rows.
// Each statement is guarded: a failure is logged as "(error)  <number> (<description>) in
// procedure ExportRoutingRules of Form frmMain" and the step goes on. A server without
// any routing rule (or whose vw_Rule cannot be read) is damaged: the step shows "No
// routing rules found in the local database!  Run Tallyscan prior to running export."
// (unless the run is silent; never logged) and ends the program.
void ExportRoutingRules();
