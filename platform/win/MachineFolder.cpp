/*
 * Reads the machine folder from the environment on every call, falling back to a default when the
 * variable is unset or empty, and builds paths inside it.
 */
#include "platform/win/MachineFolder.h"

#include <cstdlib>

namespace platform {

std::string machineFolder()
{
    const char* value = std::getenv(kMachineFolderVariable);
    std::string folder = (value != nullptr && *value != '\0') ? value : kDefaultMachineFolder;
    // Stopping at one character keeps the root: "///" becomes "/", not an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string machinePath(const std::string& name)
{
    std::string folder = machineFolder();
    if (folder == "/")
        return folder + name;
    return folder + "/" + name;
}

} // namespace platform
