/*
 * Drives the shared connection against real database files and judges it by what is then on the
 * disk: file sizes, header bytes, side files and row counts. A typical test builds a file by
 * script, opens it through the DAO-like face, writes, and then lets go, folds back or kills the
 * writer before it looks. Who still holds a connection decides what happens, because the last
 * release folds the file back and a later open of the same file shares a connection still in use.
 * The order in which the tests reset their pointers is therefore part of what they check.
 */
#include "platform/db/SqliteConnection.h"

#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/testing/DbTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using db::SqliteConnection;
using db::test::TempDir;

// Turns the outcome of an open into a value: the caught error, or number 0 when the open
// succeeded. The returned pointer is not kept, so a successful open leaves no user behind.
VbError openError(const std::string& path)
{
    try {
        SqliteConnection::forPath(path);
    } catch (const VbError& e) {
        return e;
    }
    return VbError(0, "opened");
}

// Reads the first column of the first row as text, or an empty string when there is no row. It
// must run on the connection's own handle: synchronous and busy_timeout belong to a connection,
// not to the file, so a second connection would report its own settings.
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
    // A missing parent folder gives the same number as a missing file.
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
    // The empty file is the special case: SQLite itself takes a file of zero bytes as a new, empty
    // database, so its refusal has to come from the connection's own check.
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
        // Comparing the bytes shows that the refusal came before anything was written, such as a
        // fresh header in the empty file.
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
    // The pointers themselves are compared, so equality means one shared object and not merely two
    // connections to one file.
    EXPECT_EQ(SqliteConnection::forPath(dir.path() + "/./backup.mdb"), first);
    EXPECT_EQ(SqliteConnection::forPath(dir.file("link.mdb")), first);
    // The DAO-like and ADO-like faces share it.
    auto database = db::dao::Database::OpenDatabase(path);
    EXPECT_EQ(database->connection(), first);

    // Once every user has let go, the next use opens anew.
    std::weak_ptr<SqliteConnection> old = first;
    // Both users have to go, since the database object holds the connection as well. The weak
    // pointer only watches and does not keep it alive.
    first.reset();
    database.reset();
    EXPECT_TRUE(old.expired());
    auto again = SqliteConnection::forPath(path);
    EXPECT_NE(again->handle(), nullptr);
}

TEST(SqliteConnectionTest, AFileLeftInWalTakesTheModeAskedFor)
{
    TempDir dir;
    const std::string path = dir.file("wal.mdb");
    // Write-ahead logging is recorded in the file's header, so the next open finds the file in
    // that mode whatever mode it asks for.
    db::test::runScript(path, "PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER);");
    {
        // The block ends this user's hold. Without it the open below would share this connection
        // instead of getting one set up for its own mode.
        auto c = SqliteConnection::forPath(path, db::WriteMode::TrueFileSize);
        EXPECT_EQ(pragma(*c, "PRAGMA journal_mode"), "delete");
        // With a timeout of 0, a lock held by another connection would fail a statement at once
        // instead of making it wait.
        EXPECT_NE(pragma(*c, "PRAGMA busy_timeout"), "0");
    }
    auto c = SqliteConnection::forPath(path);
    EXPECT_EQ(pragma(*c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma(*c, "PRAGMA synchronous"), "1"); // NORMAL: only checkpoints sync
}

// What a completed run must leave: one file in rollback-journal mode, nothing beside it,
// every row in it, sound.
void expectOneSoundFile(const std::string& path, int64_t rows)
{
    // Side files are looked for first, before the queries below open the database again.
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(path + side)) << side;
    const std::string bytes = db::test::readWholeFile(path);
    // Guards the index below; a failed assertion leaves this helper only, and the calling test
    // goes on.
    ASSERT_GT(bytes.size(), 19u);
    // Byte 18 of an SQLite header is the write version: 1 for a rollback journal, 2 for a
    // write-ahead log.
    EXPECT_EQ(bytes[18], 1) << "the header still names the write-ahead log";
    EXPECT_EQ(db::test::queryRows(path, "PRAGMA integrity_check")[0][0], db::Value("ok"));
    EXPECT_EQ(db::test::queryRows(path, "SELECT COUNT(*) FROM t")[0][0], db::Value(static_cast<int32_t>(rows)));
}

