/*
 * Gives each test a server database and a backup, with ways to write rows to the first and to read
 * rows from the second. Server rows go in through a SQLite connection opened and closed within the
 * call, while backup rows go through dbBackup, the run's own connection. SetUp has to come first,
 * since the other helpers build on the paths, the database and the log that it sets. Values travel
 * as db::Value and become text only for comparisons.
 */
#include "export/testing/SubscriberTestFixture.h"

#include "demo/DemoPeople.h"
#include "demo/DemoServerSql.h"
#include "demo/DemoSubscriberData.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/services/TimeZones.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QAction>
#include <QCheckBox>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Tries the types a fixture value may hold in turn; one that is neither integer, text nor bytes
// becomes Null.
db::Value fromFixture(const demo::FixtureValue& v)
{
    if (const auto* number = std::get_if<int64_t>(&v))
        return db::Value(*number);
    if (const auto* text = std::get_if<std::string>(&v))
        return db::Value(*text);
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&v))
        return db::Value(db::Bytes(*bytes));
    return db::Value::null();
}

db::Value orNull(const std::optional<std::string>& text)
{
    return text ? db::Value(*text) : db::Value::null();
}

// The index counts from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy
// the data at once, which the text case needs because its local string is gone before the
// statement is stepped.
void bind(sqlite3_stmt* statement, int index, const db::Value& v)
{
    switch (v.kind()) {
    case db::Value::Kind::Empty:
    case db::Value::Kind::Null:
        sqlite3_bind_null(statement, index);
        break;
    case db::Value::Kind::Boolean:
        sqlite3_bind_int(statement, index, v.toBool() ? 1 : 0);
        break;
    case db::Value::Kind::Double:
        sqlite3_bind_double(statement, index, v.toDouble());
        break;
    case db::Value::Kind::Text: {
        const std::string text = v.toText();
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case db::Value::Kind::Bytes:
        // The data pointer of an empty vector may be null, and sqlite3_bind_blob stores NULL for a
        // null pointer. The zero-length blob keeps empty bytes distinct from Null.
        if (v.bytes().empty())
            sqlite3_bind_zeroblob(statement, index, 0);
        else
            sqlite3_bind_blob(statement, index, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_TRANSIENT);
        break;
    default:
        // The remaining kinds are stored as 64-bit integers, so integer widths need no cases of
        // their own.
        sqlite3_bind_int64(statement, index, v.toLongLong());
        break;
    }
}

std::vector<std::pair<std::string, std::string>> columnsOf(const std::string& databasePath, const std::string& table)
{
    std::vector<std::pair<std::string, std::string>> columns;
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return columns;
}

} // namespace

void SubscriberTestFixture::SetUp()
{
    CoreTestFixture::SetUp();
    makeServerDatabase(demo::demoServerSql());

    backupPath = openBackupFromTemplate();
    streamFiles = makeStreamFilesFolder();
    setServerVersion(5, 0, 0, 1);

    // Globals and window controls can carry values over from an earlier test in the same process,
    // so they are set here explicitly.
    Use24HourDefault = 0;
    lLocalTimeZoneHash = 31459247; // Pacific Standard Time
    frmMain& window = forms::frmMain();
    window.chkIncludeSubscriberVoiceNames->setChecked(false);
    window.lblCurrentObject->clear();

    // The clock is fixed before the log is named and opened, so that whatever either takes from it
    // is the same in each run.
    vb::setClockForTesting(localTime(2024, 3, 14, 13, 5, 9));
    logPath = GenerateNewLogFileName();
    OpenLogFile(logPath);
}

// Packs two parts into each registry number, the first in the upper 16 bits: 5 and 0 give 5 << 16
// | 0 = 327680, and 0 and 1 give 1. The second part must stay below 65536 or it would run into the
// first. getVersion comes last, since it reads what was just written.
void SubscriberTestFixture::setServerVersion(int major, int minor, int release, int build)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Tavrel");
    SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Version Number", kRegistryNumber,
                     db::Value(int32_t{major << 16 | minor}));
    SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Build Number", kRegistryNumber,
                     db::Value(int32_t{release << 16 | build}));
    getVersion();
}

