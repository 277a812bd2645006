/*
 * Sets up the session-key service for the demo's secure messages and seals single WAV files,
 * turning each failure the olvane helpers report into a std::runtime_error.
 */
#include "tools/DemoSecureMessages.h"

#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/SealWav.h"
#include "platform/olvane/SessionKeyService.h"
#include "platform/olvane/SessionKeyStore.h"

#include <unistd.h>

#include <stdexcept>

namespace tools {

void writeSessionKeyService()
{
    std::string error;
    // A master key is added only when there is no store file yet, so a repeated run keeps the
    // existing keys. The settings below are written again each time.
    if (::access(olvane::sessionKeyStorePath().c_str(), F_OK) != 0) {
        olvane::SessionKeyStore store;
        if (!store.addMasterKey(&error))
            throw std::runtime_error(error);
    }
    const std::pair<const char*, DWORD> settings[] = {
        {"NumServers", 1}, {"MixedMode", 0}, {"ClearSessionKeySize", 32}, {"UserInfoSize", 0}};
    for (const auto& [name, value] : settings)
        if (!olvane::setSwitchValue(olvane::kZoSessionKeySvrKey, name, value))
            throw std::runtime_error(std::string("cannot write the session-key setting ") + name);
}

void sealDemoWav(const std::string& plainPath, const std::string& securePath)
{
    std::string error;
    if (!olvane::sealWavFile(plainPath, securePath, &error))
        throw std::runtime_error(error);
}

} // namespace tools
