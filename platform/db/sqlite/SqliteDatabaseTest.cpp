/*
 * Exercises SqliteDatabase, SqliteStatement and SqliteTransaction together on a real file in a
 * temporary folder. The fixture gives each test an empty folder; makeFile then builds a one-table
 * file, and rows counts its records through a connection of its own. That second connection sees
 * committed changes only, which is how the transaction tests tell a commit from a rollback.
 */
#include "platform/db/sqlite/SqliteDatabase.h"
#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/db/sqlite/SqliteTransaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

class SqliteDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("sqlite-helper-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left behind.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_path = (m_folder / "file.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A file with one table t(x) holding the given rows.
    void makeFile(int rows)
    {
        SqliteDatabase db;
        // A failed ASSERT returns from makeFile alone; the calling test goes on. The table must
        // not exist yet, or the CREATE TABLE below fails.
        ASSERT_EQ(db.open(m_path, {SqliteOpenMode::Create}), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE TABLE t(x)"), SQLITE_OK);
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(db.exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
    }

    int64_t rows()
    {
        SqliteDatabase db;
        EXPECT_EQ(db.open(m_path, {SqliteOpenMode::ReadOnly}), SQLITE_OK);
        // Declared after db, so the statement is finalized before its connection closes.
        SqliteStatement count(db, "SELECT count(*) FROM t");
        EXPECT_EQ(count.step(), SQLITE_ROW);
        return count.integer(0);
    }

    std::filesystem::path m_folder;
    std::string m_path;
};

TEST_F(SqliteDatabaseTest, ModesDecideWhetherTheFileIsMadeAndWritten)
{
    SqliteDatabase db;
    EXPECT_NE(db.open(m_path, {SqliteOpenMode::ReadOnly}), SQLITE_OK);
    EXPECT_NE(db.open(m_path, {SqliteOpenMode::ReadWrite}), SQLITE_OK);
    EXPECT_FALSE(db);
    EXPECT_FALSE(std::filesystem::exists(m_path)) << "only Create makes a missing file";

    makeFile(1);
    ASSERT_EQ(db.open(m_path, {SqliteOpenMode::ReadOnly}), SQLITE_OK);
    // The mask reduces an extended result code to its primary code in the low byte.
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (2)") & 0xFF, SQLITE_READONLY);
    // Opening again closes the read-only connection first.
    ASSERT_EQ(db.open(m_path, {SqliteOpenMode::ReadWrite, SqliteThreading::NoMutex}), SQLITE_OK);
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
    db.close();
    EXPECT_EQ(rows(), 2);
}

TEST_F(SqliteDatabaseTest, PragmasRunAtOpenAndTheirFailureLeavesNothingOpen)
{
    makeFile(0);
    SqliteDatabase db;
    ASSERT_EQ(
        db.open(m_path, {SqliteOpenMode::ReadWrite, SqliteThreading::Default, 0, false, "PRAGMA journal_mode=OFF"}),
        SQLITE_OK);
    // Asked on the same connection, because the OFF mode belongs to the connection and is not
    // stored in the file.
    SqliteStatement mode(db, "PRAGMA journal_mode");
    ASSERT_EQ(mode.step(), SQLITE_ROW);
    EXPECT_EQ(mode.text(0), "off");

    SqliteDatabase bad;
    // The file itself opens; running the text as SQL fails, and the handle is closed again.
    EXPECT_NE(bad.open(m_path, {SqliteOpenMode::ReadWrite, SqliteThreading::Default, 0, false, "NOT SQL"}), SQLITE_OK);
    EXPECT_FALSE(bad);
}

TEST_F(SqliteDatabaseTest, TransactionKeepsOnlyWhatWasCommitted)
{
    makeFile(1);
    SqliteDatabase db;
    ASSERT_EQ(db.open(m_path, {SqliteOpenMode::ReadWrite}), SQLITE_OK);
    {
        SqliteTransaction transaction(db.get(), SqliteTransaction::Lock::Immediate);
        ASSERT_EQ(transaction.began(), SQLITE_OK);
        ASSERT_EQ(db.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
    } // an early return: rolled back
    EXPECT_EQ(rows(), 1);
    // Unwinding destroys the transaction before the handler is entered, so the rollback is done by
    // the time the rows are counted.
    try {
        SqliteTransaction transaction(db.get(), SqliteTransaction::Lock::Deferred);
        ASSERT_EQ(db.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows(), 1);
    {
        SqliteTransaction transaction(db.get(), SqliteTransaction::Lock::Deferred);
        ASSERT_EQ(db.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
        // A successful commit leaves the destructor nothing to roll back.
        EXPECT_EQ(transaction.commit(), SQLITE_OK);
    }
    EXPECT_EQ(rows(), 2);
}

TEST_F(SqliteDatabaseTest, ImmediateTransactionAnswersBusyWhileAnotherWriterHoldsTheFile)
{
    makeFile(0);
    // Both connections keep the default busy timeout of 0, so the refused BEGIN answers at once
    // instead of waiting.
    SqliteDatabase holder;
    SqliteDatabase waiter;
    ASSERT_EQ(holder.open(m_path, {SqliteOpenMode::ReadWrite}), SQLITE_OK);
    ASSERT_EQ(waiter.open(m_path, {SqliteOpenMode::ReadWrite}), SQLITE_OK);
    // Declared after the connections, so the rollback at the end of the test still finds its
    // connection open.
    SqliteTransaction held(holder.get(), SqliteTransaction::Lock::Immediate);
    ASSERT_EQ(held.began(), SQLITE_OK);
    SqliteTransaction refused(waiter.get(), SqliteTransaction::Lock::Immediate);
    EXPECT_EQ(refused.began(), SQLITE_BUSY);
    EXPECT_EQ(refused.commit(), SQLITE_BUSY) << "a transaction that never began commits nothing";
}

TEST_F(SqliteDatabaseTest, StatementBindsAndReadsEveryKindAndReportsAFailedPreparation)
{
    makeFile(0);
    SqliteDatabase db;
    ASSERT_EQ(db.open(m_path, {SqliteOpenMode::ReadWrite}), SQLITE_OK);
    ASSERT_EQ(db.exec("CREATE TABLE v(i, r, s, b, n)"), SQLITE_OK);
    SqliteStatement insert(db, "INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)");
    // The length is given because a plain C string would end at the NUL.
    const std::string text("a\0b", 3);
    // A plain int would be ambiguous between the int64_t and double overloads.
    insert.bind(1, int64_t{-7});
    insert.bind(2, 2.5);
    insert.bind(3, text);
    insert.bindBlob(4, std::string("\x01\x00\x02", 3));
    insert.bind(5, std::optional<std::string>());
    EXPECT_TRUE(insert.run());

    SqliteStatement read(db, "SELECT i, r, s, b, n FROM v");
    ASSERT_EQ(read.step(), SQLITE_ROW);
    // Columns count from 0, whereas the parameters bound above count from 1.
    EXPECT_EQ(read.integer(0), -7);
    EXPECT_EQ(read.real(1), 2.5);
    EXPECT_EQ(read.text(2), text) << "a text keeps its NUL";
    EXPECT_EQ(read.type(3), SQLITE_BLOB);
    EXPECT_EQ(read.bytes(3), std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(read.isNull(4));
    EXPECT_EQ(read.optionalText(4), std::nullopt);
    EXPECT_EQ(read.step(), SQLITE_DONE);

    SqliteStatement missing(db, "SELECT nothing FROM nowhere");
    EXPECT_FALSE(missing.ok());
    // The statement never reaches SQLite's step; the stored preparation error is returned.
    EXPECT_EQ(missing.step(), SQLITE_ERROR);
    EXPECT_FALSE(missing.run());
}

} // namespace
} // namespace platform
