// MakeDemoServer end to end: a demo machine of 20 subscribers built into a temporary
// machine folder, read back the way the system reads it (registry functions, workstation
// queries, the server database through ODBC, the stream files as WAV), and rebuilt.

#include "Common/Src/KxComPtr.h"
#include "SecMsgServer/SecMsgServer.h"
#include "StreamAid/IKxStreamAider.h"
#include "TeskBridge/IGGotTesk.h"
#include "demo/DemoMessageStore.h"
#include "demo/DemoPeople.h"
#include "demo/DemoRegistry.h"
#include "demo/DemoStreamFiles.h"
#include "demo/DemoTimeZones.h"
#include "demo/testing/OdbcScalar.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/registry/NetApi.h"
#include "platform/registry/Registry.h"
#include "platform/registry/TimeZoneKeys.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"
#include "tools/SqliteFileBuilder.h"
#include "tools/testing/RunProgram.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The literal counts in the tests below, such as 20 rows in vw_Subscriber or 19 subscribers with a
// time zone, belong to a machine of this size. A change here means working them out again.
constexpr int kSubscribers = 20;

// Reads one SQLite file directly, not through ODBC, and read-only, so that a check cannot alter
// the machine it looks at. An object holds its connection for its whole life. A failed open or a
// bad query is recorded as a test failure and the caller then gets no rows.
class Database
{
public:
    explicit Database(const std::string& path)
    {
        // ADD_FAILURE and not ASSERT: the ASSERT macros return from the function, which a
        // constructor does not allow.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    // Also right after a failed open, since SQLite wants such a handle closed too and ignores a
    // null one. The close needs every statement finalized, which rows() does before it returns.
    ~Database() { sqlite3_close(m_db); }

    // Every row of a query, each value as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) const
    {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        // The length of -1 makes SQLite read up to the terminating null. On an error the statement
        // stays null, so the early return has nothing to finalize.
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return result;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // SQLite converts numbers to text here, which is why the tests expect "20" and not
                // 20. The pointer is good only until the next step or finalize, so the text is
                // copied into the row at once.
                const auto* text = sqlite3_column_text(statement, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return result;
    }

    // The first column of the first row, or "" when the query gives no row. A NULL comes back as
    // "<null>", so the two cases stay distinct.
    std::string scalar(const std::string& sql) const
    {
        const auto result = rows(sql);
        return result.empty() || result[0].empty() ? std::string() : result[0][0];
    }

private:
    sqlite3* m_db = nullptr;
};

// The outcome of one registry read. Only the member that fits the type is filled; the other keeps
// its default, so a test can compare both and expect "" or 0 for the one not used.
struct RegistryRead
{
    LONG status = -1;
    DWORD type = 0;
    std::string text; // REG_SZ, through the ANSI function as the program reads it
    DWORD number = 0;
};

// Opens the key, queries one value and closes the key again. The status is that of the step that
// failed, so a caller sees a missing key and a missing value in the same place.
RegistryRead readRegistry(const char* keyPath, const char* valueName)
{
    RegistryRead read;
    HKEY key = nullptr;
    read.status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key);
    if (read.status != ERROR_SUCCESS)
        return read;
    BYTE data[1024] = {};
    // Goes in as the buffer's capacity and comes back as the value's length. A value longer than
    // 1024 bytes is not read: the status is then an error and text stays empty.
    DWORD size = sizeof data;
    read.status = RegQueryValueExA(key, valueName, nullptr, &read.type, data, &size);
    RegCloseKey(key);
    // A number counts only when it has exactly the four bytes of a DWORD. It is copied with memcpy
    // because a byte array promises no alignment for one.
    if (read.status == ERROR_SUCCESS && read.type == REG_DWORD && size == sizeof(DWORD))
        std::memcpy(&read.number, data, sizeof(DWORD));
    // Registry text need not end with a null, so the search for one stops after size bytes. With a
    // null it is left out: the four bytes of "DC1" and its null give a text of three characters.
    if (read.status == ERROR_SUCCESS && read.type == REG_SZ)
        read.text =
            std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    return read;
}

// The names of the direct subkeys in the order the registry enumerates them, or none when the key
// cannot be opened. Some tests compare the result with an ordered list, so the order counts.
std::vector<std::string> subKeys(const char* keyPath)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    // Asks for one index after another until the call fails, which is how the registry reports
    // that no subkey is left.
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Set anew for each call, because RegEnumKeyExA replaces it with the length of the name
        // found. Left at 5 after a short name, it would make the next longer name fail and end the
        // list early.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Reads four bytes, lowest first; the caller makes sure that at + 3 is inside the string. The cast
// to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher ones.
// Example: the bytes 40 1F 00 00 give 0x00001F40, which is 8000.
uint32_t le32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The two-byte form of le32, under the same precondition: the bytes 10 00 give 16.
uint16_t le16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                             << 8);
}

// What parseWav() found. After a problem the other fields may still be zero or only partly filled,
// so callers look at problem first.
struct WavInfo
{
    std::string problem; // empty for a good file
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0, dataBytes = 0;
};

// Walks the RIFF chunks as any reader would; tells what is wrong with the file.
WavInfo parseWav(const std::string& bytes)
{
    WavInfo info;
    // The length is tested first, so the fixed offsets up to byte 11 exist. The comma expression
    // sets problem and then returns info, here and in the checks below.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return info.problem = "no RIFF/WAVE header", info;
    // The RIFF size leaves out the eight bytes of the id and of the size itself: a file of 16044
    // bytes has to say 16036.
    if (le32(bytes, 4) != bytes.size() - 8)
        return info.problem = "RIFF size does not match the file", info;
    bool haveFormat = false, haveData = false;
    // Each round needs a full chunk header, a four-byte id and a four-byte size. Fewer than eight
    // bytes left at the end finish the walk without being reported.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        // Tested before any field of the chunk is read, so that a false size cannot lead the reads
        // below past the end of the file.
        if (at + 8 + size > bytes.size())
            return info.problem = "chunk " + id + " runs past the end", info;
        // Sixteen bytes are just enough: the last field read, bits, takes the bytes at + 22 and at
        // + 23, and the chunk's contents start at at + 8. A longer fmt chunk is accepted and the
        // rest of it ignored.
        if (id == "fmt " && size >= 16) {
            info.format = le16(bytes, at + 8);
            info.channels = le16(bytes, at + 10);
            info.rate = le32(bytes, at + 12);
            info.bits = le16(bytes, at + 22);
            haveFormat = true;
        } else if (id == "data") {
            info.dataBytes = size;
            haveData = true;
        }
        // RIFF pads a chunk to an even length without counting the pad byte in its size. A chunk
        // of 5 bytes at offset 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    // Unknown chunks were skipped and the order of the two needed ones does not matter, but both
    // have to be there.
    if (!haveFormat || !haveData)
        info.problem = "fmt or data chunk missing";
    return info;
}

