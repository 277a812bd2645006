#pragma once
// Runs a program to its end for the tools' tests: started by argument vector (never
// through a shell), its standard output and error captured together.

#include <string>
#include <vector>

namespace tools {

struct ProgramResult
{
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string output; // standard output and standard error, interleaved
};

// Starts argv[0] (an absolute path) with the remaining arguments and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv);

} // namespace tools
