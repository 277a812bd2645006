#pragma once
// The COM servers of the demo machine: the server's own components (log manager,
// data-object layer, core-service manager) and the suite's TeskBridge, StreamAid and
// SecMsgServer,
// registered from the program folder with its regsvr32, so that the registry names the
// built libraries.

#include <string>
#include <vector>

namespace demo {

// The server libraries of the program folder that the demo machine registers.
std::vector<std::string> demoServerLibraries();

// Runs "regsvr32 /s" of the program folder on the library of that name there, in the
// machine folder that VELKAR_MACHINE names. Throws std::runtime_error when it is missing
// or does not register.
void registerServerLibrary(const std::string& programFolder, const std::string& library);

// Runs "regsvr32 /s" of the program folder on each library there, in the machine folder
// that VELKAR_MACHINE names. Throws std::runtime_error naming the first library that is
// missing or does not register.
void registerDemoServers(const std::string& programFolder);

} // namespace demo