// GoogleTest makes a new fixture object for each test, so each starts from its own folder with a
// freshly built machine and may change or rebuild it. The builder runs as a separate program; the
// tests then read what it left behind with the registry functions and SQLite in their own process.
class MakeDemoServerTest : public ::testing::Test
{
protected:
    void SetUp() override { build(); }

    // Builds the Exchange machine with the default version. Tests call it again to rebuild into
    // the same folder. The ASSERT leaves only this function, but when it fails within SetUp()
    // GoogleTest does not run the test's body.
    void build()
    {
        const tools::ProgramResult result =
            tools::runProgram({MAKE_DEMO_SERVER, machine.path(), "--subscribers", std::to_string(kSubscribers)});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // Runs the program anew at each call, so the text shows the machine as it is at that moment,
    // also after a test has changed it.
    std::string listing() const { return tools::runProgram({MAKE_DEMO_SERVER, "--list", machine.path()}).output; }

    std::string streamFiles() const { return machine.file("Olvane/Stream Files"); }

    // Everything a build wrote, for comparing two builds: the files' bytes (the database
    // by its rows, since SQLite may lay out equal content differently) and the listing.
    std::map<std::string, std::string> snapshot() const
    {
        // Keyed by the path within the machine folder. The map sorts its entries, so the order in
        // which the folder is walked, which the library leaves open, has no effect on a
        // comparison.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(machine.path())) {
            const std::string name = fs::relative(entry.path(), machine.path()).string();
            // The registry store is not compared as a file; what the listing shows of the registry
            // is compared in its place.
            if (!entry.is_regular_file() || name == "registry.db")
                continue;
            const bool database = name == "OlvaneDb" || name == "MessageStore/Manifest.db";
            files[name] = database ? databaseDump(name) : tools::readTextFile(entry.path().string());
        }
        files["(listing)"] = listing();
        return files;
    }

    // Turns a database into text with one line per row, the table's name and then its values, as
    // in "Mailbox|1|...". Tables go by name and rows by rowid, so equal content gives equal text
    // whatever the page layout. Views and indexes are left out. Table names go into the query
    // unquoted and so have to be plain identifiers.
    std::string databaseDump(const std::string& name) const
    {
        Database db(machine.file(name));
        std::string dump;
        for (const auto& table : db.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
            for (const auto& row : db.rows("SELECT * FROM " + table[0] + " ORDER BY rowid")) {
                dump += table[0];
                for (const std::string& value : row)
                    dump += "|" + value;
                dump += "\n";
            }
        return dump;
    }

    platform::TempMachineFolder machine;
};

// Pins the hash to three known results, one with an offset west of Greenwich, one east and one
// with none. The test of the server database uses the same function to match the subscribers' zone
// ids with the registry's zones, so it could not notice by itself that the hash had changed.
TEST(DemoTimeZones, ZoneIdsFollowTheServersHashOfBiasAndKeyName)
{
    EXPECT_EQ(demo::teskHash("Pacific Standard Time", "(GMT-08:00) Pacific Time (US & Canada); Tijuana"), 31459247);
    EXPECT_EQ(demo::teskHash("India Standard Time", "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi"), -21625115);
    EXPECT_EQ(demo::teskHash("GMT Standard Time", "(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London"),
              1512);
}

TEST_F(MakeDemoServerTest, RegistryDescribesTheServerAndTheWorkstation)
{
    struct Expected
    {
        const char* key;
        const char* value;
        DWORD type;
        std::string text;
        DWORD number;
    };
    const std::vector<Expected> expected = {
        // Read with the trailing "\" the program uses.
        // Server 7.0(1.0) unless told: binary-coded decimal halves but for the build.
        {"Software\\Tavrel\\", "Version Number", REG_DWORD, "", 0x00070000},
        {"Software\\Tavrel\\", "Build Number", REG_DWORD, "", 0x00010000},
        {"SOFTWARE\\Tavrel\\Corvent\\1.0", "Root Path", REG_SZ, machine.path() + "/Olvane/", 0},
        {"SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID", REG_SZ, "KXDsExchange.KxIDCExchange.1", 0},
        {"SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", "ObjectName", REG_SZ, ".\\" + demo::currentLoginName(), 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.key) + " " + e.value);
        const RegistryRead read = readRegistry(e.key, e.value);
        ASSERT_EQ(read.status, ERROR_SUCCESS);
        EXPECT_EQ(read.type, e.type);
        EXPECT_EQ(read.text, e.text);
        EXPECT_EQ(read.number, e.number);
    }

    platform::WkstaInfo102 workstation;
    ASSERT_EQ(platform::NetWkstaGetInfo102(&workstation), ERROR_SUCCESS);
    EXPECT_EQ(workstation.computerName, u"OLVANE-DEMO");
    EXPECT_EQ(workstation.lanGroup, u"ZORVADEMO");
    std::u16string dc;
    ASSERT_EQ(platform::NetGetDCName(u"", u"", &dc), ERROR_SUCCESS);
    // The escaped literal stands for \\DC01: NetGetDCName gives a server's name with its two
    // leading backslashes.
    EXPECT_EQ(dc, u"\\\\DC01");

    // The machine's own time zones, and its own zone as the standard name.
    const std::vector<std::string> zones = subKeys("Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones");
    // One subkey per entry of the zone table, no more and no fewer. The display of a single zone
    // is then checked as a sample.
    ASSERT_EQ(zones.size(), platform::windowsTimeZones().size());
    EXPECT_EQ(
        readRegistry("Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\India Standard Time", "Display")
            .text,
        "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi");
    const RegistryRead standardName =
        readRegistry("SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation", "StandardName");
    // A machine whose own zone has no entry in the Windows table gets no StandardName at all. The
    // test then expects the value to be absent, so it passes whatever zone it runs in.
    if (const platform::WindowsTimeZone* local = platform::machineWindowsTimeZone())
        EXPECT_EQ(standardName.text, local->standardName);
    else
        EXPECT_EQ(standardName.status, ERROR_FILE_NOT_FOUND);

