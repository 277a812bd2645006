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

#include "platform/db/DbTestSupport.h"
#include "platform/db/OleDateText.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(db::isoTextToOleDate("2021-03-04 05:06:07", &created));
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
    ASSERT_TRUE(db::isoTextToOleDate("2021-03-04 05:06:07", &created));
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
    const double expected = db::oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                 local.tm_min, local.tm_sec);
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
