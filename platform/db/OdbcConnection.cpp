/*
 * Runs SQL over ODBC on connections shared through a process-wide cache keyed by connection
 * string. forConnectString() opens a connection or returns the cached one; run() then binds the
 * parameters, executes the statement and reads the whole result into a table while holding that
 * connection's mutex. Failures become provider errors carrying the driver's text, and one that
 * reports a lost connection also drops it from the cache, so the next request opens a new one.
 * Against SQLite, the SQL is rewritten and dates are sent as text.
 */
#include "platform/db/OdbcConnection.h"

#include "platform/db/MachineOdbc.h"

#include "platform/db/DbErrors.h"
#include "platform/db/OdbcResultReader.h"
#include "platform/db/TsqlForSqlite.h"
#include "platform/ole/OleDateText.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace db {

namespace {

struct Diagnostic
{
    std::string state;
    std::string text;
};

// Reads the first diagnostic record of a handle. It has to run before the handle is freed or used
// for another ODBC call, since either discards the record.
Diagnostic diagnostic(SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    // On truncation the driver reports the full length without the terminator, so a message of
    // 1500 characters is read again into 1501 bytes.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        message.resize(static_cast<size_t>(length) + 1);
        rc = SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(),
                           static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc))
        return {"HY000", "ODBC call failed."};
    return {std::string(reinterpret_cast<const char*>(state)),
            std::string(reinterpret_cast<const char*>(message.data()))};
}

std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<OdbcConnection>>& cache()
{
    static std::map<std::string, std::shared_ptr<OdbcConnection>> c;
    return c;
}

// The pointer check keeps a late failure on an old connection from evicting a newer one cached
// under the same string. run() calls this while holding its connection's mutex, so the lock order
// is connection first, cache second; taking them the other way round could deadlock.
void forget(const std::string& connectString, const OdbcConnection* connection)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(connectString);
    if (it != cache().end() && it->second.get() == connection)
        cache().erase(it);
}

