/*
 * Exercises the ADO-style record set against a small database file that the fixture builds afresh
 * for each test. The tests open queries and tables, walk, filter and search rows, bind parameters
 * and add records, and check the error numbers raised when a call does not fit the state. Several
 * reuse one record set, which has to be closed before it is opened again.
 */
#include "platform/db/Ado.h"

#include "platform/db/FaultInjection.h"
#include "platform/testing/DbTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using db::Bytes;
using db::Value;
using db::ado::Recordset;

// Turns a thrown VbError into a value. A statement that throws nothing gives number 0, so
// comparing with a nonzero number also fails when the expected error never came; other exception
// types pass through.
VbError errorOf(const std::function<void()>& statement)
{
    try {
        statement();
    } catch (const VbError& e) {
        return e;
    }
    return VbError(0, "");
}

class AdoJetTest : public ::testing::Test
{
protected:
    // Googletest makes a new fixture object per test, so rows added or deleted in one test do not
    // reach the next. The three rows get IDs 1 to 3 in the order listed, and the tests rely on
    // that.
    void SetUp() override
    {
        path = dir.file("backup.mdb");
        db::test::runScript(path, R"(
            CREATE TABLE OlvaneTimeZones (ID INTEGER PRIMARY KEY, DisplayName TEXT COLLATE NOCASE,
                                          TESKHash INTEGER, GMTOffset INTEGER DEFAULT 0, IsLocal BIT,
                                          Added DATETIME);
            INSERT INTO OlvaneTimeZones (DisplayName, TESKHash, GMTOffset, IsLocal, Added) VALUES
                ('(GMT) Greenwich', 100, 0, 1, '2020-05-06 07:08:09'),
                ('(GMT+01:00) Berlin', 200, 60, 0, NULL),
                ('(GMT-05:00) Eastern', 300, -300, 0, NULL);
        )");
        connect = db::ado::jetConnectString(path);
    }
    // Runs even after a failed ASSERT has left the test early, so an armed fault does not carry
    // over.
    void TearDown() override { db::disarmFault(); }

    db::test::TempDir dir;
    std::string path;
    std::string connect;
};

TEST_F(AdoJetTest, ClientCursorKnowsTheCountBeforeReading)
{
    Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open("SELECT * FROM OlvaneTimeZones ORDER BY TESKHash", connect, db::ado::adOpenKeyset, db::ado::adLockReadOnly,
            db::ado::adCmdUnspecified);
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields("displayname").Value(), Value("(GMT) Greenwich"));
    EXPECT_EQ(rs.Fields("ISLOCAL").Value(), Value(true));
    // The date is a day count with the time as its fraction: 43957 is 6 May 2020 counted from 30
    // December 1899, and 07:08:09 is 25689 of the day's 86400 seconds.
    EXPECT_EQ(rs.Fields("Added").Value(), Value::date(43957 + (7 * 3600 + 8 * 60 + 9) / 86400.0));
    EXPECT_EQ(rs.Fields(0).Name(), "ID");
    std::vector<Value> hashes;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
        hashes.push_back(rs.Fields("TeskHash").Value());
    EXPECT_EQ(hashes, (std::vector<Value>{Value(100), Value(200), Value(300)}));

    const VbError noRow = errorOf([&] { (void)rs.Fields("TESKHash").Value(); });
    EXPECT_EQ(noRow.number, 3021);
    EXPECT_EQ(noRow.description, "Either BOF or EOF is True, or the current record has been deleted. Requested "
                                 "operation requires a current record.");
    const VbError noField = errorOf([&] { rs.Fields("Nope"); });
    EXPECT_EQ(noField.number, 3265);
    EXPECT_EQ(noField.description,
              "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    // Opening an open record set is refused and leaves it open; otherwise the plain Close that
    // follows would throw and fail the test.
    EXPECT_EQ(errorOf([&] { rs.Open("OlvaneTimeZones", connect); }).number, 3705);
    rs.Close();
    EXPECT_EQ(errorOf([&] { rs.Close(); }).number, 3704);
    EXPECT_EQ(errorOf([&] { (void)rs.RecordCount(); }).number, 3704);

    // The same object opens again for the next query; an empty result is BOF and EOF.
    rs.Open("SELECT count(*) FROM OlvaneTimeZones WHERE TESKHash > 1000", connect);
    EXPECT_EQ(rs.Fields(0).Value(), Value(0));
    rs.Close();
    rs.Open("SELECT * FROM OlvaneTimeZones WHERE TESKHash > 1000", connect);
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
}

