#pragma once
// The registry of the demo machine (HKEY_LOCAL_MACHINE of the machine folder's
// registry store): the server's version, install folder, directory connector and
// telephony integrations, the core service's account and the workstation's names. The
// machine's time zones are the platform's own (platform/registry/TimeZoneKeys.h); the builder
// only makes them complete.

#include "platform/kernel/WinTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace demo {

struct DemoRegistryValue
{
    std::string key; // below HKEY_LOCAL_MACHINE, levels separated by "\"
    std::string name;
    DWORD type = 0;   // REG_SZ or REG_DWORD
    std::string text; // REG_SZ, UTF-8
    DWORD number = 0; // REG_DWORD
};

// The server version the demo machine's registry reports, in four parts. The registry
// keeps major, minor and release as binary-coded decimal (0 to 9999 each) and the build
// as a plain 16-bit number that the program reads as signed (0 to 32767).
struct DemoServerVersion
{
    int major = 7;
    int minor = 0;
    int release = 1;
    int build = 0;
};

// The version of a text of four numbers separated by ".", such as "7.0.1.0"; nullopt
// for anything else or a part outside its range.
std::optional<DemoServerVersion> parseDemoServerVersion(const std::string& text);

// The version the registry of the machine folder that VELKAR_MACHINE names reports;
// nullopt when it holds none.
std::optional<DemoServerVersion> storedDemoServerVersion();

// Every value the demo machine holds, in the order they are written. machineFolder is
// absolute, without a trailing "/"; loginName is the account the core service claims.
// The telephony integrations follow the layout of the version: from 4.2.0.27 on, sub-keys
// of any name with a display name and an IntegrationID; before it, the keys integration1
// and integration2 with a display name only. dominoDirectory registers the Domino
// directory connector instead of the Exchange one.
std::vector<DemoRegistryValue> demoRegistryValues(const std::string& machineFolder, const std::string& loginName,
                                                  const DemoServerVersion& version = {}, bool dominoDirectory = false);

// The keys that belong to the demo server as a whole; a rebuild removes them with all
// their sub-keys before writing, so nothing of an earlier build survives.
std::vector<std::string> demoOwnedRegistryKeys();

// Removes the owned keys and writes the values into the registry store of the machine
// folder that VELKAR_MACHINE names, then the platform's time-zone keys (the machine's
// own zone as its StandardName). Throws std::runtime_error naming the key and the
// status code of the first call that fails.
void writeDemoRegistry(const std::vector<DemoRegistryValue>& values);

// The login name of the account running this process.
std::string currentLoginName();

} // namespace demo
