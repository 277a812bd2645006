/*
 * Builds the demo machine's registry values as a plain list and writes that list into the
 * registry, and also reads the stored server version back. A version text is parsed into four
 * parts, which demoRegistryValues packs into two numbers and which also decide the layout of the
 * telephony integrations. writeDemoRegistry removes the owned key trees before it writes anything,
 * then adds the time zones, whose key is among those removed. Building the list touches no
 * registry; failures while deleting or writing end in one exception that names the key and status.
 */
#include "demo/DemoRegistry.h"

#include "platform/registry/Registry.h"
#include "platform/registry/TimeZoneKeys.h"
#include "platform/text/Cp1252.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>

namespace demo {

namespace {

const char* const kTimeZonesKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

DemoRegistryValue text(std::string key, std::string name, std::string value)
{
    return {std::move(key), std::move(name), REG_SZ, std::move(value), 0};
}

DemoRegistryValue number(std::string key, std::string name, DWORD value)
{
    return {std::move(key), std::move(name), REG_DWORD, {}, value};
}

// Gives messages such as "registry: cannot delete HKLM\Software\Tavrel (status 5)". Callers close
// their open key first, since this never returns.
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
    // Asks for index 0 each time, because deleting a sub-key moves the next one to the front; a
    // rising index would skip every second key. The loop ends when the enumeration returns no
    // further name.
    for (;;) {
        char name[256];
        // Set afresh on each pass, since the call overwrites it with the length of the name it
        // found.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A sub-key that survives its own deletion would come back for ever.
        if (previous == name) {
            RegCloseKey(key);
            fail("delete", path + "\\" + name, ERROR_ACCESS_DENIED);
        }
        previous = name;
        deleteKeyTree(path + "\\" + name);
    }
    RegCloseKey(key);
    // Comes last because RegDeleteKeyA refuses a key that still has sub-keys. A key that has
    // meanwhile gone counts as deleted.
    const LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("delete", path, status);
}

// Creates the key with any missing levels above it, or opens the existing one, and sets a single
// value. A type other than REG_DWORD is written as REG_SZ.
void writeValue(const DemoRegistryValue& value)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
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
        // The size is in bytes and includes the closing zero: "ZORVADEMO" has 9 characters and
        // takes 20 bytes.
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    }
    // Closed before the status is looked at, so that a failed write does not leave the key open
    // when fail throws.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        fail("set \"" + value.name + "\" of", value.key, status);
}

const char* const kVersionKey = "Software\\Tavrel";
const std::string kIntegrationsKey = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations";

constexpr int kMaxBcdPart = 9999;
constexpr int kMaxBuild = 32767;

// Puts each decimal digit into four bits, lowest digit first, so 27 becomes 0x0027. There is room
// for four digits, which is why parts above 9999 are refused when a version is parsed.
DWORD toBcd(int n)
{
    DWORD bcd = 0;
    for (int shift = 0; shift < 16; shift += 4, n /= 10)
        bcd |= static_cast<DWORD>(n % 10) << shift;
    return bcd;
}

// The reverse of toBcd, highest digit first: 0x0027 gives 2, then 2 * 10 + 7 = 27.
int fromBcd(DWORD bcd)
{
    int n = 0;
    for (int shift = 12; shift >= 0; shift -= 4)
        n = n * 10 + static_cast<int>((bcd >> shift) & 0xF);
    return n;
}

bool atLeast(const DemoServerVersion& v, const DemoServerVersion& floor)
{
    return std::tie(v.major, v.minor, v.release, v.build) >=
           std::tie(floor.major, floor.minor, floor.release, floor.build);
}

