// The server database through unixODBC, served by the SQLite ODBC driver as the tests
// and the demo serve it.
//
// How the fixture is found: the program's connection string is exactly
// "Driver={SQL Server};server=;database=OlvaneDb". unixODBC looks the driver name up in
// $ODBCSYSINI/odbcinst.ini (section [SQL Server], Driver= the SQLite ODBC driver's .so)
// and hands the whole string to that driver, which ignores "server" and opens the value
// of "database" with sqlite3_open as it is: the relative name OlvaneDb is the file
// OlvaneDb in the process's working folder at the moment of the first connection (the
// connection is then kept for the process). The driver creates an empty database when
// the file is missing, so a wrong folder shows up as "no such table", not as a missing
// file. This test writes odbcinst.ini and an empty odbc.ini into a temporary folder,
// points ODBCSYSINI and ODBCINI at them before the first ODBC call of the process,
// builds OlvaneDb there and makes that folder the working folder.

#include "platform/db/Ado.h"

#include "platform/db/OdbcResultReader.h"
#include "platform/ole/OleDateText.h"
#include "platform/testing/DbTestSupport.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using db::Bytes;
using db::Value;
using db::ado::Recordset;

const char* const kServer = "Driver={SQL Server};server=;database=OlvaneDb";
const char* const kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

VbError errorOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const VbError& e) {
        return e;
    }
    return VbError(0, "");
}

class OdbcTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<db::test::TempDir>();
        db::test::writeWholeFile(s_dir->file("odbcinst.ini"), std::string("[SQL Server]\n"
                                                                          "Description=SQLite fixture\n"
                                                                          "Driver=") +
                                                                  kSqliteOdbcDriver + "\n");
        db::test::writeWholeFile(s_dir->file("odbc.ini"), "");
        ::setenv("ODBCSYSINI", s_dir->path().c_str(), 1);
        ::setenv("ODBCINI", s_dir->file("odbc.ini").c_str(), 1);
        db::test::runScript(s_dir->file("OlvaneDb"), R"(
            CREATE TABLE vw_Subscriber (SubscriberObjectID INTEGER PRIMARY KEY, Alias VARCHAR(64) COLLATE NOCASE,
                Extension VARCHAR(20) COLLATE NOCASE, Active BIT, VoiceName VARBINARY(8000), Created DATETIME,
                Credit NUMERIC(10,2), BigCounter BIGINT, Notes TEXT);
            INSERT INTO vw_Subscriber VALUES
                (1, 'jsmith', '1001', 1, x'000102ff', '2021-03-04 05:06:07', 12.5, 5000000000, 'Ålesund'),
                (2, 'nobody', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
                (3, 'akim', '1003', 0, x'', '2030-01-01 00:00:00', -1, 7, '');
        )");
        char cwd[4096];
        s_oldCwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(::chdir(s_dir->path().c_str()), 0);
    }

    static void TearDownTestSuite()
    {
        db::ado::closeCachedConnections();
        if (::chdir(s_oldCwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << s_oldCwd;
        s_dir.reset();
    }

    static std::unique_ptr<db::test::TempDir> s_dir;
    static std::string s_oldCwd;
};

std::unique_ptr<db::test::TempDir> OdbcTest::s_dir;
std::string OdbcTest::s_oldCwd;

TEST_F(OdbcTest, ReadsEveryKindWithParameters)
{
    Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open("SELECT * FROM vw_Subscriber WHERE Alias = ? OR SubscriberObjectID = ? ORDER BY SubscriberObjectID",
            kServer, db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified,
            {Value("JSMITH"), Value(2)});
    // The fixture's text columns compare without case, as the server's do.
    ASSERT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Fields("subscriberobjectid").Value(), Value(1));
    EXPECT_EQ(rs.Fields("Alias").Value(), Value("jsmith"));
    EXPECT_EQ(rs.Fields("Extension").Value(), Value("1001"));
    EXPECT_EQ(rs.Fields("Active").Value(), Value(true));
    EXPECT_EQ(rs.Fields("VoiceName").Value(), Value(Bytes{0, 1, 2, 0xff}));
    double created = 0;
    ASSERT_TRUE(platform::isoTextToOleDate("2021-03-04 05:06:07", &created));
    EXPECT_EQ(rs.Fields("Created").Value(), Value::date(created));
    EXPECT_EQ(rs.Fields("Credit").Value(), Value(12.5));
    EXPECT_EQ(rs.Fields("BigCounter").Value(), Value(int64_t{5000000000}));
    EXPECT_EQ(rs.Fields("Notes").Value(), Value("Ålesund"));
    rs.MoveNext();
    for (const char* column : {"Extension", "Active", "VoiceName", "Created", "Credit", "BigCounter", "Notes"}) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(rs.Fields(column).Value().isNull());
    }
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
}

