/*
 * Keeps the registry's time zone keys in step with the machine. A table is parsed once into zone
 * records, and an index from IANA names points into them. The machine's zone is found by name from
 * TZ, the timezone file or the localtime link, and by standard offset when no name matches.
 * Seeding writes the display and standard names of every table zone plus the machine's current
 * zone name. The guard at the end runs it on access to those keys, and again only when the store
 * file or the machine's zone has changed.
 */
#include "platform/registry/TimeZoneKeys.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unordered_map>

namespace platform {

// The text of data/WindowsTimeZones.tsv, generated into the build at configure time.
const char* windowsTimeZonesTable();

namespace {

const std::vector<std::string> kTimeZonesPath = {"Software", "Microsoft", "Windows NT", "CurrentVersion", "Time Zones"};
const std::vector<std::string> kTimeZoneInformationPath = {"SYSTEM", "CurrentControlSet", "Control",
                                                           "TimeZoneInformation"};
constexpr const char* kZoneInfoFolder = "/usr/share/zoneinfo";
// Bounds the link walk in zoneOfPath, so links that point at each other end with no name instead
// of looping.
constexpr int kMaxLinkHops = 8;

// The bias of a display text "(GMT-08:00) ...": minutes, positive west of GMT; 0 for "(GMT) ...".
int biasOfDisplay(const std::string& display)
{
    // The fixed offsets below need at least ten characters: sign at 4, hours at 5 and 6, minutes
    // at 8 and 9. "(GMT) ..." has no sign at 4 and so yields 0.
    if (display.size() < 10 || (display[4] != '+' && display[4] != '-'))
        return 0;
    const int hours = std::atoi(display.substr(5, 2).c_str());
    const int minutes = std::atoi(display.substr(8, 2).c_str());
    const int east = hours * 60 + minutes;
    // "(GMT+05:30)" gives east = 5 * 60 + 30 = 330 and returns -330; "(GMT-08:00)" returns 480.
    return display[4] == '+' ? -east : east;
}

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty text gives one empty part.
// parseTable relies on this for column positions, namesZone for spotting doubled or trailing
// slashes.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Tab-separated columns: key name, display, standard name and, optionally, IANA names parted by
// spaces. Blank lines, "#" lines and rows without a key name or a third column are skipped.
std::vector<WindowsTimeZone> parseTable(const std::string& table)
{
    std::vector<WindowsTimeZone> zones;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = splitOn(line, '\t');
        if (fields.size() < 3 || fields[0].empty())
            continue;
        WindowsTimeZone zone;
        zone.keyName = fields[0];
        zone.display = fields[1];
        zone.standardName = fields[2];
        if (fields.size() > 3) {
            for (const std::string& name : splitOn(fields[3], ' '))
                if (!name.empty())
                    zone.ianaNames.push_back(name);
        }
        zone.bias = biasOfDisplay(zone.display);
        zones.push_back(std::move(zone));
    }
    return zones;
}

// The map holds pointers into the static vector of windowsTimeZones(), which is never changed
// after it is built. emplace keeps the first entry, so a name listed under two zones belongs to
// the earlier row.
const std::unordered_map<std::string, const WindowsTimeZone*>& ianaIndex()
{
    static const auto index = [] {
        std::unordered_map<std::string, const WindowsTimeZone*> map;
        for (const WindowsTimeZone& zone : windowsTimeZones())
            for (const std::string& name : zone.ianaNames)
                map.emplace(name, &zone);
        return map;
    }();
    return index;
}

// A relative zone name without empty or ".." levels, in the table or below the zoneinfo folder.
bool namesZone(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    for (const std::string& level : splitOn(name, '/'))
        if (level.empty() || level == "." || level == "..")
            return false;
    // The table is asked first, so its names are accepted even where the zoneinfo folder is not
    // installed.
    if (windowsTimeZoneForIana(name) != nullptr)
        return true;
    struct stat st = {};
    return stat((std::string(kZoneInfoFolder) + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The zone name a path stands for: the part below its "zoneinfo/" folder (without the
// "posix/" or "right/" variants), following links until one is found. Empty when none.
std::string zoneOfPath(std::string path)
{
    namespace fs = std::filesystem;
    for (int hop = 0; hop <= kMaxLinkHops && !path.empty(); ++hop) {
        // The last match counts, and 9 is the length of "zoneinfo/".
        const size_t at = path.rfind("zoneinfo/");
        if (at != std::string::npos) {
            std::string name = path.substr(at + 9);
            for (const char* variant : {"posix/", "right/"})
                if (name.rfind(variant, 0) == 0)
                    name = name.substr(std::string(variant).size());
            return name;
        }
        std::error_code ec;
        // Reading fails for anything that is not a link, which ends the walk without a name.
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            return {};
        // A relative target is resolved against the link's own folder: /etc/localtime pointing to
        // ../usr/share/zoneinfo/Europe/Berlin becomes /usr/share/zoneinfo/Europe/Berlin, and the
        // next round returns "Europe/Berlin".
        path = (target.is_absolute() ? target : fs::path(path).parent_path() / target).lexically_normal().string();
    }
    return {};
}

// The first line with blanks trimmed from both ends; empty when the file cannot be read.
std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
    return line;
}

// The machine's current standard offset in minutes, positive west of GMT.
int machineStandardBias()
{
    // tzset fills the global timezone with seconds west of UTC, leaving daylight time out: -3600
    // becomes -60 minutes.
    tzset();
    return static_cast<int>(timezone / 60);
}

// True for the prefix key itself and everything under it, but not for its parents, since a shorter
// path fails at once.
bool startsWithLevels(const std::vector<std::string>& levels, const std::vector<std::string>& prefix)
{
    if (levels.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (foldRegistryName(levels[i]) != foldRegistryName(prefix[i]))
            return false;
    return true;
}

RegValue textValue(const std::string& text)
{
    return RegValue{REG_SZ, text};
}

std::vector<std::string> below(const std::vector<std::string>& path, const std::string& level)
{
    std::vector<std::string> result = path;
    result.push_back(level);
    return result;
}

} // namespace

const std::vector<WindowsTimeZone>& windowsTimeZones()
{
    static const std::vector<WindowsTimeZone> zones = parseTable(windowsTimeZonesTable());
    return zones;
}

const WindowsTimeZone* windowsTimeZoneForIana(const std::string& ianaName)
{
    const auto& index = ianaIndex();
    const auto it = index.find(ianaName);
    return it == index.end() ? nullptr : it->second;
}

// A non-empty TZ decides alone: if it names no zone the result is empty, and the two files are not
// consulted. A leading ':' is dropped, and an absolute path is reduced to its zone name.
std::string ianaZoneName(const char* tz, const std::string& timezoneFile, const std::string& localtimeLink)
{
    if (tz != nullptr && *tz != '\0') {
        std::string name = tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
        if (!name.empty() && name[0] == '/')
            name = zoneOfPath(name);
        return namesZone(name) ? name : std::string();
    }
    std::string configured = firstLineOf(timezoneFile);
    if (namesZone(configured))
        return configured;
    const std::string linked = zoneOfPath(localtimeLink);
    return namesZone(linked) ? linked : std::string();
}

const WindowsTimeZone* machineWindowsTimeZone()
{
    if (const WindowsTimeZone* zone =
            windowsTimeZoneForIana(ianaZoneName(std::getenv("TZ"), "/etc/timezone", "/etc/localtime")))
        return zone;
    const int bias = machineStandardBias();
    const auto& zones = windowsTimeZones();
    const auto match = std::find_if(zones.begin(), zones.end(), [bias](const WindowsTimeZone& zone) {
        // Zero is matched by key name, because several zones can share that bias and biasOfDisplay
        // also returns 0 for texts it cannot read. Otherwise the first row with the bias wins.
        return bias == 0 ? zone.keyName == "UTC" : zone.bias == bias;
    });
    return match == zones.end() ? nullptr : &*match;
}

LONG seedTimeZoneKeys()
{
    std::vector<SeedValue> values;
    for (const WindowsTimeZone& zone : windowsTimeZones()) {
        const std::vector<std::string> key = below(kTimeZonesPath, zone.keyName);
        values.push_back({key, "Display", textValue(zone.display), SeedMode::IfMissing});
        values.push_back({key, "Std", textValue(zone.standardName), SeedMode::IfMissing});
    }
    const WindowsTimeZone* local = machineWindowsTimeZone();
    // Unlike the table values, this one follows the machine: it is replaced on each seeding, or
    // removed when no zone was found.
    values.push_back({kTimeZoneInformationPath, "StandardName", textValue(local ? local->standardName : std::string()),
                      local ? SeedMode::Replace : SeedMode::Remove});
    return RegistryStore::instance().seedValues(kHiveLocalMachine, values);
}

void ensureTimeZoneKeys(const std::vector<std::string>& levels)
{
    if (!startsWithLevels(levels, kTimeZonesPath) && !startsWithLevels(levels, kTimeZoneInformationPath))
        return;

    // What the last seeding was done for. Device and inode reveal a store file replaced under the
    // same path; both stay 0 when stat fails.
    struct Seeded
    {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        const WindowsTimeZone* zone = nullptr;
        bool operator==(const Seeded&) const = default;
    };
    static std::mutex mutex;
    static Seeded last;
    const auto current = [] {
        Seeded state;
        state.path = RegistryStore::currentPath();
        struct stat st = {};
        if (stat(state.path.c_str(), &st) == 0) {
            state.device = st.st_dev;
            state.inode = st.st_ino;
        }
        state.zone = machineWindowsTimeZone();
        return state;
    };

    // Held through the seeding, so concurrent callers wait until the keys are written. The mutex
    // is not recursive, so nothing called below may re-enter this function.
    std::lock_guard lock(mutex);
    if (current() == last)
        return;
    seedTimeZoneKeys(); // a store that cannot be written keeps what it has
    // Taken afresh, because seeding may create the file and give it a new inode; the state from
    // before would then force another seeding on the next call.
    last = current();
}

} // namespace platform