TEST(SqliteConnectionTest, RowsGoThroughTheLogAndFoldBackIntoOneFile)
{
    enum class End { LastUserLetsGo, ProcessEnds };
    for (const End end : {End::LastUserLetsGo, End::ProcessEnds}) {
        SCOPED_TRACE(end == End::ProcessEnds ? "process ends" : "last user lets go");
        TempDir dir;
        const std::string path = dir.file("backup.mdb");
        db::test::runScript(path, "CREATE TABLE t (a INTEGER, b TEXT);");
        auto database = db::dao::Database::OpenDatabase(path);
        for (int i = 0; i < 200; ++i)
            database->Execute("INSERT INTO t VALUES (?, ?)", {db::Value(i), db::Value(std::string(300, 'x'))});
        // The log exists only while the database is in use, so this is checked before the release
        // or the fold-back.
        EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
        if (end == End::LastUserLetsGo) {
            database->Close();
            database.reset();
            expectOneSoundFile(path, 200);
        } else {
            // The database object is still open here, so this fold-back is not caused by a last
            // release.
            EXPECT_TRUE(db::foldBackAllDatabases());
            expectOneSoundFile(path, 200);
            // The connection stays usable; the next fold-back leaves one file again.
            database->Execute("INSERT INTO t VALUES (?, ?)", {db::Value(200), db::Value("after")});
            EXPECT_EQ(db::test::queryRows(path, "SELECT b FROM t WHERE a = 200")[0][0], db::Value("after"));
            EXPECT_TRUE(db::foldBackAllDatabases());
            // 200 rows from the loop and the one added after the first fold-back make 201.
            expectOneSoundFile(path, 201);
        }
    }
}

TEST(SqliteConnectionTest, AnUnfinishedTransactionIsNotFoldedIn)
{
    TempDir dir;
    const std::string path = dir.file("backup.mdb");
    db::test::runScript(path, "CREATE TABLE t (a INTEGER);");
    auto database = db::dao::Database::OpenDatabase(path);
    // This insert runs outside a transaction and commits on its own, so it has to survive; the one
    // after BeginTrans is still uncommitted when the fold-back rolls it back, which leaves 1 row.
    database->Execute("INSERT INTO t VALUES (1)");
    database->BeginTrans();
    database->Execute("INSERT INTO t VALUES (2)");
    EXPECT_TRUE(db::foldBackAllDatabases());
    expectOneSoundFile(path, 1);
}

