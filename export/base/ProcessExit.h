#pragma once
// How the export program ends its process. In production ExitApplication ends the
// process at once; tests ask for a ProcessExit to be thrown instead, so they can check
// what happened up to the end. A StatementGuard never traps a ProcessExit.

struct ProcessExit
{
    int status;
};

// When on, ending the process throws ProcessExit instead of ending it.
void setProcessEndThrowsForTesting(bool on);

// Folds every open database back into one durable file (status 1 instead of 0 when one
// cannot be), then ends the process with the status (output flushed), or throws
// ProcessExit in tests.
[[noreturn]] void EndProcess(int status);
