#pragma once
// Export step 18: every restriction table of the server (the tables of number patterns
// that classes of service apply to transfers, fax delivery and outcalls) into the table
// RestrictionTables of the backup database, and every pattern of them into
// RestrictionPatterns. A hot-mode run exports them all too; the export driver skips the
// step in a limited backup.

// Copies vw_RestrictionTable (TextName into DisplayName, RestrictionObjectID into
// ObjectID), then vw_RestrictionPattern (ParentObjectID into RestrictionTableObjectID,
// Index into SequenceNumber), every field as the server holds it (a Null stays Null).
// Each statement is guarded: a failure is logged as "(error) (<description>) in procedure
// ExportRestrictionTables of Form frmMain" (no error number) and the step goes on. A
// server without any restriction table, or without any pattern (or whose view cannot be
// read), is damaged: the step shows "No restriction tables found in the local database!
// Run Tallyscan prior to running export." or "No restriction patterns found in the local
// database!  Run Tallyscan prior to running export." (unless the run is silent; never
// logged by the step) and ends the program; the tables written before stay.
void ExportRestrictionTables();