// Column names go into the SQL in double quotes and values through marks, so a row of Alias and
// Language ends in VALUES (?, ?). The row must name at least one column, as an empty list is not
// valid SQL here.
void SubscriberTestFixture::addServerRow(const std::string& view, const Row& row) const
{
    std::string names, marks;
    for (const auto& [column, value] : row) {
        names += (names.empty() ? "\"" : ", \"") + column + "\"";
        marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((machineFolder + "/OlvaneDb").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "INSERT INTO \"" + view + "\" (" + names + ") VALUES (" + marks + ")";
    const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    // The message is copied now because SQLite owns its buffer and closing the database ends its
    // life. The checks on both results wait until the handles are released, since a failing ASSERT
    // returns at once.
    const std::string error = sqlite3_errmsg(db);
    int stepped = SQLITE_DONE;
    if (prepared == SQLITE_OK) {
        int index = 1;
        for (const auto& entry : row)
            bind(statement, index++, entry.second);
        stepped = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    ASSERT_EQ(prepared, SQLITE_OK) << sql << ": " << error;
    ASSERT_EQ(stepped, SQLITE_DONE) << sql;
}

std::string SubscriberTestFixture::subscriberId(int n)
{
    return demo::demoSubscriberId(n);
}

// Builds the row in layers: the columns listed here, then the demo settings for the same n, then
// the changes, which win over both. For n = 3 the access id is "2003" and the call handler "CH-3".
Row SubscriberTestFixture::subscriberRow(int n, const Row& changes)
{
    const demo::DemoPerson person = demo::demoPerson(n);
    Row row = {
        {"SubscriberObjectID", db::Value(subscriberId(n))},
        {"Alias", db::Value(person.alias)},
        {"FirstName", orNull(person.firstName)},
        {"LastName", orNull(person.lastName)},
        {"DisplayName", orNull(person.displayName)},
        {"DTMFAccessID", db::Value(std::to_string(2000 + n))},
        {"SubscriberType", db::Value(int32_t{1})},
        {"CallHandlerObjectID", db::Value("CH-" + std::to_string(n))},
        {"DirectoryID", db::Value("DIR-" + std::to_string(n))},
        {"COSObjectID", db::Value(std::string("COS-1"))},
        {"LocationObjectID", db::Value(std::string("LOC-0"))},
        {"SMTPAddress", orNull(person.smtpAddress)},
        {"Language", db::Value(int32_t{1033})},
        {"ClockMode", db::Value(int32_t{1})},
        {"ListInDirectory", db::Value(int32_t{1})},
        {"HiddenInDirectory", db::Value(int32_t{0})},
        {"Undeletable", db::Value(int32_t{0})},
        {"TimeZoneID", db::Value(int32_t{-21625115})},
        {"StreamPath", db::Value::null()},
    };
    for (const demo::Field& setting : demo::demoSubscriberSettings(n, 1, "CH-OPENING"))
        row.emplace_back(setting.column, fromFixture(setting.value));
    // Names match without regard to case, so a change to "alias" replaces "Alias". The search goes
    // on after a match, so a column present twice can't keep its old value in one place.
    for (const auto& [column, value] : changes) {
        bool found = false;
        for (auto& entry : row) {
            if (vb::EqualsNoCase(entry.first, column)) {
                entry.second = value;
                found = true;
            }
        }
        if (!found)
            row.emplace_back(column, value);
    }
    return row;
}

std::vector<std::pair<std::string, std::string>> SubscriberTestFixture::serverColumns(const std::string& view) const
{
    return columnsOf(machineFolder + "/OlvaneDb", view);
}

std::vector<std::pair<std::string, std::string>> SubscriberTestFixture::backupColumns(const std::string& table) const
{
    return columnsOf(backupPath, table);
}

// The list entry's own id is derived from the subscriber's: "S1" gives "OBJ-S1". A Null subscriber
// gives just "OBJ-", so two such entries share one ObjectID.
void SubscriberTestFixture::listSubscriber(const db::Value& subscriberObjectId, bool selected,
                                           const std::string& displayName, int objectType) const
{
    dbBackup->Execute("INSERT INTO ObjectsToBackup (ObjectID, SubscriberObjectID, DisplayName, ObjectType, Selected) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {db::Value("OBJ-" + (subscriberObjectId.isNull() ? std::string() : subscriberObjectId.toText())),
                       subscriberObjectId, db::Value(displayName), db::Value(int32_t{objectType}),
                       db::Value(selected)});
}

std::vector<Row> SubscriberTestFixture::backupRows(const std::string& table) const
{
    std::vector<Row> rows;
    auto rs = dbBackup->OpenRecordset(table);
    // In DAO, MoveFirst on a recordset without rows is an error, so an empty table returns before
    // it.
    if (rs->RecordCount() == 0)
        return rows;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        Row row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            row.emplace_back(rs->Fields(i).Name(), rs->Fields(i).Value());
        rows.push_back(std::move(row));
    }
    return rows;
}

db::Value valueOf(const Row& row, const std::string& column)
{
    for (const auto& [name, value] : row)
        if (vb::EqualsNoCase(name, column))
            return value;
    // Empty, unlike Null, tells a missing column from one without a value: shown turns it into
    // "<empty>", which exposes a misspelt name in a comparison.
    return db::Value();
}

std::string shown(const db::Value& v)
{
    if (v.isNull())
        return "<null>";
    if (v.isEmpty())
        return "<empty>";
    if (v.isBytes())
        return "<" + std::to_string(v.bytes().size()) + " bytes>";
    return v.toText();
}

std::string comparable(const db::Value& v)
{
    if (v.kind() == db::Value::Kind::Boolean)
        return v.toBool() ? "1" : "0";
    return shown(v);
}

std::vector<std::string> SubscriberTestFixture::aliasesIn(const std::string& table) const
{
    std::vector<std::string> aliases;
    for (const Row& row : backupRows(table))
        aliases.push_back(shown(valueOf(row, "Alias")));
    return aliases;
}

std::vector<std::string> SubscriberTestFixture::errorLines() const
{
    std::vector<std::string> lines;
    // The search finds the text anywhere in a line; rfind from position 0 then keeps the lines
    // that start with it.
    for (const std::string& line : logLinesWith("(error)"))
        if (line.rfind("(error)", 0) == 0)
            lines.push_back(line);
    return lines;
}

std::string SubscriberTestFixture::writeStreamFile(const std::string& name, size_t size) const
{
    const std::string path = streamFiles + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    // Byte i holds i % 251, so byte 250 is 250 and byte 251 is 0 again. The period doesn't divide
    // power-of-two block sizes, so neighbouring blocks of such a size differ and a swap of them
    // would show.
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(i % 251));
    return path;
}
