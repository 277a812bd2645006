#pragma once
// The Windows time-zone keys of this machine, as Windows keeps them in its own registry:
//   HKLM\Software\Microsoft\Windows NT\CurrentVersion\Time Zones\<zone>  "Display", "Std"
//   HKLM\SYSTEM\CurrentControlSet\Control\TimeZoneInformation             "StandardName"
// The zones come from a table built into the library (data/WindowsTimeZones.tsv): key
// name, display text "(GMT-08:00) ...", standard-time name and the IANA zones that map to
// it. The machine's own zone is found from its IANA name ($TZ, /etc/timezone, the
// /etc/localtime link) and, failing that, from its standard offset.
//
// The registry functions call ensureTimeZoneKeys before they open a key below
// HKEY_LOCAL_MACHINE; when the path leads into one of the two keys, the keys are written
// into the machine folder's registry store (creating the store if need be): every zone
// value that is missing, and StandardName from the machine's zone (removed when the
// machine's zone has no Windows zone). This happens once per store and machine zone in a
// process, so a value written by hand afterwards stays until the store file or the
// machine's zone changes. A store that cannot be written is left as it is.

#include "platform/kernel/WinTypes.h"

#include <string>
#include <vector>

namespace platform {

struct WindowsTimeZone
{
    std::string keyName;                // the zone's sub-key name
    std::string display;                // its "Display" value, "(GMT+05:30) ..." or "(GMT) ..."
    std::string standardName;           // its "Std" value, the machine's StandardName in this zone
    std::vector<std::string> ianaNames; // the IANA zones that map to it
    int bias = 0;                       // standard offset in minutes, positive west of GMT
};

// The zones of the table, in the table's order (which is the order of the sub-keys).
const std::vector<WindowsTimeZone>& windowsTimeZones();

// The zone whose IANA list holds the name (exact spelling); null when none does.
const WindowsTimeZone* windowsTimeZoneForIana(const std::string& ianaName);

// The IANA name of a machine's zone from its three sources, in this order: the TZ
// variable's value (tz may be null; a leading ":" is dropped; a path into a zoneinfo
// folder gives the name below it), the first line of the file timezoneFile, the target of
// the link localtimeLink. A set, non-empty TZ decides alone: when it names no zone (a
// rule such as "EST5EDT4" or an unknown name) the result is empty. Empty when no source
// names a zone (a name of the table, or a file below /usr/share/zoneinfo).
std::string ianaZoneName(const char* tz, const std::string& timezoneFile, const std::string& localtimeLink);

// The Windows zone of this machine: the table's zone of ianaZoneName(getenv("TZ"),
// "/etc/timezone", "/etc/localtime"); otherwise, by the machine's current standard offset,
// the zone "UTC" for offset 0, else the first zone of the table with that offset; null
// when none has it.
const WindowsTimeZone* machineWindowsTimeZone();

// Writes the keys into the store of the current machine folder now, in one transaction:
// each zone's key with "Display" and "Std" where missing, and StandardName as described
// above. ERROR_SUCCESS, or the store's error (nothing written then).
LONG seedTimeZoneKeys();

// Called with the levels of a key path below HKEY_LOCAL_MACHINE before it is opened or
// created; seeds the keys when the path leads into one of them and this store has not
// been seeded for the machine's current zone in this process. Never fails.
void ensureTimeZoneKeys(const std::vector<std::string>& levels);

} // namespace platform
