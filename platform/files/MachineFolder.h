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

// For a program that works in an existing machine folder (the export program, the
// console tools, the session-key service), called first thing: from then on the platform
// makes none of its own files (the registry store, the event log) in a folder that holds
// no registry store, so a VELKAR_MACHINE that names some other folder leaves it as it
// was. What builds machine folders (the demo builder, tests, regsvr32) does not call it.
void useExistingMachineFolderOnly();

// False after useExistingMachineFolderOnly() while the machine folder holds no registry
// store; true otherwise.
bool machineFilesMayBeMade();

} // namespace platform
