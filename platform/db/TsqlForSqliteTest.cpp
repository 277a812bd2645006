/*
 * Runs a table of T-SQL statements through db::rewriteTsqlForSqlite and compares each result with
 * the expected SQLite text. The whole text is compared, so blanks, letter case and comments count
 * too, and no database is opened. Some rows expect their input back unchanged; they pin down what
 * the rewrite must leave alone.
 */
#include "platform/db/TsqlForSqlite.h"

#include <gtest/gtest.h>

namespace {

struct RewriteCase
{
    const char* tsql;
    const char* sqlite;
};

// Blanks in the expected texts matter: "SELECT TOP (3) a FROM t  " ends in two, and they must come
// after LIMIT 3. The row with right(...) needs two passes in one call, "+" to "||" and 20 to
// -(20).
const RewriteCase kRewrites[] = {
    // TOP n
    {"select top 1 DirectoryID, DisplayName from vw_DistributionList where DirectoryID is not null",
     "select DirectoryID, DisplayName from vw_DistributionList where DirectoryID is not null LIMIT 1"},
    {"SELECT TOP 5 * FROM t ORDER BY a;", "SELECT * FROM t ORDER BY a LIMIT 5;"},
    {"SELECT TOP (3) a FROM t  ", "SELECT a FROM t LIMIT 3  "},
    {"SELECT DISTINCT TOP 2 a FROM t", "SELECT DISTINCT a FROM t LIMIT 2"},
    {"SELECT a FROM t WHERE b = (SELECT TOP 1 c FROM u ORDER BY c) AND d = 1",
     "SELECT a FROM t WHERE b = (SELECT c FROM u ORDER BY c LIMIT 1) AND d = 1"},
    {"SELECT TOP 10 PERCENT a FROM t", "SELECT TOP 10 PERCENT a FROM t"},
    {"SELECT top FROM t", "SELECT top FROM t"},
    // GETDATE()
    {"SELECT * FROM r WHERE TimeExpires >= GETDATE() or x IS NULL",
     "SELECT * FROM r WHERE TimeExpires >= datetime('now','localtime') or x IS NULL"},
    {"select getdate ( )", "select datetime('now','localtime')"},
    // '+' with a string literal on either side
    {"SELECT 'a' + name FROM t", "SELECT 'a' || name FROM t"},
    {"SELECT first + ' ' + last FROM t", "SELECT first || ' ' || last FROM t"},
    {"SELECT name+'x' FROM t", "SELECT name||'x' FROM t"},
    {"SELECT a + b, a + 1 FROM t", "SELECT a + b, a + 1 FROM t"},
    {"AND right('00000000000000000000' + vw_dtmfaccessid.DtmfAccessId,20) between '1' and '2'",
     "AND substr('00000000000000000000' || vw_dtmfaccessid.DtmfAccessId, -(20)) between '1' and '2'"},
    {"SELECT * FROM a RIGHT JOIN b ON a.x = b.x", "SELECT * FROM a RIGHT JOIN b ON a.x = b.x"},
    // Nothing inside literals, quoted names or comments changes.
    {"SELECT 'top 1 + GETDATE()' FROM t", "SELECT 'top 1 + GETDATE()' FROM t"},
    {"SELECT 'it''s' + x FROM t", "SELECT 'it''s' || x FROM t"},
    {"SELECT [GETDATE] FROM \"top\" -- GETDATE()\n", "SELECT [GETDATE] FROM \"top\" -- GETDATE()\n"},
    {"SELECT a /* + 'x' */ + b FROM t", "SELECT a /* + 'x' */ + b FROM t"},
    // All at once.
    {"SELECT TOP 1 'Ext ' + Extension, GETDATE() FROM vw_Subscriber WHERE Alias = ?",
     "SELECT 'Ext ' || Extension, datetime('now','localtime') FROM vw_Subscriber WHERE Alias = ? LIMIT 1"},
};

TEST(TsqlForSqliteTest, RewritesTheConstructsSqliteLacks)
{
    for (const RewriteCase& c : kRewrites) {
        SCOPED_TRACE(c.tsql);
        // A mismatch does not stop the loop, so one run reports them all, each with its T-SQL from
        // the trace. The left side is a std::string, so this compares characters, not pointers.
        EXPECT_EQ(db::rewriteTsqlForSqlite(c.tsql), c.sqlite);
    }
}

} // namespace
