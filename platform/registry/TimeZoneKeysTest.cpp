/*
 * Checks the zone table, the search for the machine's zone and the seeding of the two registry
 * keys, the last through the registry functions themselves. Opening a key is what sets off
 * seeding, so even the reading helpers below can write to the store. The registry tests therefore
 * work in a TempMachineFolder of their own, and where StandardName matters they fix TZ with
 * ScopedTz before the first open, because the zone in force at that moment decides the value.
 */
#include "platform/registry/TimeZoneKeys.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Both paths are relative to HKEY_LOCAL_MACHINE, which the helpers supply. A zone's own key is
// kTimeZones, a backslash and the key name.
constexpr const char* kTimeZones = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
constexpr const char* kInformation = "SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";

// Sets TZ for the life of the object and puts the old value back afterwards.
class ScopedTz
{
public:
    // A null value removes TZ for the life of the object.
    explicit ScopedTz(const char* value)
    {
        // The old text is copied before set runs, because the pointer from getenv need not stay
        // valid after setenv.
        if (const char* old = std::getenv("TZ"))
            m_previous = old;
        set(value);
    }
    // A variable that was unset before is unset again, not left as an empty string.
    ~ScopedTz() { set(m_previous ? m_previous->c_str() : nullptr); }
    // A copy would put the old value back a second time, at the wrong moment.
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

