// The database templates of the program folder, as MakeTemplates built them, and
// MakeTemplates itself on bad input.

#include "tools/SqliteFileBuilder.h"
#include "tools/testing/RunProgram.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both texts are compared exactly, so the type must be spelled as in the template's SQL.
struct ExpectedColumn
{
    const char* name;
    const char* type; // declared type
};

// Describes one table of one template. A template with several tables has an entry for each, and
// each entry is checked on its own copy of the file.
struct ExpectedTable
{
    const char* templateFile;
    const char* table;
    std::vector<ExpectedColumn> columns;
};

// The columns stand in the order of the table's declaration, because the test compares the names
// as an ordered list. A column added to a template, renamed or moved needs the same change here.
const std::vector<ExpectedTable> kTemplates = {
    {"emptydb.mdb",
     "VersionInfo",
     {{"AppVersionMajor", "INTEGER"},
      {"AppVersionMinor", "INTEGER"},
      {"AppVersionRev", "INTEGER"},
      {"OlvaneVersionMajor", "INTEGER"},
      {"OlvaneVersionMinor", "INTEGER"},
      {"OlvaneVersionRev", "INTEGER"},
      {"OlvaneVersionBuild", "INTEGER"},
      {"OlvaneVersionbQRN", "BIT"},
      {"UserName", "TEXT"},
      {"DomainName", "TEXT"},
      {"BackedUpServerName", "TEXT"},
      {"BackupStartTime", "DATETIME"},
      {"OlvaneServerName", "TEXT"},
      {"LogFileZIP", "BLOB"}}},
    {"emptydb.mdb", "OlvaneTimeZones", {{"DisplayName", "TEXT"}, {"TESKHash", "INTEGER"}, {"GMTOffset", "INTEGER"}}},
    {"emptydb.mdb",
     "ObjectsToBackup",
     {{"ObjectID", "TEXT"},
      {"SubscriberObjectID", "TEXT"},
      {"DisplayName", "TEXT"},
      {"ObjectType", "INTEGER"},
      {"Selected", "BIT"}}},
    {"EmptyMessages.mdb",
     "Messages",
     {{"FromAddress", "TEXT"},
      {"FromAlias", "TEXT"},
      {"ToSubscriberObjectID", "TEXT"},
      {"ToAlias", "TEXT"},
      {"ArrivalTime", "DATETIME"},
      {"Subject", "TEXT"},
      {"CallerANI", "TEXT"},
      {"SensitivityPrivate", "BIT"},
      {"PriorityUrgent", "BIT"},
      {"Read", "BIT"},
      {"Outsidecaller", "BIT"},
      {"MessageID", "TEXT"},
      {"IsSecure", "BIT"},
      {"MessageAttachment", "BLOB"}}},
};

std::string programFolderFile(const std::string& name)
{
    return std::string(VELKAR_PROGRAM_DIR) + "/" + name;
}

