/*
 * Exercises the DAO-like database and record sets on SQLite files in temporary directories. The
 * fixture builds a file from kSchema and opens it; tests write through Database, Recordset and
 * Field and often read back with queryRows, which gets the path and not the Database object, so
 * that the file's content is what is compared. Failures are checked by error number through
 * errorOf. The sweep at the end arms a fault at one counted call after another and compares the
 * file with the rows that should have survived.
 */
#include "platform/db/Dao.h"

#include "platform/db/ChunkSpill.h"
#include "platform/db/FaultInjection.h"
#include "platform/db/SqliteConnection.h"
#include "platform/testing/DbTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using db::Bytes;
using db::Value;
using db::dao::Database;
using db::dao::Recordset;
using db::test::queryRows;

// Alias is unique without regard to case, which the duplicate test needs, and Extension has a
// default to tell an Empty value from Null. VersionInfo declares no key, so its record sets walk
// SQLite's implicit rowid.
const char* const kSchema = R"(
CREATE TABLE Subscribers (
    ID INTEGER PRIMARY KEY,
    Alias TEXT COLLATE NOCASE UNIQUE,
    Extension TEXT COLLATE NOCASE DEFAULT 'none',
    Active BIT,
    Created DATETIME,
    Score REAL,
    Counter INTEGER,
    VoiceName BLOB
);
CREATE TABLE VersionInfo (Version TEXT, LogFileZIP BLOB);
)";

// The error number a statement throws, 0 when it does not.
int errorOf(const std::function<void()>& statement)
{
    // Only VbError is turned into a number; another exception type passes through and fails the
    // test.
    try {
        statement();
    } catch (const VbError& e) {
        return e.number;
    }
    return 0;
}

class DaoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.file("backup.mdb");
        db::test::runScript(path, kSchema);
        database = Database::OpenDatabase(path);
    }
    // Disarms after each test, so that a fault left armed cannot hit the next one.
    void TearDown() override { db::disarmFault(); }

    // Assigns two columns only; the others keep their defaults, and ID is given out by SQLite.
    void addSubscriber(Recordset& rs, const std::string& alias, int counter)
    {
        rs.AddNew();
        rs.Fields("Alias") = Value(alias);
        rs.Fields("Counter") = Value(counter);
        rs.Update();
    }

    // Declared before the database and so destroyed after it: the connection is released before
    // the directory object goes.
    db::test::TempDir dir;
    std::string path;
    std::shared_ptr<Database> database;
};

TEST_F(DaoTest, AddNewStoresValuesInTheirSqliteTypes)
{
    // The lower-case table and field names here also check that lookups ignore case.
    auto rs = database->OpenRecordset("subscribers");
    rs->AddNew();
    rs->Fields("alias") = Value("jsmith");
    rs->Fields("Active") = Value(true);
    // Date values count days from 1899-12-30, so 36526 is 2000-01-01 and the fraction .25 is six
    // hours, stored as the text "2000-01-01 06:00:00".
    rs->Fields("Created") = Value::date(36526.25);
    rs->Fields("Score") = Value(2.5);
    rs->Fields("Counter") = Value(int16_t{7});
    rs->Fields("VoiceName") = Value(Bytes{1, 0, 2});
    rs->Fields("Extension") = Value(); // Empty: the column keeps its default
    rs->Update();
    rs->AddNew();
    rs->Fields("Alias") = Value("nobody");
    // Unlike Empty in the first row, Null is an assigned value and overrides the default 'none'.
    rs->Fields("Extension") = Value::null();
    rs->Fields("Active") = Value(0); // a number into a yes/no column
    rs->Update();
    rs->Close();

    const auto rows = queryRows(path, "SELECT Alias, typeof(Active), Active, Created, Score, Counter, "
                                      "typeof(VoiceName), VoiceName, Extension FROM Subscribers ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<Value> first = {Value("jsmith"), Value("integer"), Value(1),      Value("2000-01-01 06:00:00"),
                                      Value(2.5),      Value(7),         Value("blob"), Value(Bytes{1, 0, 2}),
                                      Value("none")};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1][2], Value(0));
    // Column 8 of the query is Extension: Null here, but 'none' in the first row.
    EXPECT_TRUE(rows[1][8].isNull());
    // The program's yes/no queries hold on what was written.
    EXPECT_EQ(queryRows(path, "SELECT count(*) FROM Subscribers WHERE Active = true")[0][0], Value(1));
}