// The folder of a run that did not complete goes before the process ends: its database
// is passed over, not reported as one that could not be made durable.
TEST(SqliteConnectionTest, ADatabaseWhoseFolderWasRemovedIsPassedOverAtTheEnd)
{
    TempDir dir;
    const std::string folder = dir.file("run");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/backup.mdb";
    db::test::runScript(path, "CREATE TABLE t (a INTEGER);");
    auto database = db::dao::Database::OpenDatabase(path);
    database->Execute("INSERT INTO t VALUES (1)");
    // The connection still has the file open, and on a POSIX system an open file outlives its
    // name. The fold-back therefore meets a working handle whose path leads nowhere.
    std::filesystem::remove_all(folder);
    // Capturing starts only now, so that the text compared below comes from the fold-back alone.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(db::foldBackAllDatabases());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SqliteConnectionTest, TrueFileSizeModeShowsEachCommitInTheFileSize)
{
    TempDir dir;
    const std::string path = dir.file("messages.mdb");
    db::test::runScript(path, "CREATE TABLE t (a INTEGER, b BLOB);");
    auto database = db::dao::Database::OpenDatabase(path, db::WriteMode::TrueFileSize);
    const auto size = [&] { return std::filesystem::file_size(path); };
    // The size as SQLite counts it, pages times page size. It equals the size in the file system
    // only when each page of the database has reached the file itself.
    const auto pages = [&] {
        return std::stoull(pragma(*database->connection(), "PRAGMA page_count")) *
               std::stoull(pragma(*database->connection(), "PRAGMA page_size"));
    };
    uintmax_t before = size();
    for (int i = 0; i < 5; ++i) {
        database->Execute("INSERT INTO t VALUES (?, ?)", {db::Value(i), db::Value(db::test::patternBytes(50000))});
        EXPECT_EQ(size(), pages());
        // The margin allows for pages that already had room. With pages of 4096 bytes, for
        // example, a value of 50000 bytes needs at least 12 full pages, or 49152 bytes.
        EXPECT_GE(size(), before + 40000); // the row is in the file, not beside it
        before = size();
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
    database.reset();
    expectOneSoundFile(path, 5);
}

TEST(SqliteConnectionTest, AKilledWriterLeavesASoundFile)
{
    // A child writes small rows and large ones until it is killed; whatever moment the
    // kill hits, the next open finds a sound file and whole rows.
    for (const int delayMs : {1, 5, 20, 60, 150}) {
        for (const db::WriteMode mode : {db::WriteMode::ManySmallRows, db::WriteMode::TrueFileSize}) {
            SCOPED_TRACE(std::to_string(delayMs) + " ms");
            TempDir dir;
            const std::string path = dir.file("backup.mdb");
            db::test::runScript(path, "CREATE TABLE t (a INTEGER, b BLOB);");
            // The fork comes before the child opens the database, because an SQLite connection
            // must not be carried across a fork.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto database = db::dao::Database::OpenDatabase(path, mode);
                auto rs = database->OpenRecordset("t");
                // The loop has no end condition, so the child stays in it until the kill and does
                // not run on into the parent's checks.
                for (int i = 0;; ++i) {
                    rs->AddNew();
                    rs->Fields("a") = db::Value(i);
                    // Rows 9, 19, 29 and so on hold 5242880 bytes and the others 2000, so that a
                    // kill can land in either kind of write.
                    const size_t size = i % 10 == 9 ? (5u << 20) : 2000;
                    rs->Fields("b").AppendChunk(db::test::patternBytes(size, static_cast<unsigned>(i)));
                    rs->Update();
                }
            }
            ::usleep(static_cast<useconds_t>(delayMs * 1000));
            ::kill(child, SIGKILL);
            // Waiting for the child makes sure it is gone, and its file locks with it, before the
            // database is opened again.
            int status = 0;
            ::waitpid(child, &status, 0);
            // The next open recovers the log or rolls back the hot journal.
            SqliteConnection::forPath(path, mode).reset();
            EXPECT_EQ(db::test::queryRows(path, "PRAGMA integrity_check")[0][0], db::Value("ok"));
            // How many rows there are depends on how far the child got, possibly none, so the
            // count is not checked. Each row's own number tells its expected length: row 19 must
            // have 5242880 bytes, row 20 must have 2000.
            const auto rows = db::test::queryRows(path, "SELECT a, length(b) FROM t");
            for (const auto& row : rows)
                EXPECT_EQ(row[1].toLong(), row[0].toLong() % 10 == 9 ? (5 << 20) : 2000);
        }
    }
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

    // Held across the replacement on purpose: while it keeps the old file open, the new file at
    // the same path cannot be given the old one's inode number.
    auto earlier = db::dao::Database::OpenDatabase(path);
    std::filesystem::remove(path);
    std::filesystem::copy_file(templ, path);
    auto later = db::dao::Database::OpenDatabase(path);
    EXPECT_NE(earlier->connection(), later->connection());
    later->Execute("INSERT INTO T (Name) VALUES (?)", {db::Value("kept")});
    // Letting go of the earlier connection folds back while the path already names the new file.
    // Doing it before the count shows that this leaves the new file's row alone.
    earlier.reset();

    // A plain SQLite connection opened by path sees what the path names now. The later connection
    // is still open, so its row may still be in the log, which SQLite reads along with the file.
    sqlite3_open(path.c_str(), &raw);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM T", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

} // namespace
