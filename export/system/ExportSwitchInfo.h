#pragma once
// Export step 2: the telephony integrations (the phone-system switches) the server is
// configured for, one row per integration with its display name and switch number, into
// the table Switches of the backup database. They live in the server's registry under
// HKEY_LOCAL_MACHINE "Software\Tavrel\Tulix\1.0\initialization\integrations", laid out
// by server version. Runs in every mode and always records every integration.

// Servers of 4.2.0.27 or later: one row per sub-key of the integrations key, in the
// registry's enumeration order, with its "DisplayName" text and its "IntegrationID"
// number as SwitchID. Older servers: the keys "integration1" (which must exist) and
// "integration2" (when it exists), their "DisplayName" with the fixed SwitchID 0 and 1.
// A missing value reads as an empty text or 0. Each statement is guarded: a failure is
// logged as "(error)  <number> (<description>) in procedure ExportSwitchInfo of Form
// frmMain" and the step goes on; an IntegrationID outside the 16-bit range is logged and
// its row stored without a SwitchID. A server without any integration is damaged: the
// step shows "No switches found configured on the local system.  Run Tallyscan prior to
// doing a backup." (unless the run is silent; never logged by the step) and ends the
// program.
void ExportSwitchInfo();