// One stored literal and the value a record set should make of it. The literal goes into the SQL
// text as it stands, so the conversions done on writing play no part.
struct ReadCase
{
    const char* column;
    const char* stored; // SQL literal
    Value expected;
};

// Besides the plain cases, -1 must read as true, text that is no date must come back as text, and
// 5000000000, beyond the 32-bit maximum of 2147483647, must arrive as a 64-bit integer. An empty
// blob must stay distinct from Null.
const ReadCase kReads[] = {
    {"Alias", "'abc'", Value("abc")},
    {"Active", "1", Value(true)},
    {"Active", "0", Value(false)},
    {"Active", "-1", Value(true)},
    {"Created", "'2000-01-01 06:00:00'", Value::date(36526.25)},
    {"Created", "'not a date'", Value("not a date")},
    {"Score", "2.5", Value(2.5)},
    {"Counter", "7", Value(7)},
    {"Counter", "5000000000", Value(int64_t{5000000000})},
    {"VoiceName", "x'0102'", Value(Bytes{1, 2})},
    {"VoiceName", "x''", Value(Bytes{})},
};

TEST_F(DaoTest, ReadsEveryKindAndNullInEveryKind)
{
    const char* const columns[] = {"Alias", "Extension", "Active", "Created", "Score", "Counter", "VoiceName"};
    for (const char* column : columns) {
        SCOPED_TRACE(column);
        database->Execute("DELETE FROM Subscribers");
        database->Execute(std::string("INSERT INTO Subscribers (") + column + ") VALUES (NULL)");
        // A new record set opens on the first row, which is the only one, because the table was
        // emptied just before.
        auto rs = database->OpenRecordset("Subscribers");
        EXPECT_TRUE(rs->Fields(column).Value().isNull());
    }
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        database->Execute("DELETE FROM Subscribers");
        database->Execute(std::string("INSERT INTO Subscribers (") + c.column + ") VALUES (" + c.stored + ")");
        auto rs = database->OpenRecordset("Subscribers");
        EXPECT_EQ(rs->Fields(c.column).Value(), c.expected);
    }
}

// Follows one record set through its whole life, from an empty table through inserts, an edit, a
// cancelled edit and a delete to an emptied table. The steps build on each other, so their order
// matters.
TEST_F(DaoTest, WalksEditsAndDeletesRowsInRowidOrder)
{
    auto rs = database->OpenRecordset("Subscribers");
    EXPECT_TRUE(rs->Eof());
    EXPECT_TRUE(rs->Bof());
    EXPECT_EQ(rs->RecordCount(), 0);
    // MoveFirst reports the empty table as an error, while Eof and Bof merely answer true.
    EXPECT_EQ(errorOf([&] { rs->MoveFirst(); }), 3021);
    for (int i = 1; i <= 4; ++i)
        addSubscriber(*rs, "user" + std::to_string(i), i);
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_TRUE(rs->Eof()); // an insert leaves the position where it was

    // Edit changes the assigned field only.
    rs->MoveFirst();
    rs->MoveNext();
    rs->Edit();
    rs->Fields("Counter") = Value(20);
    EXPECT_EQ(rs->Fields("Counter").Value(), Value(20)); // the buffer, before Update
    rs->Update();
    // Alias was not assigned, so it must be unchanged; the position must still be on the edited
    // row.
    EXPECT_EQ(rs->Fields("Alias").Value(), Value("user2"));
    EXPECT_EQ(rs->Fields("Counter").Value(), Value(20));

    // CancelUpdate drops the buffer.
    rs->Edit();
    rs->Fields("Counter") = Value(99);
    rs->CancelUpdate();
    EXPECT_EQ(rs->Fields("Counter").Value(), Value(20));

    // Deleting while walking: the walk goes on with the next row.
    rs->MoveNext();
    rs->Delete();
    // After Delete the position is on no row until the next move, so both reading and editing
    // fail.
    EXPECT_EQ(errorOf([&] { (void)rs->Fields("Alias").Value(); }), 3021);
    EXPECT_EQ(errorOf([&] { rs->Edit(); }), 3021);
    rs->MoveNext();
    EXPECT_EQ(rs->Fields("Alias").Value(), Value("user4"));
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    // The walk ended past the last row, so only Eof is true; one more MoveNext is then an error.
    EXPECT_FALSE(rs->Bof());
    EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), 3021);

    std::vector<Value> aliases;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        aliases.push_back(rs->Fields("alias").Value());
    EXPECT_EQ(aliases, (std::vector<Value>{Value("user1"), Value("user2"), Value("user4")}));

    // Emptying the table row by row, as the VersionInfo table is emptied.
    rs->MoveFirst();
    // Delete does not set Eof. MoveNext searches on from the deleted rowid and raises Eof when no
    // row is left, which ends the loop.
    while (!rs->Eof()) {
        rs->Delete();
        rs->MoveNext();
    }
    EXPECT_EQ(rs->RecordCount(), 0);
}

