#pragma once
// Export step 16: the contact (transfer) rules of the server's call handlers, from
// vw_contactrule into the table ContactRules of the backup database.

// Every value is copied as the server returns it; the transfer settings are renamed
// ("Transfer..." becomes "Xfer..."/"XFer..."), and PlayTransferWaitPrompt is written only
// on servers from 4.1.0.1 on. Full export: the rules of every system call handler and of
// the primary call handler of every subscriber of type 1 or 3, with the label "[
// <percent>% complete]". Hot mode (bHotMode, also set in a limited backup): the rules of
// each handler that ObjectsToBackup lists as chosen (subscribers and call handlers;
// objects listed only as dependencies are left out; a handler listed twice is exported
// twice), without a label. No rule on the server logs "(warning) No active transfer rules
// found in local database." and the run goes on. Each statement is guarded: a failure is
// logged as "Error  <number> (<description>) in procedure ExportContactRules of Form
// frmMain", a line the run log does not count as an error line, and the step goes on.
void ExportContactRules();