// One statement handle, freed on every path.
class StatementHandle
{
public:
    // A failed allocation leaves the null handle, which the caller must test for before using
    // get().
    explicit StatementHandle(SQLHDBC dbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt)))
            m_stmt = SQL_NULL_HSTMT;
    }
    ~StatementHandle()
    {
        if (m_stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return m_stmt; }

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

// The storage of one bound parameter, alive until the statement has run.
struct Parameter
{
    // The defaults describe a one-character text parameter. prepareParameter() relies on them for
    // NULL, for text and for dates sent as text, and overrides only what differs.
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    // Holds the byte length for text and binary values, or SQL_NULL_DATA for NULL. The driver
    // reads it at execution, not when the parameter is bound.
    SQLLEN indicator = 0;
    unsigned char bit = 0;
    SQLINTEGER long32 = 0;
    SQLBIGINT long64 = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::string text;
    Bytes bytes;

    SQLPOINTER buffer()
    {
        switch (cType) {
        case SQL_C_BIT:
            return &bit;
        case SQL_C_SLONG:
            return &long32;
        case SQL_C_SBIGINT:
            return &long64;
        case SQL_C_DOUBLE:
            return &real;
        case SQL_C_TYPE_TIMESTAMP:
            return &timestamp;
        case SQL_C_BINARY:
            // An empty vector has no storage, and a driver reads a null buffer as NULL.
            return bytes.empty() ? static_cast<SQLPOINTER>(&bit) : bytes.data();
        default:
            return text.data();
        }
    }
};

// Values longer than this many bytes are bound as the long SQL types: 8000 bytes still go as
// SQL_VARCHAR, 8001 as SQL_LONGVARCHAR.
constexpr SQLULEN kLongThreshold = 8000;

// The attribute that puts the SQLite ODBC driver in step mode.
constexpr const char* kSqliteStepMode = ";StepAPI=1";

// Expects a freshly constructed Parameter. Empty and Null values are both sent as SQL NULL.
void prepareParameter(const Value& v, bool textDates, Parameter& p)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        p.indicator = SQL_NULL_DATA;
        break;
    case Value::Kind::Boolean:
        p.cType = SQL_C_BIT;
        p.sqlType = SQL_BIT;
        p.bit = v.toBool() ? 1 : 0;
        break;
    case Value::Kind::Integer:
    case Value::Kind::Long:
        p.cType = SQL_C_SLONG;
        p.sqlType = SQL_INTEGER;
        p.columnSize = 10;
        p.long32 = v.toLong();
        break;
    case Value::Kind::LongLong:
        p.cType = SQL_C_SBIGINT;
        p.sqlType = SQL_BIGINT;
        p.columnSize = 19;
        p.long64 = v.toLongLong();
        break;
    case Value::Kind::Double:
        p.cType = SQL_C_DOUBLE;
        p.sqlType = SQL_DOUBLE;
        p.columnSize = 15;
        p.real = v.toDouble();
        break;
    case Value::Kind::Date:
        if (textDates) {
            // The SQLite fixture keeps dates as ISO-8601 text, as our own databases do.
            p.text = platform::oleDateToIsoText(v.toDate());
            p.columnSize = p.text.size();
            p.indicator = static_cast<SQLLEN>(p.text.size());
        } else {
            const std::string iso = platform::oleDateToIsoText(v.toDate());
            // Fields that the scan does not reach stay zero, so a text holding only a date gives
            // midnight.
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            std::sscanf(iso.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
            p.cType = SQL_C_TYPE_TIMESTAMP;
            p.sqlType = SQL_TYPE_TIMESTAMP;
            p.columnSize = 19;
            p.timestamp = {static_cast<SQLSMALLINT>(y),
                           static_cast<SQLUSMALLINT>(mo),
                           static_cast<SQLUSMALLINT>(d),
                           static_cast<SQLUSMALLINT>(h),
                           static_cast<SQLUSMALLINT>(mi),
                           static_cast<SQLUSMALLINT>(s),
                           0};
        }
        break;
    case Value::Kind::Text:
        p.text = v.toText();
        // The column size is kept at 1 or more even for empty text, while the indicator stays 0,
        // so the server receives an empty string and not NULL.
        p.columnSize = std::max<SQLULEN>(1, p.text.size());
        p.sqlType = p.text.size() > kLongThreshold ? SQL_LONGVARCHAR : SQL_VARCHAR;
        p.indicator = static_cast<SQLLEN>(p.text.size());
        break;
    case Value::Kind::Bytes:
        p.bytes = v.bytes();
        p.cType = SQL_C_BINARY;
        p.columnSize = std::max<SQLULEN>(1, p.bytes.size());
        p.sqlType = p.bytes.size() > kLongThreshold ? SQL_LONGVARBINARY : SQL_VARBINARY;
        p.indicator = static_cast<SQLLEN>(p.bytes.size());
        break;
    }
}

} // namespace