    // The registry store is the machine's own: owner only.
    struct stat st = {};
    ASSERT_EQ(stat(machine.file("registry.db").c_str(), &st), 0);
    // The mask removes the file-type bits that st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MakeDemoServerTest, VersionOptionSetsTheVersionAndTheIntegrationsInThatVersionsLayout)
{
    const std::string integrations = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations";
    struct Case
    {
        const char* version;
        // Major in the high half and minor in the low half, both in binary-coded decimal: 10.5
        // gives 0x00100005, where plain binary would give 0x000A0005.
        DWORD versionNumber;
        // Release in the high half in binary-coded decimal, build in the low half in plain binary:
        // 12 and 300 give 0x0012012C, as 300 is 0x12C.
        DWORD buildNumber;
        std::vector<std::string> keys;
        bool integrationIds; // the newer layout numbers each integration itself
    };
    const std::vector<std::string> older = {"integration1", "integration2"};
    const std::vector<std::string> newer = {"integration1", "integration2", "Standby Switch"};
    // Each build replaces the one before in the same folder: no key of another layout stays.
    const Case kCases[] = {
        {"4.0.2.100", 0x00040000, 0x00020064, older, false}, {"4.2.0.27", 0x00040002, 0x0000001B, newer, true},
        {"4.2.0.26", 0x00040002, 0x0000001A, older, false},  {"10.5.12.300", 0x00100005, 0x0012012C, newer, true},
        {"7.0.1.0", 0x00070000, 0x00010000, newer, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.version);
        const tools::ProgramResult result =
            tools::runProgram({MAKE_DEMO_SERVER, machine.path(), "--version", c.version, "--subscribers", "3"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(readRegistry("Software\\Tavrel\\", "Version Number").number, c.versionNumber);
        EXPECT_EQ(readRegistry("Software\\Tavrel\\", "Build Number").number, c.buildNumber);
        EXPECT_EQ(subKeys(integrations.c_str()), c.keys);
        int64_t id = 0;
        for (const std::string& key : c.keys) {
            const std::string path = integrations + "\\" + key;
            // The standby switch's name is longer than the reader's buffer (ERROR_MORE_DATA).
            EXPECT_NE(readRegistry(path.c_str(), "DisplayName").status, ERROR_FILE_NOT_FOUND) << key;
            const RegistryRead number = readRegistry(path.c_str(), "IntegrationID");
            // Checks both directions: the id has to be there in the newer layout and must not be
            // there in the older one.
            EXPECT_EQ(number.status == ERROR_SUCCESS, c.integrationIds) << key;
            if (c.integrationIds) {
                // The ids count from 0 in the order of the keys: integration1 has 0, integration2
                // has 1 and Standby Switch has 2.
                EXPECT_EQ(number.number, static_cast<DWORD>(id++)) << key;
            }
        }
        // The listing shows the keys of the version built.
        const std::string listed = listing();
        EXPECT_EQ(listed.find("Standby Switch") != std::string::npos, c.integrationIds) << listed;
        EXPECT_EQ(listed.find("(missing"), std::string::npos) << listed;
    }
}

TEST_F(MakeDemoServerTest, ServerDatabaseHoldsARealisticServer)
{
    Database db(machine.file("OlvaneDb"));
    // Some of these counts depend on each other. With twelve menu entries for each of the 25 call
    // handlers there are 300, and the one entry of a deleted handler makes 301. Another handler in
    // the builder therefore moves several numbers here.
    const std::map<std::string, std::string> counts = {
        {"vw_Configuration", "10"},
        {"vw_Subscriber", "20"},
        {"vw_CallHandler", "25"},
        {"vw_MessagingRule", "53"},
        {"vw_DistributionList", "7"},
        {"vw_InterviewHandler", "3"},
        {"vw_Rule", "5"},
        {"vw_COS", "5"},
        {"vw_Location", "3"},
        {"vw_Schedule", "4"},
        {"vw_RestrictionTable", "5"},
        {"vw_RestrictionPattern", "14"},
        {"vw_MenuEntry", "301"},
        {"vw_ContactRule", "76"},
    };
    for (const auto& [table, count] : counts)
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM " + table), count) << table;

    // Stream paths in the other tables are relative to this folder; the tests of the recordings
    // join them in the same way.
    EXPECT_EQ(db.scalar("SELECT Value FROM vw_Configuration "
                        "WHERE FullName='System.SystemSetup.DirectoryDatabase.StreamFileLocation'"),
              machine.path() + "/Olvane/Stream Files/");

    // Subscribers: the types the steps tell apart, unique aliases among awkward ones,
    // missing names, and a primary call handler for everyone who has one.
    EXPECT_EQ(db.rows("SELECT DISTINCT SubscriberType FROM vw_Subscriber ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"2"}, {"3"}, {"10"}}));
    // COUNT(DISTINCT) skips NULL, so 20 shows both that no two aliases are equal and that none is
    // missing.
    EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT Alias) FROM vw_Subscriber"), "20");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE Alias LIKE '%/%'"), "1");
    // Within an SQL string two apostrophes stand for one, so the pattern looks for a single
    // apostrophe anywhere in the alias.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE Alias LIKE '%''%'"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE Alias LIKE '%\"%'"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE FirstName IS NULL"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE DisplayName IS NULL"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE StreamPath IS NULL"), "1");
    // Looks for subscribers whose handler id leads nowhere. The LEFT JOIN keeps them with NULL in
    // the handler's columns, and the last condition picks just those. IsPrimary has to be tested
    // in the ON clause: in the WHERE clause it would drop the unmatched rows, and the count would
    // be 0 whatever the data.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber s LEFT JOIN vw_CallHandler h "
                        "ON h.CallHandlerObjectID=s.CallHandlerObjectID AND h.IsPrimary=1 "
                        "WHERE s.CallHandlerObjectID IS NOT NULL AND h.CallHandlerObjectID IS NULL"),
              "0");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_CallHandler WHERE IsPrimary=0"), "6");

