#pragma once
// For tests of the run folders' clean-up: marks a folder as a run of this machine that
// has ended without completing it, as a killed run leaves its folder. A child process
// writes the run mark and exits, so the mark names a process that is gone.

#include <string>

// True when the child marked the folder and ended.
bool markAsEndedRun(const std::string& folder);