    // Static, so a test can change the zone again while a ScopedTz is alive; the saved value is
    // untouched and the destructor still restores it.
    static void set(const char* value)
    {
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it last read from TZ, so it has to be told to read the
        // variable again.
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to "".
    std::optional<std::string> m_previous;
};

// A text value through the narrow functions; nullopt when the key or value is missing.
std::optional<std::string> readText(const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char buffer[1024];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    // Going in, size is the buffer's capacity; coming out, it is the number of bytes stored. A
    // value that does not fit fails the call and is reported as nullopt.
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // The stored size counts the terminating zero: "kept" comes back as 5 bytes, of which 4 go
    // into the string.
    return std::string(buffer, size - 1);
}

// A failed ASSERT leaves only this helper; the calling test records the failure but runs on.
void writeText(const std::string& path, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Names in enumeration order. The result is empty both for a key without sub-keys and for one that
// cannot be opened.
std::vector<std::string> subKeys(const std::string& path)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[260];
        // Set anew in each pass, since the call replaces the capacity with the length of the name
        // it returned.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Binary mode keeps the bytes exact for comparison; a file that cannot be opened reads as empty.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WindowsTimeZoneTable, EveryZoneIsWellFormedAndEveryIanaNameHasOneZone)
{
    const auto& zones = windowsTimeZones();
    ASSERT_GE(zones.size(), 100u);
    // The second form has no groups, so for "(GMT) ..." group 1 stays unmatched and the offset
    // below is 0.
    const std::regex display(R"(\(GMT([+-])(\d\d):(\d\d)\) .+|\(GMT\) .+)");
    std::set<std::string> keys;
    std::set<std::string> iana;
    for (const WindowsTimeZone& zone : zones) {
        SCOPED_TRACE(zone.keyName);
        EXPECT_TRUE(keys.insert(zone.keyName).second) << "key name twice";
        EXPECT_FALSE(zone.standardName.empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(zone.display, m, display)) << zone.display;
        // The size of the offset without its sign, which the next check applies the other way
        // round, as bias counts west as positive: "(GMT+05:30)" gives 330 and a bias of -330,
        // "(GMT-08:00)" gives 480 and a bias of 480.
        const int east = m[1].matched ? std::stoi(m[2]) * 60 + std::stoi(m[3]) : 0;
        EXPECT_EQ(zone.bias, m[1] == "+" ? -east : east);
        // With a name in two zones, the lookup by IANA name would depend on the table's order.
        for (const std::string& name : zone.ianaNames)
            EXPECT_TRUE(iana.insert(name).second) << name << " in two zones";
    }
    ASSERT_TRUE(keys.count("UTC"));
    EXPECT_EQ(zones[0].keyName, "Dateline Standard Time");
}

// Null and "" differ in the input fields: a null leaves the source out, while "" is a source with
// no text. An expected "" means that no zone is found.
struct IanaCase
{
    const char* label;
    const char* tz;            // null: unset
    const char* timezoneFile;  // content of /etc/timezone; null: no such file
    const char* localtimeLink; // target of /etc/localtime; null: no such link
    const char* expected;
};

// Where a case gives several sources they name different zones or none, so the result shows which
// source decided.
const IanaCase kIanaCases[] = {
    {"TZ names a zone", "America/Los_Angeles", "Asia/Tokyo\n", "/usr/share/zoneinfo/Europe/Paris",
     "America/Los_Angeles"},
    {"TZ with its colon", ":America/Los_Angeles", nullptr, nullptr, "America/Los_Angeles"},
    {"TZ as a zoneinfo path", ":/usr/share/zoneinfo/Europe/Berlin", nullptr, nullptr, "Europe/Berlin"},
    {"TZ as a rule decides alone", "EST5EDT4,M3.2.0,M11.1.0", "Asia/Tokyo\n", nullptr, ""},
    {"TZ with an unknown name", "Mars/Olympus_Mons", "Asia/Tokyo\n", nullptr, ""},
    {"TZ climbing out", "../../etc/passwd", nullptr, nullptr, ""},
    {"no TZ: the timezone file", nullptr, "  Asia/Kolkata  \nignored\n", "/usr/share/zoneinfo/Europe/Paris",
     "Asia/Kolkata"},
    {"empty TZ counts as none", "", "Asia/Kolkata\n", nullptr, "Asia/Kolkata"},
    {"no file: the link", nullptr, nullptr, "/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
    {"a relative posix link", nullptr, nullptr, "../usr/share/zoneinfo/posix/Europe/Paris", "Europe/Paris"},
    {"a file naming no zone", nullptr, "Not a zone\n", "/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
    {"nothing at all", nullptr, nullptr, nullptr, ""},
};

TEST(WindowsTimeZoneTable, MachineZoneNameComesFromTzThenTheFileThenTheLink)
{
    TempMachineFolder folder; // a scratch place for the two files
    for (const IanaCase& c : kIanaCases) {
        SCOPED_TRACE(c.label);
        const std::string file = folder.file("timezone");
        const std::string link = folder.file("localtime");
        // The cases share the two paths, so what the previous case left must go first; removing a
        // missing file is no error.
        fs::remove(file);
        fs::remove(link);
        if (c.timezoneFile)
            std::ofstream(file) << c.timezoneFile;
        // Creating a link does not look at its target, so the zone file need not exist on the test
        // machine.
        if (c.localtimeLink)
            fs::create_symlink(c.localtimeLink, link);
        EXPECT_EQ(ianaZoneName(c.tz, file, link), c.expected);
    }
}

struct MachineCase
{
    const char* tz;
    const char* expected; // null: no Windows zone
};

TEST(WindowsTimeZoneTable, MachineZoneByNameElseByStandardOffset)
{
    // The sign in a TZ rule counts west as positive, just as bias does: MST7 is a bias of 420,
    // <+0545>-5:45 is -345 and XXX-13:15 is -795.
    const MachineCase cases[] = {
        {"America/Los_Angeles", "Pacific Standard Time"},
        {":Asia/Kolkata", "India Standard Time"},
        {"Europe/London", "GMT Standard Time"},
        {"Asia/Kathmandu", "Nepal Standard Time"},
        {"America/St_Johns", "Newfoundland Standard Time"},
        {"Etc/UTC", "UTC"},
        // Not in the table: by the offset the zone gives the machine.
        {"Antarctica/Troll", "UTC"},             // +00 in standard time
        {"<+0545>-5:45", "Nepal Standard Time"}, // a rule 5:45 east
        {"MST7", "US Mountain Standard Time"},   // the first zone 7 hours west
        {"XXX-13:15", nullptr},                  // no zone has that offset
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTz tz(c.tz);
        const WindowsTimeZone* zone = machineWindowsTimeZone();
        if (c.expected == nullptr) {
            EXPECT_EQ(zone, nullptr);
        } else {
            ASSERT_NE(zone, nullptr);
            EXPECT_EQ(zone->keyName, c.expected);
        }
    }
}

TEST(TimeZoneKeys, ReadingTheKeysWritesThemIntoTheStore)
{
    TempMachineFolder machine;
    ScopedTz tz("America/Los_Angeles");

    // The first open in the new folder, and the one that seeds the store.
    const std::vector<std::string> names = subKeys(kTimeZones);
    ASSERT_EQ(names.size(), windowsTimeZones().size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], windowsTimeZones()[i].keyName);
    const std::string india = std::string(kTimeZones) + "\\India Standard Time";
    EXPECT_EQ(readText(india, "Display"), "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi");
    EXPECT_EQ(readText(india, "Std"), "India Standard Time");
    EXPECT_EQ(readText(kInformation, "StandardName"), "Pacific Standard Time");

    struct stat st = {};
    ASSERT_EQ(stat(machine.file("registry.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TimeZoneKeys, SeedingWritesOnlyWhatIsMissingAndFollowsTheMachinesZone)
{
    TempMachineFolder machine;
    ScopedTz tz("Asia/Tokyo");
    const std::string pacific = std::string(kTimeZones) + "\\Pacific Standard Time";
    // This read seeds the store for Tokyo, so the edits that follow are made to a store already
    // marked as done for this zone.
    ASSERT_EQ(readText(kInformation, "StandardName"), "Tokyo Standard Time");

    // A changed display stays, a deleted zone comes back, StandardName follows the machine.
    writeText(pacific, "Display", "(GMT-08:00) Changed by hand");
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kTimeZones) + "\\Tokyo Standard Time").c_str()),
              ERROR_SUCCESS);
    writeText(kInformation, "StandardName", "Somewhere Else");
    EXPECT_EQ(readText(kInformation, "StandardName"), "Somewhere Else") << "a hand-written name stays for now";
    // A direct call seeds again even though the store and zone are unchanged, which the opens
    // above did not do.
    ASSERT_EQ(seedTimeZoneKeys(), ERROR_SUCCESS);
    EXPECT_EQ(readText(pacific, "Display"), "(GMT-08:00) Changed by hand");
    EXPECT_EQ(readText(std::string(kTimeZones) + "\\Tokyo Standard Time", "Display"),
              "(GMT+09:00) Osaka, Sapporo, Tokyo");
    EXPECT_EQ(readText(kInformation, "StandardName"), "Tokyo Standard Time");
    EXPECT_EQ(subKeys(kTimeZones).size(), windowsTimeZones().size());

    // The machine moves: the next open follows it; a zone without Windows zone removes the name.
    ScopedTz::set("Europe/Berlin");
    EXPECT_EQ(readText(kInformation, "StandardName"), "W. Europe Standard Time");
    ScopedTz::set("XXX-13:15");
    EXPECT_EQ(readText(kInformation, "StandardName"), std::nullopt);
    HKEY key = nullptr;
    // Only the value is removed; the key itself still opens.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInformation, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(TimeZoneKeys, AStoreThatCannotBeWrittenIsLeftAsItIs)
{
    TempMachineFolder machine;
    ScopedTz tz("America/Los_Angeles");
    // Creates the store through a path that leads into neither time-zone key, so it exists
    // unseeded when it becomes read-only.
    writeText("Software\\Velkar", "Name", "kept");
    const std::string store = machine.file("registry.db");
    ASSERT_EQ(chmod(store.c_str(), 0400), 0);
    const std::string before = readFile(store);

    EXPECT_TRUE(subKeys(kTimeZones).empty());
    EXPECT_EQ(readText(kInformation, "StandardName"), std::nullopt);
    EXPECT_EQ(readText("Software\\Velkar", "Name"), "kept");
    EXPECT_EQ(readFile(store), before);
    chmod(store.c_str(), 0600);
}

TEST(TimeZoneKeys, OtherKeysLeaveAMissingStoreMissing)
{
    TempMachineFolder machine;
    HKEY key = nullptr;
    // The path stops one level above TimeZoneInformation, so it must not count as leading into
    // that key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    struct stat st = {};
    EXPECT_NE(stat(machine.file("registry.db").c_str(), &st), 0);
}

} // namespace
} // namespace platform