TEST_F(DaoTest, UnknownNamesAndMisuseGiveDaoErrors)
{
    auto rs = database->OpenRecordset("Subscribers");
    EXPECT_EQ(errorOf([&] { database->OpenRecordset("NoSuchTable"); }), 3265);
    // The schema table does not list itself, so it cannot be opened as a local table.
    EXPECT_EQ(errorOf([&] { database->OpenRecordset("sqlite_schema"); }), 3265);
    EXPECT_EQ(errorOf([&] { rs->Fields("NoSuchField"); }), 3265);
    EXPECT_EQ(errorOf([&] { rs->Fields(99); }), 3265);
    EXPECT_EQ(errorOf([&] { rs->Update(); }), 3020);
    EXPECT_EQ(errorOf([&] { rs->CancelUpdate(); }), 3020);
    EXPECT_EQ(errorOf([&] { rs->Fields("Alias") = Value("x"); }), 3020);
    EXPECT_EQ(errorOf([&] { rs->Fields("VoiceName").AppendChunk(Bytes{1}); }), 3020);
    // The table is empty, so Edit has no row to work on and gives 3021, not the 3020 of a missing
    // AddNew.
    EXPECT_EQ(errorOf([&] { rs->Edit(); }), 3021);
    EXPECT_EQ(errorOf([&] { database->CommitTrans(); }), 3034);
    try {
        rs->Fields("Nope");
    } catch (const VbError& e) {
        EXPECT_EQ(e.description, "Item not found in this collection.");
    }
    // Found under "ALIAS", the field still reports the schema's spelling.
    EXPECT_EQ(rs->Fields("ALIAS").Name(), "Alias");

    rs->Close();
    EXPECT_EQ(errorOf([&] { rs->AddNew(); }), 3420);
    database->Close();
    // The record set was closed above and the Database now, and each answers 3420 on its own
    // account.
    EXPECT_EQ(errorOf([&] { database->OpenRecordset("Subscribers"); }), 3420);
    // The name is kept apart from the connection and can still be read after Close.
    EXPECT_EQ(database->Name(), path);
}

TEST_F(DaoTest, ExecuteBindsEveryValue)
{
    // Quotes, a semicolon and a comment mark would change the statement if the value were pasted
    // into the SQL text; bound, they are plain data.
    const std::string tricky = "O'Brien\"; DROP TABLE Subscribers; --";
    EXPECT_EQ(database->Execute("INSERT INTO Subscribers (Alias, Counter, Active) VALUES (?, ?, ?)",
                                {Value(tricky), Value(3), Value(true)}),
              1);
    EXPECT_EQ(database->Execute("UPDATE Subscribers SET Counter = Counter + 1 WHERE Alias = ?", {Value(tricky)}), 1);
    const auto rows = queryRows(path, "SELECT Alias, Counter, Active FROM Subscribers");
    ASSERT_EQ(rows.size(), 1u);
    // Counter was inserted as 3 and raised by one in the UPDATE, hence 4; true is stored as the
    // integer 1.
    EXPECT_EQ(rows[0], (std::vector<Value>{Value(tricky), Value(4), Value(1)}));
    // Execute takes one statement only; text holding a second one is refused with 3142.
    EXPECT_EQ(errorOf([&] { database->Execute("DELETE FROM Subscribers; DELETE FROM VersionInfo"); }), 3142);
}

TEST_F(DaoTest, TransactionsCommitAndRollBack)
{
    // The record set shares the Database's connection, so its updates fall inside the transactions
    // begun below.
    auto rs = database->OpenRecordset("Subscribers");
    database->BeginTrans();
    addSubscriber(*rs, "kept", 1);
    database->CommitTrans();
    database->BeginTrans();
    addSubscriber(*rs, "dropped", 2);
    database->Rollback();
    const auto rows = queryRows(path, "SELECT Alias FROM Subscribers");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value("kept"));
}

