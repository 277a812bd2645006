/*
 * Checks the field readers against a one-row SQLite table whose columns each hold one edge case:
 * padding, a tab, Null, halves, values at and beyond the 16-bit range, and plain words. The
 * fixture writes the table with SQLite directly, then opens it as an ADO record set; tests that
 * need the DAO reader open the same file a second time. Results are checked together with the
 * trace a failure leaves, in the log or in the scripted boxes.
 */
#include "export/run/FieldReaders.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <sqlite3.h>

namespace {

class FieldReadersTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the path below is built from programFolder.
        CoreTestFixture::SetUp();
        m_path = programFolder + "/fields.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        // '12' goes in as text, but the INTEGER column's affinity makes SQLite store it as the
        // number 12.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE T (Alias TEXT, Padded TEXT, Tabbed TEXT, Missing TEXT, Half REAL, "
                               "OddHalf REAL, Big INTEGER, Word TEXT, Small INTEGER, Negative INTEGER);"
                               "INSERT INTO T VALUES ('jdoe', '  abc  ', '\tabc ', NULL, 2.5, 3.5, 40000, 'abc', "
                               "'12', -32768);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        m_rs.CursorLocation = db::ado::adUseClient;
        m_rs.Open("SELECT * FROM T", db::ado::jetConnectString(m_path), db::ado::adOpenKeyset, db::ado::adLockReadOnly);
        // The integer reader reports through LogLine, and a test below looks for its line in the
        // log box.
        OpenLogFile(GenerateNewLogFileName());
    }

    std::string m_path;
    db::ado::Recordset m_rs;
};

struct TextCase
{
    const char* field;
    const char* expected;
};

// ALIAS shows that field names match without case. Tabbed loses its trailing blank but keeps the
// tab, and Big has no range limit when read as text.
const TextCase kTexts[] = {
    {"Alias", "jdoe"}, {"ALIAS", "jdoe"}, {"Padded", "abc"}, {"Tabbed", "\tabc"}, {"Missing", ""}, {"Big", "40000"},
};

TEST_F(FieldReadersTest, TextReadersTrimBlanksAndTurnNullIntoEmpty)
{
    for (const TextCase& c : kTexts) {
        EXPECT_EQ(strAvoidNull(m_rs, c.field), c.expected) << c.field;
    }
    auto table = db::dao::Database::OpenDatabase(m_path)->OpenRecordset("T");
    table->MoveFirst();
    for (const TextCase& c : kTexts)
        EXPECT_EQ(strAvoidNull_dao(*table, c.field), c.expected) << c.field;
    EXPECT_TRUE(prompt::shown().empty());
}

struct NumberCase
{
    const char* field;
    int16_t expected;
    bool logsError;
};

// 2.5 goes down to 2 and 3.5 up to 4, both to the even neighbour. -32768 is the lowest value that
// fits, while 40000 is above 32767 and so logs an overflow.
const NumberCase kNumbers[] = {
    {"Half", 2, false}, {"OddHalf", 4, false}, {"Missing", 0, false},       {"Small", 12, false},
    {"Big", 0, true},   {"Word", 0, true},     {"Negative", -32768, false}, {"NoSuchField", 0, true},
};

TEST_F(FieldReadersTest, IntegerReaderRoundsHalvesToEvenAndLogsWhatItCannotRead)
{
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.field);
        // The error count runs on through the loop, so each case is judged by its difference.
        const int32_t errorsBefore = lErrorCount;
        EXPECT_EQ(iAvoidNull(m_rs, c.field), c.expected);
        EXPECT_EQ(lErrorCount - errorsBefore, c.logsError ? 1 : 0);
    }
    EXPECT_NE(logBoxText().find("(error)  6 (Overflow) in procedure iAvoidNull of Module Module1:Big"),
              std::string::npos);
}

TEST_F(FieldReadersTest, UnknownFieldShowsABoxOnlyInInteractiveRuns)
{
    EXPECT_EQ(strAvoidNull(m_rs, "NoSuchField"), "");
    ASSERT_EQ(prompt::shown().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(prompt::shown()[0].text.rfind("Error  3265 (", 0), 0u);
    EXPECT_NE(prompt::shown()[0].text.find(") in procedure strAvoidNull of Module Module1"), std::string::npos);

    auto table = db::dao::Database::OpenDatabase(m_path)->OpenRecordset("T");
    table->MoveFirst();
    EXPECT_EQ(strAvoidNull_dao(*table, "NoSuchField"), "");
    EXPECT_NE(prompt::shown().back().text.find("in procedure strAvoidNull_dao of Module Module1:NoSuchField"),
              std::string::npos);

    prompt::clearShown();
    bSilentMode = true;
    EXPECT_EQ(strAvoidNull(m_rs, "NoSuchField"), "");
    EXPECT_TRUE(prompt::shown().empty());
    // The zero covers all three failing reads of this test, the two interactive ones included.
    EXPECT_EQ(lErrorCount, 0) << "the text readers never log";
}

} // namespace
