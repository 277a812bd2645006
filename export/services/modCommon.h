#pragma once
// Small services of the export program's start-up, driver and steps: lowering the
// program's own priority, waiting for a program the export started, cleaning a line of a
// command-line tool's output, and checking that the run uses the account of the server's
// core service KxQmMgr (which the voice-message export requires).

#include <cstdint>
#include <string>

// Sets the priority class (e.g. 0x4000, below normal) of this process. True when it was
// set; false when the class is unknown or the change is refused. Reports nothing.
bool SetOwnProcessPriority(int32_t lPriorityClass);

// Waits up to lTimeoutMs milliseconds (-1: without limit) for the process to end. True
// when it ended in time; false when the time passed first or the process cannot be
// waited for (an id that names no running process among others). Reports nothing.
bool WaitForProcessExit(int32_t lProcessId, int32_t lTimeoutMs);

// Trims the blanks around strLine (the caller's text receives the trimmed line), then
// walks it: tabs, line feeds and carriage returns are dropped, double quotes too when
// bRemoveQuotes is set; at the first other character, bReturnRest returns the rest of
// the line from there unchanged, otherwise the character is kept. An empty line gives "".
std::string CleanCliLine(std::string& strLine, bool bReturnRest, bool bRemoveQuotes);

// True when the user of this run (objWorkStationInfo().UserName(), trimmed) is the
// account of the core service, the value "ObjectName" of the key
// HKLM "SYSTEM\CurrentControlSet\Services\KxQmMgr". Logs "    Local user=<user>" and
// "    KxQmMgr account=<account>" and sets strAccountDetails to
// "Local user=[<user>], KxQmMgr service account=[<account>]".
// A missing key or value gives false. An unexpected failure shows "Error in
// bIsLoggedInAccountKxQmMgrServiceAccount in modCommon:" + its description in a box
// (in every run mode, not logged) and the check goes on.
bool bIsLoggedInAccountKxQmMgrServiceAccount(std::string& strAccountDetails);

// The decision of the account check: false for an empty account, for a user name at
// least as long as the account name (equal names included); otherwise true when the
// account name begins or ends with the user name, compared without case (so an empty
// user name matches any account).
bool bAccountNameMatchesUser(const std::string& strUserName, const std::string& strAccountName);
