/*
 * Checks the zone hash, the offset taken back out of it, and the table built from the registry's
 * zones. The hash tests compare pure functions with worked values. The table tests copy an empty
 * database, point strBackupConnectString at it, run BuildTimeZoneTable and read the rows back. The
 * run depends on process-wide state (TZ, the connect string and lLocalTimeZoneHash), which must be
 * set up before the call.
 */
#include "export/services/TimeZones.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Ado.h"
#include "platform/registry/Registry.h"
#include "platform/registry/TimeZoneKeys.h"
#include "platform/testing/TempMachineFolder.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct HashCase
{
    const char* label;
    const char* keyName;
    const char* display;
    // The bias times 65,536 plus the character sum, signed: 480 * 65,536 + 1967 = 31,459,247 for
    // Pacific, and -330 * 65,536 + 1765 = -21,625,115 for India.
    int32_t hash;
    // Minutes, positive west of GMT; it must equal the upper half of the hash.
    int16_t offset;
};

// Character sums: "Pacific Standard Time" 1967, "India Standard Time" 1765, "GMT Standard
// Time" 1512, "Newfoundland Standard Time" 2533, "Nepal Standard Time" 1776, "UTC" 236.
const HashCase kHashes[] = {
    {"west of GMT", "Pacific Standard Time", "(GMT-08:00) Pacific Time (US & Canada)", 31459247, 480},
    {"east with a half hour", "India Standard Time", "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi", -21625115,
     -330},
    {"no offset", "GMT Standard Time", "(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", 1512, 0},
    {"west with a half hour", "Newfoundland Standard Time", "(GMT-03:30) Newfoundland", (210 << 16) | 2533, 210},
    {"east with 45 minutes", "Nepal Standard Time", "(GMT+05:45) Kathmandu", static_cast<int32_t>(0xFEA70000u | 1776),
     -345},
    {"UTC without digits", "UTC", "(UTC) Coordinated Universal Time", 236, 0},
    {"UTC with digits", "Pacific Standard Time", "(UTC-08:00) Pacific Time", 31459247, 480},
    {"empty display", "UTC", "", 236, 0},
    // Seven characters: the "minutes" are the last two of them, the hour digits again.
    {"display of seven characters", "UTC", "(GMT-08", (488 << 16) | 236, 488},
    {"hours beyond 16 bits are passed over", "UTC", "(GMT9999999", (99 << 16) | 236, 99},
    {"empty key name", "", "(GMT+01:00) Somewhere", static_cast<int32_t>(0xFFC40000u), -60},
};

TEST(TimeZoneHash, BiasFromTheDisplayAndTheKeyNamesCharacterSum)
{
    for (const HashCase& c : kHashes) {
        SCOPED_TRACE(c.label);
        // For "(GMT+05:30)" the hours "+05" times -60 give -300, and the minutes move away from
        // zero to -330. "(GMT-08" gives 480 + 8 = 488, as "08" is read twice. In "(GMT9999999" the
        // hours give -59,940, which does not fit 16 bits, so the bias stays 0 and the minutes make
        // it 99.
        const int32_t hash = lGetTimeZoneHash(c.keyName, c.display);
        EXPECT_EQ(hash, c.hash);
        EXPECT_EQ(iConvertOlvaneTimezoneToGMTOffset(hash), c.offset);
        if (c.offset < 0) {
            EXPECT_LT(hash, 0) << "east of GMT is negative";
        }
    }
}

// A sum ignores the order of characters, and the display counts only up to its tenth character.
// Different zones can therefore share a hash, so it is no unique key.
TEST(TimeZoneHash, EqualBiasAndEqualSumGiveEqualHashes)
{
    EXPECT_EQ(lGetTimeZoneHash("AB Time", "(GMT+02:00) One"), lGetTimeZoneHash("BA Time", "(GMT+02:00) Other"));
    EXPECT_NE(lGetTimeZoneHash("AB Time", "(GMT+02:00) One"), lGetTimeZoneHash("AC Time", "(GMT+02:00) One"));
}