TEST_F(OdbcTest, BindsEveryKindOfParameter)
{
    double created = 0;
    ASSERT_TRUE(platform::isoTextToOleDate("2021-03-04 05:06:07", &created));
    struct ParameterCase
    {
        const char* where;
        Value value;
        int expectedCount;
    };
    const ParameterCase cases[] = {
        {"Active = ?", Value(true), 1},
        {"Active = ?", Value(false), 1},
        {"VoiceName = ?", Value(Bytes{0, 1, 2, 0xff}), 1},
        {"Created = ?", Value::date(created), 1},
        {"Credit = ?", Value(12.5), 1},
        {"BigCounter = ?", Value(int64_t{5000000000}), 1},
        {"Notes = ?", Value("Ålesund"), 1},
        {"Extension IS ?", Value::null(), 1},
        {"Alias = ?", Value("x' OR '1'='1"), 0},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.where);
        Recordset rs;
        rs.Open(std::string("SELECT count(*) AS n FROM vw_Subscriber WHERE ") + c.where, kServer, 1, 1, -1, {c.value});
        EXPECT_EQ(rs.Fields("n").Value().toLong(), c.expectedCount);
    }
}

TEST_F(OdbcTest, LongValuesComeWhole)
{
    const Bytes big = db::test::patternBytes(300000);
    const std::string longText(200000, 'x');
    Recordset rs;
    rs.Open("SELECT ? AS t", kServer, 1, 1, -1, {Value(longText)});
    EXPECT_EQ(rs.Fields("t").Value(), Value(longText));
    rs.Close();
    db::test::runScript(s_dir->file("OlvaneDb"), "CREATE TABLE IF NOT EXISTS Blobs (Data VARBINARY(8000));"
                                                 "DELETE FROM Blobs;");
    rs.Open("INSERT INTO Blobs (Data) VALUES (?)", kServer, 1, 1, -1, {Value(big)});
    EXPECT_FALSE(rs.IsOpen());
    rs.Open("SELECT Data FROM Blobs", kServer);
    EXPECT_TRUE(rs.Fields("Data").Value() == Value(big));
}

TEST_F(OdbcTest, EveryCellComesWholeWhateverItsBuffer)
{
    // Columns are read into buffers sized from what the driver says of them. SQLite keeps
    // any value in any column, so the driver's sizes can be short of the values: a
    // VARCHAR(4) holding 5000 characters, a BLOB it calls BINARY(255) holding 100 KB, a
    // DATETIME holding a long text. Each cell must still come whole, Null apart from empty,
    // and the columns after a long one in their place.
    const std::string longText = std::string(5000, 'y') + "Ω";
    const std::string veryLongText(70000, 'z'); // beyond what the driver calls a TEXT column
    const Bytes blob = db::test::patternBytes(100000);
    const std::string notADate(100, 'd');
    db::test::runScript(s_dir->file("OlvaneDb"), R"(
        CREATE TABLE IF NOT EXISTS Cells (Id INTEGER, Short VARCHAR(4), Body TEXT, Data BLOB, Sized VARBINARY(8),
            Stamp DATETIME, Amount FLOAT, Flag BIT, Tail VARCHAR(10));
        DELETE FROM Cells;
    )");
    const std::vector<std::vector<Value>> rows = {
        {Value(1), Value(longText), Value(veryLongText), Value(blob), Value(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}),
         Value(notADate), Value(-0.25), Value(true), Value("after")},
        {Value(2), Value(""), Value(""), Value(Bytes{}), Value(Bytes{}), Value("2021-03-04 05:06:07"), Value(0.0),
         Value(false), Value("")},
        {Value(3), Value::null(), Value::null(), Value::null(), Value::null(), Value::null(), Value::null(),
         Value::null(), Value::null()},
        {Value(int64_t{-5000000000}), Value("abcd"), Value("x"), Value(Bytes{0}), Value(Bytes{0xff}),
         Value("1899-12-30 00:00:00"), Value(1e300), Value(true), Value("0123456789")},
    };
    Recordset writer;
    for (const std::vector<Value>& row : rows)
        writer.Open("INSERT INTO Cells VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", kServer, 1, 1, -1, row);

    double stamp = 0;
    ASSERT_TRUE(platform::isoTextToOleDate("2021-03-04 05:06:07", &stamp));
    const std::vector<std::vector<Value>> expected = {
        rows[0],
        {Value(2), Value(""), Value(""), Value(Bytes{}), Value(Bytes{}), Value::date(stamp), Value(0.0), Value(false),
         Value("")},
        rows[2],
        {Value(int64_t{-5000000000}), Value("abcd"), Value("x"), Value(Bytes{0}), Value(Bytes{0xff}), Value::date(0),
         Value(1e300), Value(true), Value("0123456789")},
    };
    Recordset rs;
    rs.Open("SELECT * FROM Cells ORDER BY rowid", kServer);
    ASSERT_EQ(rs.RecordCount(), static_cast<int32_t>(expected.size()));
    for (const std::vector<Value>& want : expected) {
        ASSERT_FALSE(rs.Eof());
        for (size_t c = 0; c < want.size(); ++c) {
            SCOPED_TRACE(rs.Fields(static_cast<int>(c)).Name() + " of row " + rs.Fields(0).Value().toText());
            const Value got = rs.Fields(static_cast<int>(c)).Value();
            EXPECT_EQ(got.kind(), want[c].kind());
            EXPECT_TRUE(got == want[c]) << (got.isText() ? got.toText().substr(0, 40) : std::string());
        }
        rs.MoveNext();
    }
    EXPECT_TRUE(rs.Eof());
}

