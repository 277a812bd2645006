#pragma once
// The time zones of the demo machine: the Windows zone keys it carries in its registry
// and the 32-bit zone id (TESKHash) by which the server identifies each of them, so the
// subscribers' time-zone ids in the server database name zones the machine knows.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct DemoTimeZone
{
    std::string keyName; // the zone's registry key name, also its standard-time name
    std::string display; // "(GMT-08:00) ..." as the key's "Display" value
};

// The zones of the demo machine, in the order they are written.
const std::vector<DemoTimeZone>& demoTimeZones();
// The standard-time name of the demo machine's own zone (one of the key names).
const char* demoLocalStandardName();

// The server's zone id: the bias in minutes (positive west of GMT) read from the
// "(GMT+hh:mm)" head of the display text in the upper 16 bits, the sum of the key
// name's character codes in the lower 16 bits, as a signed 32-bit number.
int32_t teskHash(const std::string& keyName, const std::string& display);

} // namespace tools