// Owns one SQLite connection for the length of a test. A copy of the object would close the same
// handle a second time, so pass it by reference.
class Database
{
public:
    explicit Database(const std::string& path)
    {
        // Without the CREATE flag a missing file is an error instead of a new empty database.
        // ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    // SQLite hands out a handle even when opening fails, and it must be closed as well; closing a
    // null handle does nothing.
    ~Database() { sqlite3_close(m_db); }
    sqlite3* handle() const { return m_db; }

    // The first column of the first row of a query, as text ("" for none or NULL).
    std::string scalar(const std::string& sql) const
    {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // first. SQL that fails to prepare also yields "", which then fails the caller's
        // comparison with a real value.
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    std::vector<std::string> columnNames(const std::string& table) const
    {
        std::vector<std::string> names;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
        sqlite3_finalize(statement);
        return names;
    }

private:
    sqlite3* m_db = nullptr;
};

// A copy of a template, so that the checks that write never touch the shipped file.
class TemplateCopy
{
public:
    explicit TemplateCopy(const std::string& templateFile) : m_path(m_folder.path() + "/" + templateFile)
    {
        fs::copy_file(programFolderFile(templateFile), m_path);
    }
    const std::string& path() const { return m_path; }

private:
    // Must stay declared before m_path, since members are initialized in this order and m_path is
    // made from the folder's path.
    tools::TempFolder m_folder;
    std::string m_path;
};

// Reads the layout back from SQLite itself: names and order through table_info, declared type and
// collation through the column metadata.
TEST(Templates, HoldTheirTablesWithTheColumnsInOrderAndNoRows)
{
    for (const ExpectedTable& expected : kTemplates) {
        SCOPED_TRACE(std::string(expected.templateFile) + " " + expected.table);
        // Stops here with a clear message; otherwise copy_file would throw on the missing
        // template.
        ASSERT_TRUE(fs::exists(programFolderFile(expected.templateFile)));
        TemplateCopy copy(expected.templateFile);
        // Declared after the copy, so the connection is closed before the copy's folder object is
        // destroyed.
        Database db(copy.path());

        std::vector<std::string> wantedNames;
        for (const ExpectedColumn& column : expected.columns)
            wantedNames.emplace_back(column.name);
        EXPECT_EQ(db.columnNames(expected.table), wantedNames);
        EXPECT_EQ(db.scalar(std::string("SELECT COUNT(*) FROM ") + expected.table), "0");

        for (const ExpectedColumn& column : expected.columns) {
            SCOPED_TRACE(column.name);
            const char* type = nullptr;
            const char* collation = nullptr;
            // The null arguments are results the test has no use for: not-null, primary key and
            // autoincrement. An unknown column gives an error code, and the assertion keeps the
            // unset pointers from being compared.
            ASSERT_EQ(sqlite3_table_column_metadata(db.handle(), nullptr, expected.table, column.name, &type,
                                                    &collation, nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // SQLite keeps the declared type as it was written, so "BIT" and "DATETIME" come back
            // literally although it has no such storage classes.
            EXPECT_STREQ(type, column.type);
            // The server and the old database engine compare text without case.
            if (std::string(column.type) == "TEXT") {
                EXPECT_STREQ(collation, "NOCASE");
            }
        }
    }
}

// Works through a fresh connection. WAL mode is recorded in the database file, so a template left
// in it would answer "wal" here.
TEST(Templates, KeepTheJournalModeDeleteAndStoreYesNoAsOneOrZero)
{
    TemplateCopy copy("emptydb.mdb");
    Database db(copy.path());
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "delete");

    // A new row that sets no yes/no value reads No, and "selected=true" finds the Yes rows.
    ASSERT_EQ(sqlite3_exec(db.handle(),
                           "INSERT INTO ObjectsToBackup (ObjectID, ObjectType) VALUES ('{A}', 1);"
                           "INSERT INTO ObjectsToBackup (ObjectID, ObjectType, Selected) VALUES ('{B}', 1, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The insert left Selected out, so "0" can only come from the column's default; NULL would
    // read as "".
    EXPECT_EQ(db.scalar("SELECT Selected FROM ObjectsToBackup WHERE ObjectID='{A}'"), "0");
    // SQLite treats true as 1, so the row {B} matches and {A} with its 0 does not.
    EXPECT_EQ(db.scalar("SELECT ObjectID FROM ObjectsToBackup WHERE selected=true AND ObjectType= 1"), "{B}");
    // The stored value is '{A}'; the lower-case '{a}' finds it only through the column's NOCASE
    // collation.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ObjectsToBackup WHERE objectid='{a}'"), "1");
}

// The output lies two folders deep below an empty one, so the run succeeds only if the builder
// creates the missing parents.
TEST(MakeTemplates, BuildsIntoAFolderThatDoesNotExistYet)
{
    tools::TempFolder folder;
    const std::string sql = folder.path() + "/t.sql";
    // The stream is a temporary object, so the file is flushed and closed at the end of this
    // statement, before the program reads it.
    std::ofstream(sql) << "CREATE TABLE T (Name TEXT COLLATE NOCASE);\n";
    const std::string output = folder.path() + "/new/sub/t.mdb";

    const tools::ProgramResult result = tools::runProgram({MAKE_TEMPLATES, sql, output});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    Database db(output);
    EXPECT_EQ(db.columnNames("T"), std::vector<std::string>{"Name"});
}

// Builds a good template first, then runs each bad case against it. Each must exit with 1, name
// its cause and leave the template byte for byte the same.
TEST(MakeTemplates, BadInputIsReportedAndLeavesTheEarlierTemplateAlone)
{
    tools::TempFolder folder;
    const std::string output = folder.path() + "/t.mdb";
    const std::string goodSql = folder.path() + "/good.sql";
    std::ofstream(goodSql) << "CREATE TABLE Kept (A INTEGER);\n";
    ASSERT_EQ(tools::runProgram({MAKE_TEMPLATES, goodSql, output}).exitCode, 0);
    const std::string before = tools::readTextFile(output);

    struct BadCase
    {
        // Only labels the case in a failure message; messagePart is the text that the program's
        // output has to contain.
        const char* what;
        std::vector<std::string> arguments;
        const char* messagePart;
    };
    const std::string badSql = folder.path() + "/bad.sql";
    // The second statement fails after the first succeeded: nothing of it may land.
    std::ofstream(badSql) << "CREATE TABLE Half (A INTEGER);\nCREATE TABLE Broken (;\n";
    const std::vector<BadCase> cases = {
        {"SQL with an error", {MAKE_TEMPLATES, badSql, output}, "syntax error"},
        {"no SQL file", {MAKE_TEMPLATES, folder.path() + "/missing.sql", output}, "cannot read"},
        {"a folder as the SQL file", {MAKE_TEMPLATES, folder.path(), output}, "cannot read"},
        {"too few arguments", {MAKE_TEMPLATES, goodSql}, "usage"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tools::ProgramResult result = tools::runProgram(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find(c.messagePart), std::string::npos) << result.output;
        EXPECT_EQ(tools::readTextFile(output), before);
    }
    // No temporary file is left behind.
    std::vector<std::string> left;
    // The iteration order is unspecified, hence the sort. A leftover ".building-<pid>" file or its
    // journal would appear as an extra name.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bad.sql", "good.sql", "t.mdb"}));
}

} // namespace