TEST_F(DaoTest, AppendChunkStoresExactlyTheBytesInOrder)
{
    const Bytes file = db::test::patternBytes(12000);
    auto rs = database->OpenRecordset("VersionInfo");
    rs->AddNew();
    rs->Fields("Version") = Value("1.0");
    // 12000 bytes go in as 5000, 5000 and 2000, so the last chunk is shorter than the rest.
    for (size_t offset = 0; offset < file.size(); offset += 5000) {
        const size_t n = std::min<size_t>(5000, file.size() - offset);
        rs->Fields("LogFileZIP").AppendChunk(Bytes(file.begin() + offset, file.begin() + offset + n));
    }
    EXPECT_EQ(rs->Fields("LogFileZIP").Value(), Value(file)); // the pending value reads back
    rs->Update();
    const auto rows = queryRows(path, "SELECT Version, LogFileZIP FROM VersionInfo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value("1.0"));
    EXPECT_EQ(rows[0][1], Value(file));
}

TEST_F(DaoTest, ChunkedValueLargerThanMemoryLimit)
{
    // Twice the memory limit and a bit more, so the pieces cannot all stay in memory and the size
    // is no round multiple of the limit.
    const size_t size = db::ChunkSpill::kDefaultMemoryLimit * 2 + 4321;
    const Bytes file = db::test::patternBytes(size, 7);
    auto rs = database->OpenRecordset("VersionInfo");
    rs->AddNew();
    for (size_t offset = 0; offset < size; offset += 5000)
        rs->Fields("LogFileZIP")
            .AppendChunk(Bytes(file.begin() + offset, file.begin() + std::min(size, offset + 5000)));
    rs->Update();
    const auto rows = queryRows(path, "SELECT LogFileZIP FROM VersionInfo");
    ASSERT_EQ(rows.size(), 1u);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print values of this size.
    EXPECT_TRUE(rows[0][0] == Value(file));
}

TEST_F(DaoTest, AppendFileStreamsARangeOfAnOpenFileAtUpdate)
{
    // Three full pieces and 777 bytes over, so reading the file at Update must also handle a
    // partial piece.
    const Bytes file = db::test::patternBytes(3 * db::ChunkSpill::kPieceSize + 777, 5);
    const std::string source = dir.file("greeting.wav");
    db::test::writeWholeFile(source, std::string(file.begin(), file.end()));
    const size_t skipped = 44;
    // Leaves out 44 bytes at the front and 10 at the end, so neither the start nor the end of the
    // file happens to be the right limit.
    const size_t length = file.size() - skipped - 10;

    auto rs = database->OpenRecordset("VersionInfo");
    rs->AddNew();
    rs->Fields("LogFileZIP").AppendChunk(Bytes{1, 2});
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(skipped), SEEK_SET), static_cast<off_t>(skipped));
    // Counts the entries of /proc/self/fd. The descriptor that the listing itself uses is in both
    // counts and cancels out when they are compared.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    for (size_t done = 0; done < length; done += 5000) // piece by piece, as files are packed
        rs->Fields("LogFileZIP").AppendFile(fd, std::min<size_t>(5000, length - done));
    EXPECT_LE(openDescriptors(), before + 1);                                  // the pieces share one descriptor
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(skipped + length)); // moved on as a read would
    ::close(fd); // the field keeps a descriptor of its own
    // A chunk before and one after the file range check that memory pieces and file pieces are
    // stored in the order they were appended.
    rs->Fields("LogFileZIP").AppendChunk(Bytes{3});
    rs->Update();

    // Two leading bytes, the range from offset 44 on, then the closing byte 3.
    Bytes expected{1, 2};
    expected.insert(expected.end(), file.begin() + skipped, file.begin() + skipped + length);
    expected.push_back(3);
    const auto rows = queryRows(path, "SELECT LogFileZIP FROM VersionInfo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0] == Value(expected));

    // A file that no longer holds what was promised stores nothing of the row.
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    rs->AddNew();
    rs->Fields("Version") = Value("short");
    // The whole length is promised while the file still has it. The truncation to 1000 bytes comes
    // before Update, which is when the bytes are read.
    rs->Fields("LogFileZIP").AppendFile(fd, file.size());
    ::close(fd);
    ASSERT_EQ(::truncate(source.c_str(), 1000), 0);
    EXPECT_EQ(errorOf([&] { rs->Update(); }), 3043);
    // The failed Update kept the buffer, so there is still a pending row to cancel; the count
    // below is the row stored earlier.
    rs->CancelUpdate();
    EXPECT_EQ(queryRows(path, "SELECT COUNT(*) FROM VersionInfo")[0][0], Value(1));
}