// The telephony integrations (phone-system switches) in the layout of the version.
// Contact rules and devices of the demo name switches 0 and 1.
std::vector<DemoRegistryValue> integrationValues(const DemoServerVersion& version)
{
    const std::string first = kIntegrationsKey + "\\integration1";
    const std::string second = kIntegrationsKey + "\\integration2";
    if (!atLeast(version, DemoServerVersion{4, 2, 0, 27})) {
        // Older servers know two integrations, by these key names, numbered by them.
        return {
            text(first, "DisplayName", "PBX Integration - Main Site"),
            text(second, "DisplayName", "SIP Trunk Integration"),
        };
    }
    // Newer servers number each integration themselves and may call its key anything; a
    // standby switch added by hand has a display name longer than the server's tools
    // allow, which reads as no name at all.
    const std::string standby = kIntegrationsKey + "\\Standby Switch";
    std::string longName = "Standby switch for the main site, used only while the main PBX is down";
    // Each pass adds 16 characters, so the name ends up between 1100 and 1115 characters long.
    while (longName.size() < 1100)
        longName += "; standby switch";
    return {
        text(first, "DisplayName", "PBX Integration - Main Site"),
        number(first, "IntegrationID", 0),
        text(second, "DisplayName", "SIP Trunk Integration"),
        number(second, "IntegrationID", 1),
        text(standby, "DisplayName", longName),
        number(standby, "IntegrationID", 2),
    };
}

} // namespace

std::optional<DemoServerVersion> parseDemoServerVersion(const std::string& text)
{
    std::array<int, 4> parts = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.')
                return std::nullopt;
            ++at;
        }
        // Digits only: no sign, no blanks.
        if (at == end || *at < '0' || *at > '9')
            return std::nullopt;
        // Also fails for a number too large for an int, so the range checks below see real values
        // only.
        const auto [rest, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc())
            return std::nullopt;
        at = rest;
    }
    const DemoServerVersion version{parts[0], parts[1], parts[2], parts[3]};
    // The limits are what the registry layout can hold: four decimal digits for the first three
    // parts, and 15 bits for the build.
    if (at != end || version.major > kMaxBcdPart || version.minor > kMaxBcdPart || version.release > kMaxBcdPart ||
        version.build > kMaxBuild)
        return std::nullopt;
    return version;
}

std::optional<DemoServerVersion> storedDemoServerVersion()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD versionNumber = 0;
    DWORD buildNumber = 0;
    DWORD size = sizeof versionNumber;
    LONG status =
        RegQueryValueExA(key, "Version Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&versionNumber), &size);
    // The first query has overwritten size, so it is set again for the second.
    size = sizeof buildNumber;
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExA(key, "Build Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&buildNumber), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return DemoServerVersion{fromBcd(versionNumber >> 16), fromBcd(versionNumber & 0xFFFF), fromBcd(buildNumber >> 16),
                             static_cast<int>(buildNumber & 0xFFFF)};
}

std::vector<DemoRegistryValue> demoRegistryValues(const std::string& machineFolder, const std::string& loginName,
                                                  const DemoServerVersion& version, bool dominoDirectory)
{
    std::vector<DemoRegistryValue> values = {
        // The server's version: major and minor as binary-coded decimal halves of
        // "Version Number", release (BCD) and build (binary) halves of "Build Number".
        number(kVersionKey, "Version Number", toBcd(version.major) << 16 | toBcd(version.minor)),
        number(kVersionKey, "Build Number", toBcd(version.release) << 16 | static_cast<DWORD>(version.build)),
        text("SOFTWARE\\Tavrel\\Corvent\\1.0", "Root Path", machineFolder + "/Olvane/"),
        text("SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID",
             dominoDirectory ? "KXDsDomino.KxIDCDomino.1" : "KXDsExchange.KxIDCExchange.1"),
        text("SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", "ObjectName", ".\\" + loginName),
        text("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "OLVANE-DEMO"),
        text("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "Domain", "ZORVADEMO"),
        text("SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters", "DCName", "\\\\DC01"),
    };
    for (DemoRegistryValue& value : integrationValues(version))
        values.push_back(std::move(value));
    return values;
}

// The first key covers the version and the integrations. The keys of the computer name, domain and
// domain controller are left out: those values are overwritten in place and their neighbours stay.
std::vector<std::string> demoOwnedRegistryKeys()
{
    return {"Software\\Tavrel", "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", kTimeZonesKey};
}

// The removal must come first, or it would take the new values with it. An exception part way
// leaves the registry incomplete; running it again starts over from the removal.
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

// Tries the account database, then the USER variable, then falls back to the numeric user id, so
// the result is never empty. The name is copied into the string at once, as getpwuid may reuse its
// storage on a later call.
std::string currentLoginName()
{
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name && *account->pw_name)
        return account->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return std::to_string(geteuid());
}

} // namespace demo
