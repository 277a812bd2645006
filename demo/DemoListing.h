#pragma once
// A readable account of a demo machine folder: its registry values, its ODBC driver,
// the tables of its server database with their row counts and its stream files. Used
// by "MakeDemoServer --list" to show what a build produced.

#include <ostream>
#include <string>

namespace demo {

// Prints the account of the machine folder (absolute, no trailing "/") to out. The
// registry is read through the registry store that VELKAR_MACHINE names; a value or
// file that is missing is shown as missing, never an error.
void listDemoMachine(const std::string& machineFolder, std::ostream& out);

} // namespace demo
