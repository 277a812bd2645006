/*
 * Supplies the demo machine's fixed zone list and computes the 32-bit id of a zone from its key
 * name and display text. The list is built on the first call and shared by reference afterwards.
 */
#include "tools/DemoTimeZones.h"

#include <cstdlib>

namespace tools {

const std::vector<DemoTimeZone>& demoTimeZones()
{
    static const std::vector<DemoTimeZone> zones = {
        {"Pacific Standard Time", "(GMT-08:00) Pacific Time (US & Canada); Tijuana"},
        {"Mountain Standard Time", "(GMT-07:00) Mountain Time (US & Canada)"},
        {"Central Standard Time", "(GMT-06:00) Central Time (US & Canada)"},
        {"Eastern Standard Time", "(GMT-05:00) Eastern Time (US & Canada)"},
        {"Newfoundland Standard Time", "(GMT-03:30) Newfoundland"},
        {"GMT Standard Time", "(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London"},
        {"W. Europe Standard Time", "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"},
        {"India Standard Time", "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi"},
        {"Nepal Standard Time", "(GMT+05:45) Kathmandu"},
        {"Tokyo Standard Time", "(GMT+09:00) Osaka, Sapporo, Tokyo"},
        {"AUS Eastern Standard Time", "(GMT+10:00) Canberra, Melbourne, Sydney"},
    };
    return zones;
}

const char* demoLocalStandardName()
{
    // Has to match a key name in the list above exactly.
    return "Eastern Standard Time";
}

int32_t teskHash(const std::string& keyName, const std::string& display)
{
    // "(GMT-08:00)": the sign and hours stand at 4..6, the minutes at 8..9.
    int bias = 0;
    // "(GMT) Greenwich Mean Time" has ")" at position 4, so its bias stays 0.
    if (display.size() >= 10 && (display[4] == '+' || display[4] == '-')) {
        const int hours = std::atoi(display.substr(4, 3).c_str());
        const int minutes = std::atoi(display.substr(8, 2).c_str());
        bias = hours * -60;
        // The minutes go the same way as the hours: "-03:30" gives 180 + 30 = 210, "+05:45" gives
        // -300 - 45 = -345.
        bias = bias < 0 ? bias - minutes : bias + minutes;
    }
    int sum = 0;
    for (unsigned char c : keyName)
        sum += c;
    // The 16-bit casts keep a negative bias in its own half: -345 becomes 0xFEA7. "GMT Standard
    // Time" has bias 0 and sum 1512, so its id is 1512.
    const uint32_t packed = (static_cast<uint32_t>(static_cast<uint16_t>(bias)) << 16) | static_cast<uint16_t>(sum);
    return static_cast<int32_t>(packed);
}

} // namespace tools
