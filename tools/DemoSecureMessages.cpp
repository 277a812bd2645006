#include "tools/DemoSecureMessages.h"

#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/SealWav.h"
#include "platform/olvane/SessionKeyService.h"
#include "platform/olvane/SessionKeyStore.h"
#include "platform/win/Process.h"

#include <unistd.h>

#include <stdexcept>

namespace tools {

void writeSessionKeyService()
{
    std::string error;
    if (::access(olvane::sessionKeyStorePath().c_str(), F_OK) != 0) {
        olvane::SessionKeyStore store;
        if (!store.addMasterKey(&error))
            throw std::runtime_error(error);
    }
    const std::pair<const char*, DWORD> settings[] = {
        {"NumServers", 1}, {"MixedMode", 0}, {"ClearSessionKeySize", 32}, {"UserInfoSize", 0}};
    for (const auto& [name, value] : settings)
        if (!olvane::setOlvaneSetting(olvane::kZoSessionKeySvrKey, name, value))
            throw std::runtime_error(std::string("cannot write the session-key setting ") + name);
}

void registerSecMsgServer(const std::string& programFolder)
{
    const std::string library = programFolder + "/SecMsgServer.so";
    const DWORD pid = platform::spawnProcess({programFolder + "/regsvr32", "/s", library});
    if (pid == 0 || platform::waitForProcess(pid, 60000) != WAIT_OBJECT_0 || platform::exitCodeOf(pid) != 0)
        throw std::runtime_error("regsvr32 could not register " + library);
}

void sealDemoWav(const std::string& plainPath, const std::string& securePath)
{
    std::string error;
    if (!olvane::sealWavFile(plainPath, securePath, &error))
        throw std::runtime_error(error);
}

} // namespace tools