TEST_F(DaoTest, AppendChunkOnEditAppendsToTheStoredBytes)
{
    database->Execute("INSERT INTO VersionInfo (Version, LogFileZIP) VALUES ('1', ?), ('2', NULL)",
                      {Value(Bytes{1, 2, 3})});
    auto rs = database->OpenRecordset("VersionInfo");
    // The record set opened on row '1', so Edit works without a move. Its three stored bytes
    // become the start of the chunks.
    rs->Edit();
    rs->Fields("LogFileZIP").AppendChunk(Bytes{4, 5});
    rs->Update();
    rs->MoveNext();
    rs->Edit(); // a Null field starts empty
    rs->Fields("LogFileZIP").AppendChunk(Bytes{9});
    rs->Update();
    const auto rows = queryRows(path, "SELECT LogFileZIP FROM VersionInfo ORDER BY rowid");
    EXPECT_EQ(rows[0][0], Value(Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(rows[1][0], Value(Bytes{9}));
}

TEST_F(DaoTest, UpdateWorksAfterAFailedStatement)
{
    auto rs = database->OpenRecordset("Subscribers");
    addSubscriber(*rs, "taken", 1);
    EXPECT_NE(errorOf([&] { database->Execute("INSERT INTO NoSuchTable VALUES (1)"); }), 0);

    // A duplicate alias fails; the buffer stays for a corrected retry.
    rs->AddNew();
    // Differs from "taken" only in case, which the NOCASE unique column treats as a duplicate.
    rs->Fields("Alias") = Value("TAKEN");
    rs->Fields("VoiceName").AppendChunk(db::test::patternBytes(5000));
    EXPECT_EQ(errorOf([&] { rs->Update(); }), 3022);
    // Only the alias is assigned again. The 5000 appended bytes must come from the kept buffer,
    // which the length check below confirms.
    rs->Fields("Alias") = Value("free");
    rs->Update();

    const auto rows = queryRows(path, "SELECT Alias, length(VoiceName) FROM Subscribers ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<Value>{Value("free"), Value(5000)}));
}

TEST_F(DaoTest, FullDiskBecomesError3043AndKeepsEarlierRows)
{
    // No tiny file system here: a page limit makes SQLite report SQLITE_FULL instead.
    sqlite3* handle = database->connection()->handle();
    // The limit applies to this connection, which the record set opened next shares.
    ASSERT_EQ(sqlite3_exec(handle, "PRAGMA max_page_count = 12", nullptr, nullptr, nullptr), SQLITE_OK);
    auto rs = database->OpenRecordset("VersionInfo");
    int stored = 0;
    int error = 0;
    // The bound of 100 rows only keeps the loop finite; the page limit is expected to end it much
    // earlier.
    for (int i = 0; i < 100 && error == 0; ++i) {
        rs->AddNew();
        rs->Fields("Version") = Value(std::to_string(i));
        rs->Fields("LogFileZIP") = Value(db::test::patternBytes(3000, static_cast<unsigned>(i)));
        error = errorOf([&] { rs->Update(); });
        if (error == 0)
            ++stored;
    }
    EXPECT_EQ(error, 3043);
    ASSERT_GT(stored, 0);
    // A chunked value that does not fit leaves no row behind.
    rs->AddNew();
    rs->Fields("Version") = Value("chunked");
    // Takes the chunked path, where the row statement and the filling share a savepoint, so a
    // failure must undo the whole row.
    rs->Fields("LogFileZIP").AppendChunk(db::test::patternBytes(100000));
    try {
        rs->Update();
        ADD_FAILURE() << "a 100 KB value fitted into a full database";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 3043);
        // SQLite reports a full disk by its own code only; the text names the cause.
        EXPECT_EQ(e.description, std::string("Disk or network error. (") + std::strerror(ENOSPC) + ")");
    }
    rs->Close();
    // The record set and the Database each hold the connection, so both are closed before the file
    // is read again.
    database->Close();

    const auto rows = queryRows(path, "SELECT Version, LogFileZIP FROM VersionInfo ORDER BY rowid");
    ASSERT_EQ(rows.size(), static_cast<size_t>(stored));
    // Each row is compared with the pattern made from its own number, so lost, swapped or damaged
    // rows would show.
    for (int i = 0; i < stored; ++i) {
        EXPECT_EQ(rows[i][0], Value(std::to_string(i)));
        EXPECT_TRUE(rows[i][1] == Value(db::test::patternBytes(3000, static_cast<unsigned>(i))));
    }
    EXPECT_EQ(queryRows(path, "PRAGMA integrity_check")[0][0], Value("ok"));
}

// Three rows of AddNew, a field, three chunks and Update, every statement guarded as the
// export program guards them. Returns the rows whose Update went through.
std::vector<int> writeRowsGuarded(Database& database)
{
    std::vector<int> stored;
    // A failing statement is passed over and the next one still runs, so one fault costs only the
    // work of its own call.
    const auto guarded = [](const std::function<void()>& statement) { return errorOf(statement) == 0; };
    std::unique_ptr<Recordset> rs;
    // Without a record set there is nothing to write to, so this is the one failure that ends the
    // routine.
    if (!guarded([&] { rs = database.OpenRecordset("VersionInfo"); }))
        return stored;
    for (int row = 0; row < 3; ++row) {
        guarded([&] { rs->AddNew(); });
        guarded([&] { rs->Fields("Version") = Value(std::to_string(row)); });
        // The seeds row * 3 + piece run from 0 to 8, giving each chunk its own pattern, so a
        // missing one can be told from the others.
        for (int piece = 0; piece < 3; ++piece)
            guarded([&] { rs->Fields("LogFileZIP").AppendChunk(db::test::patternBytes(5000, row * 3 + piece)); });
        if (guarded([&] { rs->Update(); }))
            stored.push_back(row);
    }
    return stored;
}

// Runs the same writes on a new file for each n, with the n-th counted call failing, and works out
// from n alone what the file must hold.
TEST(DaoFaultSweepTest, AFaultAtAnyCallLosesNothingWrittenBefore)
{
    // The counted calls: 1 the open, then per row r three chunks (2+4r .. 4+4r) and
    // its Update (5+4r).
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        db::test::TempDir dir;
        const std::string path = dir.file("backup.mdb");
        db::test::runScript(path, kSchema);
        db::armFault(n);
        std::vector<int> stored;
        {
            // The inner block releases the Database before the file is examined.
            std::shared_ptr<Database> database;
            if (errorOf([&] { database = Database::OpenDatabase(path); }) == 0)
                stored = writeRowsGuarded(*database);
        }
        // By the count above there are 1 + 3 * 4 = 13 calls, so n = 14 is the first fault that
        // does not fire. It is asked before disarming.
        const bool fired = db::faultCallCount() >= n;
        db::disarmFault();

        std::vector<std::vector<Value>> expected;
        // With n = 1 the open itself fails, so no rows are expected.
        for (int row = 0; row < 3 && n != 1; ++row) {
            // For n = 9 this holds at row 1, whose Update is call 5 + 4.
            if (n == 5 + 4 * row)
                continue; // its Update failed: no row
            Bytes bytes;
            for (int piece = 0; piece < 3; ++piece) {
                // For n = 7 this is piece 1 of row 1, as 2 + 4 + 1 = 7; that row is expected with
                // its first and third chunk joined.
                if (n == 2 + 4 * row + piece)
                    continue; // this chunk failed; the row keeps the others
                const Bytes b = db::test::patternBytes(5000, row * 3 + piece);
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
            expected.push_back({Value(std::to_string(row)), Value(bytes)});
        }
        const auto rows = queryRows(path, "SELECT Version, LogFileZIP FROM VersionInfo ORDER BY rowid");
        EXPECT_TRUE(rows == expected) << rows.size() << " rows";
        // The rows reported as stored must agree with the file: an Update that returned without an
        // error has its row there.
        EXPECT_EQ(stored.size(), expected.size());
        // The round without a fault is still checked in full, against three complete rows, before
        // the sweep ends.
        if (!fired)
            break;
    }
}

} // namespace
