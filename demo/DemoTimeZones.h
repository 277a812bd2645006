#pragma once
// The time zones the demo's subscribers live in: a handful of the Windows zones that the
// platform gives every machine (platform/registry/TimeZoneKeys.h), so the subscribers'
// time-zone ids in the server database name zones of the machine's registry. The zones
// themselves are not written by the demo; the platform supplies them.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct DemoTimeZone
{
    std::string keyName; // the zone's registry key name
    std::string display; // its "Display" value, "(GMT-08:00) ..."
};

// The subscribers' zones, taken from the platform's table in a fixed order. Throws
// std::logic_error when the table lacks one of them.
const std::vector<DemoTimeZone>& demoTimeZones();

// The server's zone id: the bias in minutes (positive west of GMT) read from the
// "(GMT+hh:mm)" head of the display text in the upper 16 bits, the sum of the key
// name's character codes in the lower 16 bits, as a signed 32-bit number.
int32_t teskHash(const std::string& keyName, const std::string& display);

} // namespace demo
