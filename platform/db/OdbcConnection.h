#pragma once
// The server database through unixODBC: one environment and connection per connection
// string and process, made on first use and kept for later queries. Which driver
// answers is the machine's ODBC configuration (ODBCSYSINI). When the driver reports the
// DBMS "SQLite" (the fixture of the tests and the demo), statements pass through
// rewriteTsqlForSqlite first.
//
// Failures throw VbError(-2147467259, <the driver's diagnostic text>). A connection
// that fails with a connection-class state (08xxx) is dropped, so the next query
// connects again.

#include "platform/db/ResultTable.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace db {

class OdbcConnection
{
public:
    // The process's connection for this string; connects on first use.
    static std::shared_ptr<OdbcConnection> forConnectString(const std::string& connectString);
    // Disconnects every cached connection (a test moving to a new fixture); connections
    // in use stay alive until their query ends.
    static void closeAll();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs one statement with the values bound to its "?" markers in order and fetches
    // every row (readOdbcResult): column names as the driver describes them, each cell as
    // a Value (bit -> Boolean, integers -> Long/LongLong, float/real/double/numeric/decimal
    // -> Double, character types -> Text in UTF-8, binary types -> Bytes, date and time
    // types -> Date, NULL -> Null).
    ResultTable run(const std::string& sql, const std::vector<Value>& parameters);

    bool isSqlite() const { return m_sqlite; }

private:
    OdbcConnection() = default;
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    bool m_sqlite = false;
    uint32_t m_getDataExtensions = 0; // the driver's SQL_GETDATA_EXTENSIONS
    std::string m_connectString;
    std::mutex m_mutex;
};

} // namespace db