TEST_F(AdoJetTest, ParametersAreBound)
{
    Recordset rs;
    rs.Open("SELECT DisplayName FROM OlvaneTimeZones WHERE GMTOffset < ? AND DisplayName LIKE ?", connect,
            db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified, {Value(1), Value("(gmt%")});
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.Close();
    // Pasted into the SQL text, this value would make the condition true for all three rows.
    // Bound, it is compared as one plain string and matches none.
    rs.Open("SELECT count(*) FROM OlvaneTimeZones WHERE DisplayName = ?", connect, 1, 1, -1, {Value("x' OR '1'='1")});
    EXPECT_EQ(rs.Fields(0).Value(), Value(0));
}

TEST_F(AdoJetTest, AddNewStoresARowAndShowsIt)
{
    Recordset rs;
    rs.Open("OlvaneTimeZones", connect, db::ado::adOpenKeyset, db::ado::adLockPessimistic);
    rs.AddNew();
    rs.Fields("DisplayName") = Value("(GMT+02:00) Athens");
    // Above 2147483647, the largest signed 32-bit integer, so a narrowing on the way into the
    // table shows up when the stored row is checked.
    rs.Fields("teskhash") = Value(int64_t{4000000000});
    rs.Fields("IsLocal") = Value(false);
    rs.Update();
    EXPECT_EQ(rs.RecordCount(), 4);
    EXPECT_EQ(rs.Fields("DisplayName").Value(), Value("(GMT+02:00) Athens"));
    EXPECT_EQ(rs.Fields("GMTOffset").Value(), Value(0)); // the table's default, read back
    EXPECT_TRUE(rs.Fields("ID").Value().toLong() > 3);
    rs.Close();
    const auto rows = db::test::queryRows(path, "SELECT TESKHash, IsLocal FROM OlvaneTimeZones WHERE ID = 4");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<Value>{Value(int64_t{4000000000}), Value(0)}));

    rs.Open("SELECT * FROM OlvaneTimeZones WHERE ID = 1", connect);
    EXPECT_EQ(errorOf([&] { rs.AddNew(); }).number, 3251); // read-only
    rs.Close();
    // The query asks for ID 1 and the added row gets another ID, yet it counts at once: the record
    // set shows it beside the row the query found.
    rs.Open("SELECT * FROM OlvaneTimeZones WHERE ID = ?", connect, 1, db::ado::adLockPessimistic, -1, {Value(1)});
    rs.AddNew();
    rs.Fields("DisplayName") = Value("(GMT+03:00) Moscow");
    rs.Update();
    EXPECT_EQ(rs.RecordCount(), 2);
}

TEST_F(AdoJetTest, FilterAndFindCompareTextWithoutCase)
{
    Recordset rs;
    rs.Open("SELECT * FROM OlvaneTimeZones ORDER BY ID", connect);
    rs.Filter("IsLocal", Value(false));
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.Filter("DisplayName", Value("(gmt+01:00) BERLIN"));
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Fields("TESKHash").Value(), Value(200));
    rs.Filter("DisplayName", Value("nowhere"));
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    rs.Filter("", Value());
    EXPECT_EQ(rs.RecordCount(), 3);

    rs.MoveFirst();
    rs.Find("GMTOffset", Value("-300")); // a number found by its text, as the server compares
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields("TESKHash").Value(), Value(300));
    rs.Find("TESKHash", Value(300)); // the current row counts
    EXPECT_EQ(rs.Fields("TESKHash").Value(), Value(300));
    rs.MoveFirst();
    rs.Find("Added", Value::null()); // Null equals nothing
    EXPECT_TRUE(rs.Eof());
}

