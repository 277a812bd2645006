#pragma once
// The one place where T-SQL meets SQLite. The program's server queries are T-SQL; when
// the server database answering to "SQL Server" is the SQLite fixture (the tests and
// the demo), the ODBC connection passes every statement through this rewrite first.
// The constructs SQLite lacks are rewritten, outside string literals, quoted names
// and comments:
//   SELECT [DISTINCT] TOP n ...   ->  SELECT [DISTINCT] ... LIMIT n   (n a number; the
//                                     LIMIT goes at the end of that query: the statement,
//                                     or the parenthesised subquery it opens)
//   GETDATE()                     ->  datetime('now','localtime')
//   'literal' + x, x + 'literal'  ->  'literal' || x, x || 'literal'
//   RIGHT(x, n)                   ->  substr(x, -(n))     (RIGHT is only a keyword there)
// Concatenation of two columns without a literal ("a + b") stays "+", since the text
// alone cannot tell it from an addition; TOP n PERCENT, TOP (@variable) and TOP in the
// first part of a UNION are not rewritten.

#include <string>
#include <string_view>

namespace db {

std::string rewriteTsqlForSqlite(std::string_view sql);

} // namespace db
