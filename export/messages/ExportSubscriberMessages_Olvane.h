#pragma once
// Step 22 of the export run, "[22 of 22] Export Voice Messages": whose mailboxes are
// exported. The driver calls one of the two procedures of the main window by the option
// "Include Messages For All Subscribers" or its counterpart for selected subscribers;
// each calls the mailbox export (ExportSubscriberMessages.h) once per subscriber, shows
// its progress in lblCurrentObject, yields to the window after each, and reports the
// step's start and end to the event log (events 4 and 5) in a silent run.

// Every subscriber of types 1 and 3 of vw_Subscriber, in the server's order; in a
// limited backup only those chosen in ObjectsToBackup (type 1, Selected). Each failure
// costs one error of the run's budget (HandleExportError) and is logged as the error
// line naming the procedure and frmMain; the step goes on with the next statement.
void ExportSubscriberMessages_Olvane();

// The subscribers the subscriber filter file (strSubscriberFilterFile) names, in the
// file's order (one named twice is exported twice). A missing file is an error line and
// event 3 with "Message backup restricted to selected subscribers but filter file not
// found." in every run, and ends the step. A line with fewer than three fields is an
// error line; one whose id names no subscriber of types 1 and 3 a warning; both go on
// with the next line. Ids are compared in code, without case, never pasted into a query:
// a line whose id holds a quote or anything else no subscriber has selects nothing.
void ExportSubscriberMessagesBasedOnFilterFile();