TEST_F(AdoJetTest, FindWalksEveryMatchInOrderWithinTheFilterAndAfterAnAddedRow)
{
    db::test::runScript(path, R"(
        CREATE TABLE Members (ID INTEGER PRIMARY KEY, ListID TEXT, MemberID TEXT);
        INSERT INTO Members (ListID, MemberID) VALUES
            ('L1', 'a'), ('L2', 'A'), ('L1', 'b'), ('L1', 'A'), ('L2', 'a'), (NULL, 'a'), ('L1', NULL);
    )");
    struct FindCase
    {
        const char* filterColumn;
        const char* filterText;
        const char* found;
        std::vector<int> ids;
    };
    // IDs follow insertion order, 1 to 7. Row 6 has no ListID, so it is expected only without a
    // filter; row 7 has no MemberID and matches no text. The columns have no NOCASE collation, so
    // matching 'l1' with 'L1' is the record set's doing.
    const FindCase kCases[] = {
        {"", "", "a", {1, 2, 4, 5, 6}}, {"ListID", "l1", "A", {1, 4}}, {"ListID", "L2", "a", {2, 5}},
        {"ListID", "L1", "zz", {}},     {"ListID", "none", "a", {}},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(std::string(c.filterColumn) + "=" + c.filterText + ", " + c.found);
        Recordset rs;
        rs.Open("SELECT * FROM Members ORDER BY ID", connect);
        rs.Filter(c.filterColumn, Value(c.filterText));
        std::vector<int> ids;
        if (rs.RecordCount() > 0) {
            rs.MoveFirst();
            for (rs.Find("MemberID", Value(c.found)); !rs.Eof(); rs.Find("MemberID", Value(c.found))) {
                ids.push_back(rs.Fields("ID").Value().toLong());
                // Find starts with the current row, so without this step the loop would find the
                // same row for ever. For L1 and A the filter leaves 1, 3, 4 and 7: Find gives 1,
                // the step goes to 3, Find gives 4, the step goes to 7, and the last Find ends at
                // Eof.
                rs.MoveNext();
                // A match in the last visible row, such as ID 5 under L2, puts the step at Eof;
                // leaving here avoids a Find with no current row.
                if (rs.Eof())
                    break;
            }
        }
        EXPECT_EQ(ids, c.ids);
    }

    Recordset rs;
    rs.Open("Members", connect, db::ado::adOpenKeyset, db::ado::adLockOptimistic);
    // Searching before the row exists makes the later Find prove that it takes in rows added after
    // a first search of the same column. Seven rows were inserted, hence ID 8.
    rs.Find("MemberID", Value("c"));
    EXPECT_TRUE(rs.Eof());
    rs.AddNew();
    rs.Fields("MemberID") = Value("C");
    rs.Update();
    rs.MoveFirst();
    rs.Find("MemberID", Value("c"));
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields("ID").Value(), Value(8));
    rs.Filter("MemberID", Value("C"));
    EXPECT_EQ(rs.RecordCount(), 1);
}

TEST_F(AdoJetTest, ProviderErrorsCarryTheProviderText)
{
    Recordset rs;
    // Each failed Open leaves the record set closed, so the same object can try the next one
    // without a Close.
    const VbError missing = errorOf([&] { rs.Open("t", db::ado::jetConnectString(dir.file("none.mdb"))); });
    EXPECT_EQ(missing.number, -2147467259);
    EXPECT_EQ(missing.description, "Could not find file '" + dir.file("none.mdb") + "'.");
    const VbError noTable = errorOf([&] { rs.Open("SELECT * FROM Nowhere", connect); });
    EXPECT_EQ(noTable.number, -2147467259);
    EXPECT_EQ(noTable.description, "no such table: Nowhere");
    EXPECT_EQ(errorOf([&] { rs.Open("x", "Provider=Other;Data Source=x"); }).number, 3706);
    EXPECT_FALSE(rs.IsOpen());
    // A statement without rows runs and leaves the record set closed.
    rs.Open("DELETE FROM OlvaneTimeZones WHERE ID = 3", connect);
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(db::test::queryRows(path, "SELECT count(*) FROM OlvaneTimeZones")[0][0], Value(2));

    db::armFault(1);
    EXPECT_EQ(errorOf([&] { rs.Open("OlvaneTimeZones", connect); }).number, 3043);
}

} // namespace
