#pragma once
// For tests that need the log manager as a real peer: registers its server library
// (from the program folder) with the regsvr32 replacement in the current machine folder,
// sets its failure switches, and reads its log back, one record a line.

#include "platform/files/MachineFolder.h"
#include "platform/olvane/KxLogMgr.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <fstream>
#include <string>
#include <vector>

namespace olvane {

// Runs regsvr32 /s on the library; true when it registered.
inline bool registerKxLogMgr()
{
    return registerProgramLibrary("KxLogMgr.so");
}

// Sets one DWORD switch ("CreateFails", "WriteFails", "WriteFailCode").
inline bool setKxLogMgrSwitch(const char* name, DWORD value)
{
    return setSwitchValue(kKxLogMgrSwitchesKey, name, value);
}

// The log's lines without their time field; empty when there is no log.
inline std::vector<std::string> kxLogMgrLines()
{
    std::vector<std::string> lines;
    std::ifstream in(platform::machinePath(kKxLogMgrLogFile));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
}

} // namespace olvane