    // The handlers' rules: twelve menu keys each, a few configured or locked; one handler
    // without a standard contact rule and one with two; rules of a deleted handler.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_CallHandler h WHERE (SELECT COUNT(*) FROM vw_MenuEntry m "
                        "WHERE m.ParentObjectID=h.CallHandlerObjectID) <> 12"),
              "0");
    // The query tests the range itself, and SQLite gives a true condition as 1. Of the 301
    // entries, between 11 and 99 have to be configured or locked.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) > 10 AND COUNT(*) < 100 FROM vw_MenuEntry WHERE Action<>0 OR Locked<>0"), "1");
    EXPECT_NE(db.scalar("SELECT COUNT(*) FROM vw_MenuEntry WHERE Locked<>0 AND Action=0"), "0");
    // The alias is tested in the ON clause and COUNT(c.Alias) skips NULL, so a handler without a
    // standard rule stays in the result with a count of 0. HAVING then leaves only the handlers
    // that do not have exactly one.
    EXPECT_EQ(db.rows("SELECT h.Alias, COUNT(c.Alias) FROM vw_CallHandler h LEFT JOIN vw_ContactRule c "
                      "ON c.ParentObjectID=h.CallHandlerObjectID AND c.Alias='Standard' "
                      "GROUP BY h.CallHandlerObjectID HAVING COUNT(c.Alias) <> 1 ORDER BY 1"),
              (std::vector<std::vector<std::string>>{{"afterhours", "0"}, {"support/\"tier 1\"", "2"}}));
    // Each of the three views holds exactly one row whose parent does not exist. NOT IN is never
    // true once the inner list holds a NULL, so the count of 1 also depends on every call handler
    // having an id.
    for (const char* view : {"vw_MenuEntry", "vw_MessagingRule", "vw_ContactRule"})
        EXPECT_EQ(db.scalar(std::string("SELECT COUNT(*) FROM ") + view +
                            " WHERE ParentObjectID NOT IN (SELECT CallHandlerObjectID FROM vw_CallHandler)"),
                  "1")
            << view;
    EXPECT_NE(db.scalar("SELECT COUNT(*) FROM vw_ContactRule WHERE TransferRings IS NULL"), "0");

    // Every time-zone id names a zone of the machine's registry.
    const std::string zonesKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
    // Works out the id of each zone from its key name and display in the registry, the way the
    // server does. The ids are kept as text because rows() returns text.
    std::set<std::string> zoneIds;
    for (const std::string& name : subKeys(zonesKey.c_str())) {
        const std::string display = readRegistry((zonesKey + "\\" + name).c_str(), "Display").text;
        zoneIds.insert(std::to_string(demo::teskHash(name, display)));
    }
    const auto subscriberZones = db.rows("SELECT TimeZoneID FROM vw_Subscriber WHERE TimeZoneID IS NOT NULL");
    // One of the 20 subscribers has no time zone. The count also keeps the loop below from passing
    // with nothing to look at.
    EXPECT_EQ(subscriberZones.size(), 19u);
    for (const auto& row : subscriberZones)
        EXPECT_TRUE(zoneIds.count(row[0])) << row[0];

    // Text compares without case, as on the server.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_Subscriber WHERE Alias='SALES/FRONTDESK'"), "1");
}

TEST_F(MakeDemoServerTest, ListsAndHandlersReferToObjectsOfTheServer)
{
    Database db(machine.file("OlvaneDb"));
    const std::map<std::string, std::string> counts = {
        {"vw_InterviewQuestion", "6"}, {"vw_NameLookupHandler", "3"},   {"vw_ScopeDList", "3"},
        {"vw_DTMFAccessID", "29"},     {"PersonalAddressMember", "18"},
    };
    for (const auto& [table, count] : counts)
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM " + table), count) << table;

    // Every access id and history entry of a subscriber names one of the server's.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_DTMFAccessID a LEFT JOIN vw_Subscriber s ON "
                        "s.SubscriberObjectID=a.ParentObjectID WHERE a.ParentObjectIDType=1 AND "
                        "s.SubscriberObjectID IS NULL"),
              "0");
    // Only ids whose parent is of type 1 are counted, the type that the query above joins to
    // subscribers.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_DTMFAccessID WHERE ParentObjectIDType=1 AND IsPRimaryID=0"), "7");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_DTMFAccessID WHERE IsPRimaryID=0 AND Alias IS NULL"), "3");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PersonalAddressMember m LEFT JOIN vw_Subscriber s ON "
                        "s.SubscriberObjectID=m.ParentObjectID WHERE s.SubscriberObjectID IS NULL"),
              "0");
    // One entry without a type, so that the data has a row whose kind cannot be told from this
    // column.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PersonalAddressMember WHERE ObjectType IS NULL"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_InterviewQuestion q LEFT JOIN vw_InterviewHandler h ON "
                        "h.InterviewHandlerObjectID=q.ParentObjectID WHERE h.InterviewHandlerObjectID IS NULL"),
              "0");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_InterviewQuestion WHERE Alias IS NULL"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vw_InterviewHandler WHERE RecipientObjectID IS NULL"), "1");

    // Of the two handlers that search a scope list, one finds its public list, one none.
    EXPECT_EQ(db.rows("SELECT h.Alias, COUNT(l.SystemDListObjectID) FROM vw_NameLookupHandler h "
                      "JOIN vw_ScopeDList s ON s.ScopeDListObjectID=h.SearchScopeObjectID "
                      "LEFT JOIN vw_DistributionList l ON l.DirectoryID=s.DirectoryID "
                      "WHERE h.SearchScope=4 GROUP BY h.Alias ORDER BY h.Alias"),
              (std::vector<std::vector<std::string>>{{"former/staff", "0"}, {"salesdirectory", "1"}}));

    // One prompt is too short to be audio, one was deleted; the others are recordings.
    std::set<std::string> prompts;
    for (const auto& row : db.rows("SELECT StreamPath FROM vw_InterviewQuestion WHERE StreamPath IS NOT NULL"))
        prompts.insert(row[0]);
    // The six questions give five distinct paths: the set drops repeats, and the query leaves out
    // questions without a recording.
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_LT(fs::file_size(streamFiles() + "/Prompt_Tiny.wav"), 100u);
    EXPECT_FALSE(fs::exists(streamFiles() + "/Interview/Deleted_Prompt.wav"));
    for (const std::string& path : prompts) {
        if (path != "Prompt_Tiny.wav" && path != "Interview/Deleted_Prompt.wav") {
            // At 8000 samples a second of two bytes each, as the other stream files have, 8000
            // bytes are about half a second of sound.
            EXPECT_GT(fs::file_size(streamFiles() + "/" + path), 8000u) << path;
        }
    }
}

