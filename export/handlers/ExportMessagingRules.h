#pragma once
// Export step 15: the greetings (messaging rules) of the server's call handlers into the
// table MessagingRules of the backup database, each with its recording when the greeting
// options ask for it. Each greeting's row is written by AddMessagingRuleToMDBFile.

// Only greetings still in force (no expiry, or one not yet passed) or recorded are
// exported. Full export: the greetings of every system call handler and of the primary
// call handler of every subscriber of type 1 or 3, with the label "[ <percent>%
// complete]". Hot mode (bHotMode, also set in a limited backup): the greetings of each
// handler that ObjectsToBackup lists as chosen (subscribers and call handlers; objects
// listed only as dependencies are left out), without a label. No greeting on the server
// logs "(error) Could not find any active messaging rules in the local database" and the
// run goes on. Each statement is guarded: a failure is logged as "Error  <number>
// (<description>) in procedure ExportMessagingRules of Form frmMain", a line the run log
// does not count as an error line, and the step goes on.
void ExportMessagingRules();
