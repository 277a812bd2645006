#pragma once
// The part of the demo listing that shows the call handlers' rules: menu keys
// configured or not, greetings with and without recordings, recordings that are no good,
// rules left behind by a deleted handler, and handlers without exactly one standard
// contact rule. Called by listDemoMachine.

#include <ostream>
#include <string>

struct sqlite3;

namespace demo {

// Prints the account of the rules in the open server database db to out; the recordings
// are looked for in streamFilesFolder (no trailing "/"). A query that fails shows -1.
void listHandlerRules(sqlite3* db, const std::string& streamFilesFolder, std::ostream& out);

} // namespace demo
