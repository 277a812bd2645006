#pragma once
// The machine folder: where the platform layer keeps the state of the Windows box and
// the voice-messaging server it stands in for (registry store, event log, ODBC
// configuration, server database fixture, message store). Only the platform layer
// knows it; the system's own code calls the platform as it would call Windows.

#include <string>

namespace platform {

// Environment variable naming the machine folder.
inline constexpr const char* kMachineFolderVariable = "VELKAR_MACHINE";
// Used when the variable is unset or empty.
inline constexpr const char* kDefaultMachineFolder = "/var/lib/velkar/machine";
// The registry store: the file that makes a folder a machine folder.
inline constexpr const char* kRegistryStoreFileName = "registry.db";

// The machine folder, without a trailing "/". Read from the environment on every call,
// so tests can point it at a fresh temporary folder.
std::string machineFolder();

// machineFolder() + "/" + name.
std::string machinePath(const std::string& name);

// The machine folder as messages name it: "The machine folder <folder> named by
// VELKAR_MACHINE", or "... (the default: VELKAR_MACHINE is not set)".
std::string machineFolderNamed();

// Why there is no machine folder where the variable points (unset: the default), as one
// sentence that begins with machineFolderNamed(): it does not exist, is no folder, or
// holds no registry store. Empty when the folder holds one.
std::string machineFolderProblem();

} // namespace platform