TEST_F(MakeDemoServerTest, EveryStreamPathIsARecordingInTheStreamFilesFolder)
{
    Database db(machine.file("OlvaneDb"));
    // A set, because several rows may name the same file. The last check compares the number of
    // paths with the number of distinct recordings and would fail if a shared path counted twice.
    std::set<std::string> paths;
    for (const char* table :
         {"vw_Subscriber", "vw_CallHandler", "vw_MessagingRule", "vw_DistributionList", "vw_InterviewHandler"})
        for (const auto& row :
             db.rows(std::string("SELECT StreamPath FROM ") + table + " WHERE StreamPath IS NOT NULL"))
            paths.insert(row[0]);
    // Keeps the test from passing when the queries return too little to check.
    ASSERT_GT(paths.size(), 20u);

    // Two greetings point at recordings that are no good, on purpose.
    ASSERT_EQ(paths.erase(demo::kDeletedGreeting), 1u);
    EXPECT_FALSE(fs::exists(streamFiles() + "/" + demo::kDeletedGreeting));
    // erase() returns how many entries it removed, so the 1 shows that the database does name this
    // file. Taking it out also keeps it from the loop below, which wants a complete recording
    // behind each path.
    ASSERT_EQ(paths.erase(demo::kTruncatedGreeting), 1u);
    EXPECT_EQ(fs::file_size(streamFiles() + "/" + demo::kTruncatedGreeting),
              static_cast<uintmax_t>(demo::kTruncatedGreetingBytes));

    std::set<std::string> distinctRecordings;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string file = streamFiles() + "/" + path;
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::string bytes = tools::readTextFile(file);
        const WavInfo wav = parseWav(bytes);
        ASSERT_EQ(wav.problem, "");
        EXPECT_EQ(wav.format, 1); // PCM
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.rate, 8000u);
        EXPECT_EQ(wav.bits, 16);
        // One to two seconds of sound: 8000 samples of two bytes are 16000 bytes a second, so
        // 16000 to 32000 bytes are accepted.
        EXPECT_GE(wav.dataBytes, 8000u * 2);
        EXPECT_LE(wav.dataBytes, 8000u * 2 * 2);
        // The whole file is the set's key, so a recording copied under a second path adds no entry
        // and shows in the final count.
        distinctRecordings.insert(bytes);
    }
    EXPECT_EQ(distinctRecordings.size(), paths.size()) << "two stream files hold the same recording";
}

TEST_F(MakeDemoServerTest, OdbcAnswersTheProgramsConnectionStringWithTheFixture)
{
    const std::string ini = tools::readTextFile(machine.file("odbcinst.ini"));
    // The driver manager finds a driver by its section, so this name has to be the one the
    // connection string below gives in braces.
    EXPECT_NE(ini.find("[SQL Server]\n"), std::string::npos) << ini;
    const size_t driver = ini.find("Driver=");
    ASSERT_NE(driver, std::string::npos) << ini;
    // The path runs from behind "Driver=", which is 7 characters long, to the end of the line.
    // With "Driver=/a.so" at offset 0 the line ends at 12, and 12 - 0 - 7 leaves the five
    // characters of "/a.so".
    const std::string driverPath = ini.substr(driver + 7, ini.find('\n', driver) - driver - 7);
    EXPECT_TRUE(fs::exists(driverPath)) << driverPath;
    EXPECT_TRUE(fs::exists(machine.file("odbc.ini")));

    // The driver opens "database=OlvaneDb" from the working folder; run there.
    const fs::path previous = fs::current_path();
    // The working folder and the environment belong to the whole process, so both are put back
    // right after the query. The result is checked only then, and no ASSERT stands in between, as
    // it would return with both still changed.
    fs::current_path(machine.path());
    // Tells the ODBC driver manager in which folder odbcinst.ini and odbc.ini are, so that it uses
    // the machine's own and not the system's. It has to be set before the connection is made.
    setenv("ODBCSYSINI", machine.path().c_str(), 1);
    std::string error;
    const std::string count =
        demo::odbcScalar("Driver={SQL Server};server=;database=OlvaneDb",
                         "SELECT COUNT(*) FROM vw_Subscriber WHERE SubscriberType IN (1,3)", &error);
    unsetenv("ODBCSYSINI");
    fs::current_path(previous);
    EXPECT_EQ(count, "17") << error;
}

