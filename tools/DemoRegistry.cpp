/*
 * Puts the demo's part of HKEY_LOCAL_MACHINE into a known state. demoRegistryValues only composes
 * a list; writeDemoRegistry deletes the owned key trees, writes the listed values and then has the
 * platform seed the time zones. Deletion has to come first, because the later steps fill the same
 * trees again. A failed create, write or delete throws through fail, so a run can stop with part
 * of the values written.
 */
#include "tools/DemoRegistry.h"

#include "platform/win/Cp1252.h"
#include "platform/win/Registry.h"
#include "platform/win/TimeZoneKeys.h"

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tools {

namespace {

const char* const kTimeZonesKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

// Leaves the number at 0, as number leaves the text empty; writeValue looks at the type to decide
// which of the two it stores.
DemoRegistryValue text(std::string key, std::string name, std::string value)
{
    return {std::move(key), std::move(name), REG_SZ, std::move(value), 0};
}

DemoRegistryValue number(std::string key, std::string name, DWORD value)
{
    return {std::move(key), std::move(name), REG_DWORD, {}, value};
}

[[noreturn]] void fail(const std::string& what, const std::string& key, LONG status)
{
    throw std::runtime_error("registry: cannot " + what + " HKLM\\" + key + " (status " + std::to_string(status) + ")");
}

// Deletes a key after its sub-keys, depth first. A missing key is no error.
void deleteKeyTree(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::string previous;
    for (;;) {
        // Room for the longest key name Windows allows, 255 characters, and its terminating null.
        char name[256];
        DWORD length = sizeof name;
        // The index stays 0 because each deletion moves the remaining sub-keys up. With A and B,
        // index 0 gives A, then B; a rising index would step over B.
        if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A sub-key that survives its own deletion would come back for ever.
        if (previous == name) {
            // fail throws, so the handle has to be closed before it.
            RegCloseKey(key);
            fail("delete", path + "\\" + name, ERROR_ACCESS_DENIED);
        }
        previous = name;
        deleteKeyTree(path + "\\" + name);
    }
    RegCloseKey(key);
    // RegDeleteKeyA refuses a key that still has sub-keys, which is why the loop empties it first.
    // A key that has vanished in the meantime counts as deleted.
    const LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("delete", path, status);
}

void writeValue(const DemoRegistryValue& value)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key if it exists and otherwise creates it along with missing parents, so the
    // values may be written in any order.
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS)
        fail("create", value.key, status);
    if (value.type == REG_DWORD) {
        status = RegSetValueExA(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                                sizeof value.number);
    } else {
        // Through the wide function, so that a folder name outside the ANSI code page
        // is stored as it is.
        const std::u16string name = platform::utf8ToUtf16(value.name);
        const std::u16string data = platform::utf8ToUtf16(value.text);
        // The size is in bytes and includes the terminating null: "abc" is stored as 8 bytes.
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    }
    // Closed before the status is looked at, so that the handle is released on failure too.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        fail("set \"" + value.name + "\" of", value.key, status);
}

} // namespace

// The folder is put in front of "/Olvane/", so it must come without a trailing slash.
// dominoDirectory changes nothing but the IDCProgID value.
std::vector<DemoRegistryValue> demoRegistryValues(const std::string& machineFolder, const std::string& loginName,
                                                  bool dominoDirectory)
{
    std::vector<DemoRegistryValue> values = {
        // Server 5.0(0.1): major and minor as binary-coded decimal halves of "Version
        // Number", release (BCD) and build (binary) halves of "Build Number".
        number("Software\\Tavrel", "Version Number", 0x00050000),
        number("Software\\Tavrel", "Build Number", 0x00000001),
        text("SOFTWARE\\Tavrel\\Corvent\\1.0", "Root Path", machineFolder + "/Olvane/"),
        text("SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID",
             dominoDirectory ? "KXDsDomino.KxIDCDomino.1" : "KXDsExchange.KxIDCExchange.1"),
        text("SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", "ObjectName", ".\\" + loginName),
        text("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "OLVANE-DEMO"),
        text("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "Domain", "ZORVADEMO"),
        text("SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters", "DCName", "\\\\DC01"),
    };
    return values;
}

// Everything below these keys is lost on each write. The computer name, Tcpip and Netlogon keys
// are therefore not listed; single values in them are overwritten instead. Key names ignore case,
// so "Software\\Tavrel" also covers the values spelled with "SOFTWARE".
std::vector<std::string> demoOwnedRegistryKeys()
{
    return {"Software\\Tavrel", "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", kTimeZonesKey};
}

void writeDemoRegistry(const std::vector<DemoRegistryValue>& values)
{
    for (const std::string& key : demoOwnedRegistryKeys())
        deleteKeyTree(key);
    for (const DemoRegistryValue& value : values)
        writeValue(value);
    // The machine's own time zones, as the platform gives every machine; written now so
    // that the store holds them complete after the removal above.
    if (const LONG status = platform::seedTimeZoneKeys(); status != ERROR_SUCCESS)
        fail("write the time zones below", kTimeZonesKey, status);
}

// Tries the account of the effective user, then USER, then the bare user id such as "1000", so the
// result is never empty even where the id has no account entry.
std::string currentLoginName()
{
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name && *account->pw_name)
        return account->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return std::to_string(geteuid());
}

} // namespace tools