TEST_F(OdbcTest, DriversWithoutSQLGetDataOnBoundColumnsReadTheSame)
{
    // A driver that cannot serve SQLGetData on a bound column, or on a column before the
    // last bound one, gets fewer columns bound; the cells must not change.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    std::string in = kServer;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)));
    const auto read = [&](uint32_t getDataExtensions) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        std::string sql = "SELECT Alias, Notes, SubscriberObjectID, VoiceName, Active, Created, Credit, Extension "
                          "FROM vw_Subscriber ORDER BY SubscriberObjectID";
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)));
        const db::ResultTable table =
            db::readOdbcResult(stmt, getDataExtensions, [] { throw VbError(-1, "ODBC call failed"); });
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return table;
    };
    const db::ResultTable all = read(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0][1], Value("Ålesund"));
    for (const uint32_t mask : {0u, static_cast<uint32_t>(SQL_GD_ANY_COLUMN), static_cast<uint32_t>(SQL_GD_BOUND)}) {
        SCOPED_TRACE(mask);
        const db::ResultTable fewer = read(mask);
        EXPECT_EQ(fewer.names, all.names);
        EXPECT_TRUE(fewer.rows == all.rows);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(OdbcTest, TsqlRunsThroughTheRewrite)
{
    Recordset rs;
    rs.Open("select top 1 Alias, 'Ext ' + Extension AS Label from vw_Subscriber "
            "where Extension is not null order by Alias",
            kServer, 1, 1, -1);
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Fields("Alias").Value(), Value("akim"));
    EXPECT_EQ(rs.Fields("Label").Value(), Value("Ext 1003"));
    rs.Close();

    rs.Open("SELECT GETDATE() AS Now", kServer);
    const double now = rs.Fields("Now").Value().toDate();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    const double expected = platform::oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                       local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_NEAR(now, expected, 60.0 / 86400);
    rs.Close();

    rs.Open("SELECT Alias FROM vw_Subscriber WHERE Created >= GETDATE()", kServer);
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Fields("Alias").Value(), Value("akim"));
}

TEST_F(OdbcTest, DriverErrorsBecomeVbErrorsWithTheDriverText)
{
    Recordset rs;
    const VbError e = errorOf([&] { rs.Open("SELECT * FROM vw_NoSuchView", kServer); });
    EXPECT_EQ(e.number, -2147467259);
    EXPECT_NE(e.description.find("no such table: vw_NoSuchView"), std::string::npos) << e.description;
    EXPECT_FALSE(rs.IsOpen());
    // The connection survives a failed statement.
    rs.Open("vw_Subscriber", kServer);
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(errorOf([&] { rs.AddNew(); }).number, 3251); // rows are added on SQLite files only
    rs.Close();

    const VbError noDriver = errorOf([&] { rs.Open("vw_Subscriber", "Driver={No Such Driver};database=x"); });
    EXPECT_EQ(noDriver.number, -2147467259);
    EXPECT_FALSE(noDriver.description.empty());

    // After the cache is dropped the next Open connects again.
    db::ado::closeCachedConnections();
    rs.Open("vw_Subscriber", kServer);
    EXPECT_EQ(rs.RecordCount(), 3);
}

} // namespace
