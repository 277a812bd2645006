/*
 * Resolves the machine folder from the environment afresh on each call, so a changed variable
 * takes effect at once. machineFolderProblem() and machineFilesMayBeMade() both look for the
 * registry store with stat() and do not open it. The one piece of shared state is a process-wide
 * flag that nothing here clears again.
 */
#include "platform/files/MachineFolder.h"

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

std::atomic<bool> g_existingOnly{false};

} // namespace

std::string machineFolder()
{
    const char* value = std::getenv(kMachineFolderVariable);
    std::string folder = (value != nullptr && *value != '\0') ? value : kDefaultMachineFolder;
    // The size check keeps the root: "//" shrinks to "/", and machinePath() then adds no second
    // slash.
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

std::string machineFolderNamed()
{
    const char* value = std::getenv(kMachineFolderVariable);
    const bool set = value != nullptr && *value != '\0';
    return "The machine folder " + machineFolder() +
           (set ? std::string(" named by ") + kMachineFolderVariable
                : std::string(" (the default: ") + kMachineFolderVariable + " is not set)");
}

std::string machineFolderProblem()
{
    const std::string folder = machineFolder();
    const std::string named = machineFolderNamed();
    struct stat st = {};
    if (stat(folder.c_str(), &st) != 0)
        return named + " does not exist.";
    if (!S_ISDIR(st.st_mode))
        return named + " is not a folder.";
    if (stat(machinePath(kRegistryStoreFileName).c_str(), &st) != 0)
        return named + " is not a machine folder: it holds no registry store (" + kRegistryStoreFileName + ").";
    return {};
}

void useExistingMachineFolderOnly()
{
    g_existingOnly = true;
}

bool machineFilesMayBeMade()
{
    struct stat st = {};
    // Until the flag is set, the first operand answers true without touching the disk.
    return !g_existingOnly || stat(machinePath(kRegistryStoreFileName).c_str(), &st) == 0;
}

} // namespace platform
