/*
 * Picks a fixed set of zones from the platform's table and computes a numeric id from a zone's key
 * name and display text.
 */
#include "demo/DemoTimeZones.h"

#include "platform/registry/TimeZoneKeys.h"

#include <cstdlib>
#include <stdexcept>

namespace demo {

const std::vector<DemoTimeZone>& demoTimeZones()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // If the build throws, the next call tries again.
    static const std::vector<DemoTimeZone> zones = [] {
        const char* const kKeyNames[] = {
            "Pacific Standard Time",   "Mountain Standard Time",     "Central Standard Time",
            "Eastern Standard Time",   "Newfoundland Standard Time", "GMT Standard Time",
            "W. Europe Standard Time", "India Standard Time",        "Nepal Standard Time",
            "Tokyo Standard Time",     "AUS Eastern Standard Time",
        };
        std::vector<DemoTimeZone> result;
        for (const char* keyName : kKeyNames) {
            const platform::WindowsTimeZone* found = nullptr;
            for (const platform::WindowsTimeZone& zone : platform::windowsTimeZones())
                if (zone.keyName == keyName)
                    found = &zone;
            if (found == nullptr)
                throw std::logic_error(std::string("the platform has no time zone ") + keyName);
            result.push_back({found->keyName, found->display});
        }
        return result;
    }();
    return zones;
}

int32_t teskHash(const std::string& keyName, const std::string& display)
{
    // "(GMT-08:00)": the sign and hours stand at 4..6, the minutes at 8..9.
    int bias = 0;
    // Ten characters are needed for the minutes at 8..9. A head without a sign leaves the bias at
    // 0.
    if (display.size() >= 10 && (display[4] == '+' || display[4] == '-')) {
        const int hours = std::atoi(display.substr(4, 3).c_str());
        const int minutes = std::atoi(display.substr(8, 2).c_str());
        bias = hours * -60;
        // Minutes move the bias further from zero: "+05:30" gives -300, then -330.
        bias = bias < 0 ? bias - minutes : bias + minutes;
    }
    int sum = 0;
    for (unsigned char c : keyName)
        sum += c;
    // Narrowing to 16 bits first keeps a negative bias within its half: -330 becomes 0xFEB6.
    const uint32_t packed = (static_cast<uint32_t>(static_cast<uint16_t>(bias)) << 16) | static_cast<uint16_t>(sum);
    return static_cast<int32_t>(packed);
}

} // namespace demo
