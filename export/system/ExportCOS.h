#pragma once
// Export step 3: every class of service of the server into the table COS of the backup
// database, with the restriction tables it applies to transfers, fax delivery and
// outcalls. Runs in every mode and always exports every class of service: a hot-mode run
// and a limited backup have no selection for it.

// Copies vw_COS (TextName as DisplayName, COSObjectID as ObjectID) row by row into COS,
// every field as the server holds it (a Null stays Null). Each statement is guarded: a
// failure is logged as "(error)  <number> (<description>) in procedure ExportCOS of Form
// frmMain" and the step goes on. A server without any class of service (or whose vw_COS
// cannot be read) is damaged: the step shows "No COS objects found in the local
// database!  Run Tallyscan prior to running export." (unless the run is silent; never
// logged by the step) and ends the program.
void ExportCOS();