// A skipped character leaves the sum as it was, so the last 32 of the 300 change nothing.
TEST(TimeZoneHash, TheSumStopsGrowingBelow32768)
{
    // 268 times 122 is 32,696; each further "z" would pass 32,767 and is skipped.
    EXPECT_EQ(lGetTimeZoneHash(std::string(300, 'z'), "(GMT) x"), 32696);
    // Codes are ANSI: "é" counts 233, not its two UTF-8 bytes.
    EXPECT_EQ(lGetTimeZoneHash("\u00E9", "(GMT) x"), 233);
}

// The upper half is cut from the hexadecimal text: 65,535 is "FFFF", four digits, so 0; 65,536 is
// "10000", which leaves "1"; -1 is "FFFFFFFF", whose upper "FFFF" reads as -1.
TEST(TimeZoneHash, OffsetIsTheUpperHalfOfTheHash)
{
    const struct
    {
        int32_t hash;
        int16_t offset;
    } cases[] = {
        {0, 0}, {65535, 0}, {65536, 1}, {0x7FFF0000, 32767}, {-1, -1}, {static_cast<int32_t>(0x80000000u), -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iConvertOlvaneTimezoneToGMTOffset(c.hash), c.offset) << c.hash;
}

// Sets TZ for the life of the object and puts the old value back afterwards.
class ScopedTz
{
public:
    explicit ScopedTz(const char* value)
    {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ"))
            m_previous = old;
        setenv("TZ", value, 1);
        // Makes the C library take over the changed variable at once.
        tzset();
    }
    ~ScopedTz()
    {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the old value a second time, at the end of its own life.
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> m_previous;
};

struct ZoneRow
{
    std::string display;
    int32_t hash;
    int32_t offset;
};

class BuildTimeZoneTableTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // BuildTimeZoneTable writes this variable only when it finds a match, so a value left from
        // before would look like a found zone.
        lLocalTimeZoneHash = 0;
        m_database = programFolder + "/backup.mdb";
        // Each test appends to its own copy, so the supplied empty database stays unchanged.
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", m_database);
        strBackupConnectString = db::ado::jetConnectString(m_database);
    }

    void TearDown() override
    {
        lLocalTimeZoneHash = 0;
        CoreTestFixture::TearDown();
    }

    // A row that was there before the run, as in a database supplied in hot mode.
    void addExistingRow() const
    {
        // Writes through SQLite directly, so the row does not depend on the recordset code that
        // the table builder uses. The values carry no column names and so follow the table's
        // column order.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO OlvaneTimeZones VALUES ('(GMT+03:00) Earlier', 1, 2)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // Ordering by rowid returns the rows as they were added, which lets a test compare them with
    // the zone list by index.
    std::vector<ZoneRow> rows() const
    {
        db::ado::Recordset rs;
        rs.CursorLocation = db::ado::adUseClient;
        rs.Open("SELECT DisplayName, TESKHash, GMTOffset FROM OlvaneTimeZones ORDER BY rowid",
                db::ado::jetConnectString(m_database));
        std::vector<ZoneRow> result;
        for (; !rs.Eof(); rs.MoveNext())
            result.push_back({rs.Fields("DisplayName").Value().toText(), rs.Fields("TESKHash").Value().toLong(),
                              rs.Fields("GMTOffset").Value().toLong()});
        return result;
    }

    // Puts a chosen name in place of the machine's own. It returns void because the ASSERT macros
    // leave the function with a plain return.
    static void writeStandardName(const std::string& name)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value includes the terminating null, hence the + 1.
        ASSERT_EQ(RegSetValueExA(key, "StandardName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                 static_cast<DWORD>(name.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string m_database;
};

TEST_F(BuildTimeZoneTableTest, AppendsOneRowPerZoneAndFindsTheLocalZone)
{
    // Set before the build, because the registry's StandardName follows TZ.
    ScopedTz tz("America/Los_Angeles");
    addExistingRow();
    BuildTimeZoneTable();

    const std::vector<ZoneRow> table = rows();
    const auto& zones = platform::windowsTimeZones();
    // One more than the zones: the row that was there before must survive, and it stays first.
    ASSERT_EQ(table.size(), zones.size() + 1);
    EXPECT_EQ(table[0].display, "(GMT+03:00) Earlier");
    EXPECT_EQ(table[0].hash, 1);
    for (size_t i = 0; i < zones.size(); ++i) {
        SCOPED_TRACE(zones[i].keyName);
        const ZoneRow& row = table[i + 1];
        EXPECT_EQ(row.display, zones[i].display);
        EXPECT_EQ(row.hash, lGetTimeZoneHash(zones[i].keyName, zones[i].display));
        // The stored offset is taken from the hash, so this also shows that the bias survives the
        // way through it.
        EXPECT_EQ(row.offset, zones[i].bias);
        if (zones[i].keyName == "Pacific Standard Time") {
            EXPECT_EQ(row.hash, 31459247);
            EXPECT_EQ(row.offset, 480);
        }
    }
    EXPECT_EQ(lLocalTimeZoneHash, 31459247);
    EXPECT_TRUE(prompt::shown().empty());
}

// The local zone is found only when StandardName equals a key name exactly. The variable is not
// reset between the cases, so a match in one would also show in those after it.
TEST_F(BuildTimeZoneTableTest, AStandardNameThatIsNoKeyNameLeavesTheLocalZoneUnknown)
{
    struct Case
    {
        const char* tz;
        const char* writtenName; // null: the machine's own
    };
    const Case cases[] = {
        {"Etc/UTC", nullptr},                    // the zone's standard name differs from its key name
        {"XXX-13:15", nullptr},                  // no Windows zone has this offset: no standard name
        {"Asia/Kolkata", "india standard time"}, // differs only in letter case
        {"Asia/Kolkata", "Indien Normalzeit"},   // another language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Both objects live for one pass only, so each case starts with its own registry and zone,
        // and TZ is restored before the folder goes.
        platform::TempMachineFolder machine; // a fresh registry, whose keys follow this case's zone
        ScopedTz tz(c.tz);
        // Must come before the build, which reads the name once at its start.
        if (c.writtenName)
            writeStandardName(c.writtenName);
        BuildTimeZoneTable();
        EXPECT_EQ(lLocalTimeZoneHash, 0);
    }
    // The backup database lies outside the replaced machine folder and rows are only appended, so
    // the four runs add up.
    EXPECT_EQ(rows().size(), 4 * platform::windowsTimeZones().size());
}

TEST_F(BuildTimeZoneTableTest, ARegistryFailureIsPassedOverAndABackupThatCannotBeWrittenIsOneErrorLine)
{
    ScopedTz tz("Asia/Kolkata");

    // No backup database: no row, but the local zone is still found, and the table the
    // backup lacks is one error line.
    strBackupConnectString = db::ado::jetConnectString(programFolder + "/missing.mdb");
    // After a failed open the row statements run under the silent guard; otherwise every zone
    // would add lines of its own. Hashing needs only the registry, so the local zone is still
    // found.
    BuildTimeZoneTable();
    EXPECT_EQ(lLocalTimeZoneHash, -21625115);
    const std::string missing = logBoxText();
    EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;
    EXPECT_NE(missing.find("(error) -2147467259 (Could not find file '" + programFolder +
                           "/missing.mdb'.) in procedure BuildTimeZoneTable of Module Module1"),
              std::string::npos)
        << missing;

    // A registry that cannot be read: no zone, no row.
    lLocalTimeZoneHash = 0;
    // Back to the database that can be opened, so that only the registry fails in this second
    // half.
    strBackupConnectString = db::ado::jetConnectString(m_database);
    const std::string store = machineFolder + "/registry.db";
    ASSERT_EQ(chmod(store.c_str(), 0), 0);
    BuildTimeZoneTable();
    // Restored directly after the call, before the checks.
    chmod(store.c_str(), 0600);
    EXPECT_EQ(lLocalTimeZoneHash, 0);
    // The first half never wrote to this database, so a row here could come only from the second
    // run.
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(prompt::shown().empty());
    EXPECT_EQ(logBoxText(), missing) << "the registry's failures add no line";
}

} // namespace