TEST_F(MakeDemoServerTest, ASecondBuildReplacesWhatTheFirstWroteAndGivesTheSameResult)
{
    const std::map<std::string, std::string> first = snapshot();
    // Makes sure the listing has real content. If --list failed in the same way before and after
    // the rebuild, the two snapshots would still be equal.
    EXPECT_NE(first.at("(listing)").find("vw_Subscriber: 20 rows"), std::string::npos) << first.at("(listing)");

    // Leftovers of an earlier build or a hand edit in what the builder owns.
    HKEY key = nullptr;
    // Creating a key also creates the missing keys above it, so this leaves both Stale and
    // Stale\Deeper. The rebuild has to remove the whole branch.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tavrel\\Stale\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const char* const pacific = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Pacific Standard Time";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, pacific, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char stale[] = "(GMT-08:00) Pacific Time (US & Canada); Tijuana";
    // The key exists already and gets a text other than the builder's, so the rebuild has to
    // overwrite a value and not only add missing ones. sizeof counts the terminating null, which
    // belongs to REG_SZ data.
    ASSERT_EQ(RegSetValueExA(key, "Display", 0, REG_SZ, reinterpret_cast<const BYTE*>(stale), sizeof stale),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the rebuild starts.
    std::ofstream(streamFiles() + "/Stale.wav") << "not audio";

    build();
    EXPECT_EQ(readRegistry(pacific, "Display").text, "(GMT-08:00) Pacific Time (US & Canada)");
    // The snapshot takes in the key store and the message audio byte by byte. The rebuild
    // therefore has to keep the keys and the messages sealed with them; new keys would make this
    // fail. It also shows that Stale.wav is gone.
    EXPECT_EQ(snapshot(), first);
    EXPECT_EQ(readRegistry("Software\\Tavrel\\Stale\\Deeper", "").status, ERROR_FILE_NOT_FOUND);
    // The complete list in the registry's order, so a leftover key beside Stale would be noticed
    // as well.
    EXPECT_EQ(subKeys("Software\\Tavrel"),
              (std::vector<std::string>{"Corvent", "SystemParameters", "Tulix", "ZoSessionKeySvr"}));
}

TEST_F(MakeDemoServerTest, SecMsgServerIsRegisteredAndTheSessionKeyServiceHasItsKeys)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{29BCD20D-2070-4CEB-90D4-9839A666B5DE}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char path[1024] = {};
    // One byte less than the buffer, which was filled with zeros: the last one stays zero and ends
    // the text even when the stored value has no null of its own.
    DWORD size = sizeof path - 1;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // The registered path is an absolute one with symbolic links resolved, so the expected path is
    // resolved before the two are compared. canonical() throws when the file does not exist, which
    // fails the test too.
    EXPECT_EQ(std::string(path), fs::canonical(std::string(VELKAR_PROGRAM_DIR) + "/SecMsgServer.so").string());

    struct stat st = {};
    ASSERT_EQ(stat(machine.file("ZoSessionKeySvr.keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readRegistry("Software\\Tavrel\\ZoSessionKeySvr", "ClearSessionKeySize").number, 32u);
}

TEST_F(MakeDemoServerTest, TheMessageStoreHoldsAMailboxPerSubscriberAndVariedMessages)
{
    Database store(machine.file("MessageStore/Manifest.db"));
    Database server(machine.file("OlvaneDb"));
    // The mailboxes carry the subscribers' aliases and directory ids.
    EXPECT_EQ(store.rows("SELECT Alias, DirectoryID, SubscriberType FROM Mailbox ORDER BY MailboxID"),
              server.rows("SELECT Alias, DirectoryID, SubscriberType FROM vw_Subscriber ORDER BY rowid"));
    // Messages of one and of several parts, new and saved, urgent and private, from
    // subscribers and outside callers, recent and old.
    EXPECT_NE(store.scalar("SELECT COUNT(*) FROM (SELECT MessageID FROM AudioPart GROUP BY MessageID "
                           "HAVING COUNT(*) = 1)"),
              "0");
    EXPECT_NE(store.scalar("SELECT COUNT(*) FROM (SELECT MessageID FROM AudioPart GROUP BY MessageID "
                           "HAVING COUNT(*) > 1)"),
              "0");
    // Counts the stored properties with one id whose value meets a condition, given as the SQL
    // text that follows "Value". A failed query yields "", and std::stoi then throws, which also
    // fails the test.
    const auto count = [&store](LONG id, const char* condition) {
        return std::stoi(store.scalar("SELECT COUNT(*) FROM Property WHERE PropID = " + std::to_string(id) +
                                      " AND Value " + condition));
    };
    EXPECT_GT(count(0x6004000B, "= 0"), 0) << "new";
    EXPECT_GT(count(0x6004000B, "= 1"), 0) << "saved";
    EXPECT_GT(count(0x00170003, "= 2"), 0) << "urgent";
    EXPECT_GT(count(0x00360003, "= 1"), 0) << "private";
    EXPECT_GT(count(0x600B000B, "= 1"), 0) << "from outside callers";
    // julianday() counts in days, so the limit lies 365 days before the moment of the query. This
    // check and the next one therefore depend on the day the test runs.
    EXPECT_GT(count(0x0E060007, "< julianday('now') - 2415018.5 - 365"), 0) << "old";
    EXPECT_GT(count(0x0E060007, "> julianday('now') - 2415018.5 - 30"), 0) << "recent";
    // Secure messages in three mailboxes: one part of three encrypted, both parts of two,
    // the one part of one.
    EXPECT_EQ(store.rows("SELECT a.Alias, COUNT(*), SUM(p.Encrypted <> 0) FROM AudioPart p "
                         "JOIN Message m ON m.MessageID = p.MessageID JOIN Mailbox a ON a.MailboxID = m.MailboxID "
                         "GROUP BY p.MessageID HAVING SUM(p.Encrypted <> 0) > 0 ORDER BY a.MailboxID"),
              (std::vector<std::vector<std::string>>{{demo::demoPerson(1).alias, "3", "1"},
                                                     {demo::demoPerson(3).alias, "2", "2"},
                                                     {demo::demoPerson(5).alias, "1", "1"}}));
    // The 4 encrypted parts are those of the three messages above: one, two and one.
    EXPECT_NE(listing().find("Secure messages: 3 messages, 4 of 44 audio parts encrypted\n"), std::string::npos)
        << listing();
    // Every part is a WAV file in the audio folder: sealed audio (key headers, no clear
    // samples) for the encrypted ones.
    for (const auto& row : store.rows("SELECT File, Encrypted FROM AudioPart")) {
        const std::string audio = tools::readTextFile(machine.file("MessageStore/Audio/" + row[0]));
        // 44 bytes is the length of a plain PCM WAV header, so a longer file has something behind
        // it. The check also guarantees that the offsets read next exist.
        ASSERT_GT(audio.size(), 44u) << row[0];
        EXPECT_EQ(audio.substr(0, 4), "RIFF");
        EXPECT_EQ(audio.substr(8, 4), "WAVE");
        // Looks for the two chunk names as text anywhere in the file and does not walk the chunks
        // as parseWav() does, which would report a file without a data chunk as bad.
        const bool sealed = audio.find("kxsh") != std::string::npos && audio.find("data") == std::string::npos;
        // Compares both ways: an encrypted part with readable samples fails, and so does a clear
        // part with key headers.
        EXPECT_EQ(sealed, row[1] != "0") << row[0];
    }
}

TEST_F(MakeDemoServerTest, TheServersOfTheProgramFolderAreRegistered)
{
    // The local variable hides the method of the same name, so the call needs this->. Of the four
    // servers expected, KxQmMgr is the one registered as LocalServer32, COM's entry for a server
    // outside the caller's process; the others are loaded into it.
    const std::string listing = this->listing();
    for (const std::string& line :
         {std::string("TeskBridge.GGotTesk.1: InprocServer32 ") + VELKAR_PROGRAM_DIR + "/TeskBridge.so",
          std::string("StreamAid.KxStreamAider.1: InprocServer32 ") + VELKAR_PROGRAM_DIR + "/StreamAid.so",
          std::string("KxTeskManager.KxTeskManager.1: InprocServer32 ") + VELKAR_PROGRAM_DIR + "/KxTeskManager.so",
          std::string("KxQmMgr.KxQmMgr.1: LocalServer32 ") + VELKAR_PROGRAM_DIR + "/KxQmMgr.so"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

// The way the export program reaches a demo mailbox: TeskBridge for the manager, the
// mailbox by alias, StreamAid for the audio of each part, and SecMsgServer (with the
// session-key service running) for the secure check of each part: an encrypted part
// decrypts to the recording it was sealed from, a clear part is left as it is.
TEST_F(MakeDemoServerTest, TheDemoMessagesAreReachedThroughTeskBridgeAndStreamAid)
{
    // DecryptFile needs the service running. Declared outside the inner block, it stays until all
    // COM interfaces have been released.
    olvane::SessionKeyDaemon daemon;
    ASSERT_TRUE(daemon.start());
    // Mailbox 1's messages in the order written, by their place in the builder's list.
    const std::vector<demo::DemoMessage> written = demo::demoMessages(kSubscribers);
    // Entry n is the place of mailbox 1's message n in the list of all messages. demoPartSamples()
    // takes that place, not the number within the mailbox, so the loop below translates with this
    // table.
    std::vector<size_t> mailbox;
    for (size_t i = 0; i < written.size(); ++i)
        if (written[i].recipient == 1)
            mailbox.push_back(i);
    // S_OK and not merely success: S_FALSE would mean that COM was already open on this thread,
    // left so by something earlier.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        // All interface pointers live in this block, so they release their objects before the COM
        // libraries are freed and COM is closed below. A release after that would call into a
        // server that may be unloaded.
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(u"TeskBridge.GGotTesk.1", &clsid), S_OK);
        CKxComPtr<IGGotTesk> bridge;
        ASSERT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IGGotTesk, reinterpret_cast<void**>(&bridge)),
            S_OK);
        CKxComPtr<IDispatch> found;
        ASSERT_EQ(bridge->get_TeskMgr(&found), S_OK);
        CKxComPtr<IKxTeskManager> manager;
        // The bridge hands out the manager as a plain IDispatch, so the interface with the session
        // methods has to be asked for.
        ASSERT_EQ(found->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&manager)), S_OK);
        // From here each object comes from the one before: session, directory, mail users, the
        // match for the alias, inbox, messages. Each step is an ASSERT because the next one would
        // otherwise call through a null pointer.
        CKxComPtr<IKxTeskSession> session;
        ASSERT_EQ(manager->CreateTeskSession(&session), S_OK);
        ASSERT_EQ(session->Logon(), S_OK);
        CKxComPtr<IKxTeskDirectory> directory;
        CKxComPtr<IKxTeskMailUsers> users;
        CKxComPtr<IKxTeskIterator> matches;
        CKxComPtr<IKxTeskPropertyManager> item;
        ASSERT_EQ(session->GetDirectory(0, &directory), S_OK);
        ASSERT_EQ(directory->get_MailUsers(&users), S_OK);
        const std::u16string alias = platform::utf8ToUtf16(demo::demoPerson(1).alias);
        // In COM the caller keeps ownership of a BSTR it passes in, so it is freed here after the
        // call.
        BSTR aliasText = SysAllocString(alias.c_str());
        ASSERT_EQ(users->FindByAlias(aliasText, &matches), S_OK);
        SysFreeString(aliasText);
        ASSERT_EQ(matches->First(&item), S_OK);
        CKxComPtr<IKxTeskMailUser> user;
        ASSERT_EQ(item->QueryInterface(IID_IKxTeskMailUser, reinterpret_cast<void**>(&user)), S_OK);
        CKxComPtr<IKxTeskInbox> inbox;
        CKxComPtr<IKxTeskIterator> messages;
        ASSERT_EQ(user->get_Inbox(&inbox), S_OK);
        ASSERT_EQ(inbox->get_All(&messages), S_OK);

        CKxComPtr<IKxStreamAider> aider;
        ASSERT_EQ(CoCreateInstance(CLSID_KxStreamAider, nullptr, CLSCTX_INPROC_SERVER, IID_IKxStreamAider,
                                   reinterpret_cast<void**>(&aider)),
                  S_OK);
        CKxComPtr<IMigrateSecureMsg> secure;
        ASSERT_EQ(CoCreateInstance(CLSID_MigrateSecureMsg, nullptr, CLSCTX_INPROC_SERVER, IID_IMigrateSecureMsg,
                                   reinterpret_cast<void**>(&secure)),
                  S_OK);
        // Every part is written to the same two files, one after the other, so their names are
        // converted once before the loop and freed after it.
        const std::string target = machine.file("part.wav");
        const std::string clear = machine.file("clear.wav");
        BSTR targetText = SysAllocString(platform::utf8ToUtf16(target).c_str());
        BSTR clearText = SysAllocString(platform::utf8ToUtf16(clear).c_str());
        std::vector<int> partsPerMessage;
        int decrypted = 0;
        // Any result but S_OK ends the loop, also an error halfway. That would show in the
        // comparison of partsPerMessage at the end, which would then be too short.
        for (HRESULT hr = messages->First(&item); hr == S_OK; hr = messages->Next(&item)) {
            // The list grows by one for each finished message, so its size is the number of the
            // current one, counted from 0. Tested before it is used as an index, so a surplus
            // message fails the test and does not read past the end of mailbox.
            ASSERT_LT(partsPerMessage.size(), mailbox.size());
            const size_t index = mailbox[partsPerMessage.size()];
            CKxComPtr<IKxTeskMessage> message;
            ASSERT_EQ(item->QueryInterface(IID_IKxTeskMessage, reinterpret_cast<void**>(&message)), S_OK);
            CKxComPtr<IKxTeskAttachments> attachments;
            CKxComPtr<IKxTeskIterator> parts;
            CKxComPtr<IKxTeskPropertyManager> part;
            ASSERT_EQ(message->get_Attachments(&attachments), S_OK);
            ASSERT_EQ(attachments->get_Enum(&parts), S_OK);
            int count = 0;
            for (HRESULT next = parts->First(&part); next == S_OK; next = parts->Next(&part)) {
                SCOPED_TRACE("message " + std::to_string(index + 1) + ", part " + std::to_string(count + 1));
                // The same guard for the parts: a part that the builder did not write must not be
                // looked up.
                ASSERT_LT(static_cast<size_t>(count), written[index].parts.size());
                const bool encrypted = written[index].parts[static_cast<size_t>(count)].encrypted;
                const std::vector<int16_t> recording = demo::demoPartSamples(index, static_cast<size_t>(count));
                // Raised only here, because the lines above use it as this part's index, counted
                // from 0. The trace message adds 1 by itself.
                ++count;
                EXPECT_TRUE(SUCCEEDED(aider->StreamPropertyToFile(part, KXP_ATTACH_STREAM, targetText)));
                EXPECT_EQ(tools::readTextFile(target).substr(0, 4), "RIFF");
                // Removes the result of the part before. Otherwise the file of an encrypted part
                // would still be there after a clear one, and the check for its existence would
                // mean nothing.
                fs::remove(clear);
                // The call succeeds for clear parts as well. Whether the part was encrypted shows
                // only in whether it wrote the second file.
                EXPECT_EQ(secure->DecryptFile(targetText, clearText), S_OK);
                EXPECT_EQ(fs::exists(clear), encrypted);
                const std::string audio = encrypted ? clear : target;
                // Compares the samples and not the files, as the headers may differ. An encrypted
                // part is read from its decrypted copy, a clear one straight from what StreamAid
                // wrote.
                EXPECT_EQ(olvane::test::wavSamples(olvane::test::readFile(audio)), recording);
                decrypted += encrypted ? 1 : 0;
            }
            partsPerMessage.push_back(count);
        }
        SysFreeString(targetText);
        SysFreeString(clearText);
        // One number per message in the order of the mailbox. The last two messages have no audio
        // part, so the inner loop has to cope with an empty iterator.
        EXPECT_EQ(partsPerMessage, (std::vector<int>{1, 3, 2, 0, 0}));
        // The encrypted part belongs to the message with three parts, which the test of the
        // message store expects for the same person.
        EXPECT_EQ(decrypted, 1);
    }
    // Comes after the block, when no object is left, so the servers can be unloaded before COM is
    // closed for this thread.
    CoFreeUnusedLibraries();
    CoUninitialize();
}

