#include "platform/db/SqliteConnection.h"

#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace {

using db::SqliteConnection;
using db::test::TempDir;

VbError openError(const std::string& path)
{
    try {
        SqliteConnection::forPath(path);
    } catch (const VbError& e) {
        return e;
    }
    return VbError(0, "opened");
}

std::string pragma(const SqliteConnection& c, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(c.handle(), sql, -1, &stmt, nullptr);
    std::string result;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return result;
}

TEST(SqliteConnectionTest, MissingFileIsNotCreated)
{
    TempDir dir;
    const std::string path = dir.file("missing.mdb");
    const VbError e = openError(path);
    EXPECT_EQ(e.number, 3024);
    EXPECT_EQ(e.description, "Could not find file '" + path + "'.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(openError(dir.file("no/such/folder.mdb")).number, 3024);
    EXPECT_EQ(openError(dir.path()).number, 3024); // a folder is no database file
}

TEST(SqliteConnectionTest, FileThatIsNoDatabaseStaysUntouched)
{
    TempDir dir;
    struct Garbage
    {
        const char* name;
        std::string content;
    };
    const Garbage files[] = {
        {"text.mdb", "This is not a database, just some text that is long enough.\n"},
        {"binary.mdb", std::string(8192, '\x5a')},
        {"empty.mdb", ""},
    };
    for (const Garbage& g : files) {
        SCOPED_TRACE(g.name);
        const std::string path = dir.file(g.name);
        db::test::writeWholeFile(path, g.content);
        const VbError e = openError(path);
        EXPECT_EQ(e.number, 3343);
        EXPECT_EQ(e.description, "Unrecognized database format '" + path + "'.");
        EXPECT_EQ(db::test::readWholeFile(path), g.content);
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
}

TEST(SqliteConnectionTest, OneConnectionPerFileWhateverThePathSpelling)
{
    TempDir dir;
    const std::string path = dir.file("backup.mdb");
    db::test::runScript(path, "CREATE TABLE t (a INTEGER);");
    std::filesystem::create_symlink(path, dir.file("link.mdb"));

    auto first = SqliteConnection::forPath(path);
    EXPECT_EQ(SqliteConnection::forPath(dir.path() + "/./backup.mdb"), first);
    EXPECT_EQ(SqliteConnection::forPath(dir.file("link.mdb")), first);
    // The DAO-like and ADO-like faces share it.
    auto database = db::dao::Database::OpenDatabase(path);
    EXPECT_EQ(database->connection(), first);

    // Once every user has let go, the next use opens anew.
    std::weak_ptr<SqliteConnection> old = first;
    first.reset();
    database.reset();
    EXPECT_TRUE(old.expired());
    auto again = SqliteConnection::forPath(path);
    EXPECT_NE(again->handle(), nullptr);
}

TEST(SqliteConnectionTest, JournalModeIsDeleteEvenForAFileLeftInWal)
{
    TempDir dir;
    const std::string path = dir.file("wal.mdb");
    db::test::runScript(path, "PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER);");
    auto c = SqliteConnection::forPath(path);
    EXPECT_EQ(pragma(*c, "PRAGMA journal_mode"), "delete");
    EXPECT_NE(pragma(*c, "PRAGMA busy_timeout"), "0");
    EXPECT_EQ(pragma(*c, "PRAGMA synchronous"), "2"); // FULL: never lowered
}

} // namespace

namespace {

TEST(SqliteConnectionTest, FileReplacedAtTheSamePathGetsAConnectionOfItsOwn)
{
    // A run that stopped early keeps its database open; the next run deletes the file at
    // that path and copies the template there anew. Its rows must reach the new file.
    TempDir dir;
    const std::string path = dir.file("backup.mdb");
    const std::string templ = dir.file("template.mdb");
    sqlite3* raw = nullptr;
    sqlite3_open(templ.c_str(), &raw);
    sqlite3_exec(raw, "CREATE TABLE T (Name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    std::filesystem::copy_file(templ, path);

    auto earlier = db::dao::Database::OpenDatabase(path);
    std::filesystem::remove(path);
    std::filesystem::copy_file(templ, path);
    auto later = db::dao::Database::OpenDatabase(path);
    EXPECT_NE(earlier->connection(), later->connection());
    later->Execute("INSERT INTO T (Name) VALUES (?)", {db::Value("kept")});
    earlier.reset();

    sqlite3_open(path.c_str(), &raw);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM T", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

} // namespace