// The cache lock is held for the whole connect, so two threads asking for the same string cannot
// open it twice; requests for other strings wait as well. The connection enters the cache only
// once it is fully set up, so a failed attempt leaves nothing behind and the next call tries
// again.
std::shared_ptr<OdbcConnection> OdbcConnection::forConnectString(const std::string& connectString)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (auto it = cache().find(connectString); it != cache().end())
        return it->second;

    // The driver manager reads its configuration when the environment is made, and the
    // fixture driver opens its file when the connection is made: both under the machine's
    // ODBC configuration.
    MachineOdbcScope machineConfiguration;
    std::shared_ptr<OdbcConnection> c(new OdbcConnection());
    c->m_connectString = connectString;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throwProviderError("[unixODBC]Cannot allocate an ODBC environment.");
    // Each handle is handed to the object as soon as it exists, so the destructor releases it if a
    // later step throws.
    c->m_env = env;
    // ODBC requires the version to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
        throwProviderError(diagnostic(SQL_HANDLE_ENV, env).text);
    c->m_dbc = dbc;
    const auto connect = [&](const std::string& text) {
        std::string in = text;
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                              static_cast<SQLSMALLINT>(sizeof out), &outLength, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            // The text is fetched first because the diagnostics go away with the handle. Clearing
            // m_dbc afterwards keeps the destructor from disconnecting and freeing it a second
            // time.
            const std::string text = diagnostic(SQL_HANDLE_DBC, dbc).text;
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            c->m_dbc = nullptr;
            throwProviderError(text);
        }
    };
    connect(connectString);
    SQLCHAR dbms[256] = {};
    SQLSMALLINT dbmsLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength)))
        c->m_sqlite = std::strcmp(reinterpret_cast<const char*>(dbms), "SQLite") == 0;
    if (c->m_sqlite) {
        // The SQLite driver that stands in for the server copies a whole result into
        // memory of its own before the first row is fetched, unless it is asked to step
        // through the rows as they are fetched. Every result is read whole into a
        // ResultTable here, so that copy would only double the memory of the largest
        // query: the connection is made again in the driver's step mode. The program's
        // connection string stays as it is; only this driver reads the attribute.
        SQLDisconnect(dbc);
        connect(connectString + kSqliteStepMode);
    }
    SQLUINTEGER getData = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)))
        c->m_getDataExtensions = getData;
    cache()[connectString] = c;
    return c;
}

void OdbcConnection::closeAll()
{
    // The map is swapped out under the lock and destroyed after it is released, so slow
    // disconnects do not block other threads. A connection that someone still holds stays open
    // until its last shared_ptr goes.
    std::map<std::string, std::shared_ptr<OdbcConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        dropped.swap(cache());
    }
}

OdbcConnection::~OdbcConnection()
{
    // ODBC demands this order: disconnect, free the connection, then free the environment it came
    // from.
    if (m_dbc) {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    if (m_env)
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

// One statement runs at a time per connection. The lock is declared before the statement handle,
// so the handle is freed before the next caller gets in. Callers should keep their own shared_ptr
// during the call, because a lost connection gives up the cache's reference midway.
ResultTable OdbcConnection::run(const std::string& sql, const std::vector<Value>& parameters)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StatementHandle statement(m_dbc);
    SQLHSTMT stmt = statement.get();
    if (stmt == SQL_NULL_HSTMT) {
        const Diagnostic d = diagnostic(SQL_HANDLE_DBC, m_dbc);
        // SQLSTATE class 08 means a connection failure. The rfind at position 0 is a prefix test:
        // 08S01 matches, HY000 does not.
        if (d.state.rfind("08", 0) == 0)
            forget(m_connectString, this);
        throwProviderError(d.text);
    }
    const auto fail = [&]() {
        const Diagnostic d = diagnostic(SQL_HANDLE_STMT, stmt);
        if (d.state.rfind("08", 0) == 0)
            forget(m_connectString, this);
        throwProviderError(d.text);
    };

    // Sized once up front, because binding stores addresses inside the elements and a reallocation
    // would leave the driver with dangling pointers.
    std::vector<Parameter> bound(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        Parameter& p = bound[i];
        prepareParameter(parameters[i], m_sqlite, p);
        const SQLLEN bufferLength =
            p.cType == SQL_C_BINARY ? static_cast<SQLLEN>(p.bytes.size()) : static_cast<SQLLEN>(p.text.size());
        // ODBC numbers parameters from 1, hence i + 1.
        if (!SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.cType, p.sqlType,
                                            p.columnSize, p.digits, p.buffer(), bufferLength, &p.indicator)))
            fail();
    }

    std::string text = m_sqlite ? rewriteTsqlForSqlite(sql) : sql;
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // SQL_NO_DATA is how ODBC 3 reports an update or delete that matched no rows, so it counts as
    // success.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail();

    // Passing fail along lets an error met while fetching take the same route as one from
    // execution, including the cache eviction.
    return readOdbcResult(stmt, m_getDataExtensions, fail);
}

} // namespace db
