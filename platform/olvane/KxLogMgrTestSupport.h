#pragma once
// For tests that need the log manager as a real peer: registers its server library
// (from the program folder) with the regsvr32 replacement in the current machine folder,
// sets its failure switches, and reads its log back, one record a line.

#include "platform/olvane/KxLogMgr.h"
#include "platform/win/MachineFolder.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"

#include <fstream>
#include <string>
#include <vector>

namespace olvane {

// Runs regsvr32 /s on the library; true when it registered.
inline bool registerKxLogMgr()
{
    const std::string program = VELKAR_PROGRAM_DIR;
    const DWORD pid = platform::spawnProcess({program + "/regsvr32", "/s", program + "/KxLogMgr.so"});
    return pid != 0 && platform::waitForProcess(pid, 30000) == WAIT_OBJECT_0 && platform::exitCodeOf(pid) == 0;
}

// Sets one DWORD switch ("CreateFails", "WriteFails", "WriteFailCode").
inline bool setKxLogMgrSwitch(const char* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKxLogMgrSwitchesKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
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