TEST_F(MakeDemoServerTest, BadArgumentsAreRefusedWithoutTouchingTheMachine)
{
    const std::map<std::string, std::string> before = snapshot();
    struct BadCase
    {
        std::vector<std::string> arguments;
        const char* messagePart;
    };
    // Two version numbers go one past their range, 10000 for the major and 32768 for the build.
    // Others have a part too few or too many, a sign, a leading blank or a trailing letter, none
    // of which may be accepted in part. A second --domino is no longer taken as the flag and,
    // being last, lacks a value, so it ends in the usage text.
    const std::vector<BadCase> cases = {
        {{MAKE_DEMO_SERVER, machine.path(), "--subscribers", "0"}, "--subscribers needs a number"},
        {{MAKE_DEMO_SERVER, machine.path(), "--subscribers", "12x"}, "--subscribers needs a number"},
        {{MAKE_DEMO_SERVER, machine.path(), "--subscribers"}, "usage"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", "7.0.1"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", "7.0.1.0.0"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", "7.-1.1.0"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", "10000.0.0.0"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", "7.0.1.32768"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version", " 7.0.1.0"}, "--version needs four numbers"},
        {{MAKE_DEMO_SERVER, machine.path(), "--version"}, "usage"},
        {{MAKE_DEMO_SERVER, machine.path(), "--colour", "blue"}, "usage"},
        {{MAKE_DEMO_SERVER}, "usage"},
        {{MAKE_DEMO_SERVER, machine.path(), "--domino", "--domino"}, "usage"},
        {{MAKE_DEMO_SERVER, machine.path(), "--exchange"}, "usage"},
        {{MAKE_DEMO_SERVER, "--list", machine.file("nothing-here")}, "no machine folder"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const tools::ProgramResult result = tools::runProgram(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        // The refusals are printed to stderr, so the captured output has to include it. The text
        // tells a refusal for the intended reason from one for another.
        EXPECT_NE(result.output.find(c.messagePart), std::string::npos) << result.output;
    }
    // The arguments are refused while they are read, before build() is called, so a single
    // comparison after all cases is enough.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MakeDemoServerTest, TheDominoSettingHasADominoDirectory)
{
    // Builds over the Exchange machine that SetUp() made, so this also covers changing the
    // directory type in an existing folder.
    const tools::ProgramResult result = tools::runProgram(
        {MAKE_DEMO_SERVER, machine.path(), "--domino", "--subscribers", std::to_string(kSubscribers)});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readRegistry("SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID").text, "KXDsDomino.KxIDCDomino.1");
    ASSERT_TRUE(fs::is_regular_file(machine.file("NotesDirectory.db")));

    Database db(machine.file("OlvaneDb"));
    EXPECT_EQ(db.rows("SELECT server, AddressBook FROM DominoAddressBook"),
              (std::vector<std::vector<std::string>>{{"CN=OLVANE-DEMO/O=Zorva", "names.nsf"}}));
    // Every directory id of a list or a subscriber is a Domino one: "01" and 32 hexadecimal digits.
    for (const char* sql : {"SELECT DirectoryID FROM vw_DistributionList WHERE DirectoryID IS NOT NULL",
                            "SELECT DirectoryID FROM vw_Subscriber WHERE DirectoryID IS NOT NULL"}) {
        const auto ids = db.rows(sql);
        // Without any id the loop below would check nothing and still pass.
        ASSERT_FALSE(ids.empty()) << sql;
        for (const auto& id : ids) {
            EXPECT_EQ(id[0].size(), 34u) << id[0];
            // With a start position of 0, rfind() can match only at the very beginning, so this
            // tests the prefix.
            EXPECT_EQ(id[0].rfind("01", 0), 0u) << id[0];
            // Only capital letters count as digits here, so an id in lower case fails.
            EXPECT_EQ(id[0].find_first_not_of("0123456789ABCDEF"), std::string::npos) << id[0];
        }
    }

    // Built again without --domino, the machine has no Notes directory left.
    build();
    // The file has to be deleted by the rebuild itself, as an Exchange build writes nothing in its
    // place.
    EXPECT_FALSE(fs::exists(machine.file("NotesDirectory.db")));
    EXPECT_EQ(readRegistry("SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID").text,
              "KXDsExchange.KxIDCExchange.1");
}

} // namespace
