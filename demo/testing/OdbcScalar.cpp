/*
 * Opens a fresh ODBC environment and connection for one query, reads one value as text and
 * releases everything again. The steps form a chain in which the first failure sets *error and
 * skips the rest, while the handles are still freed in reverse order of their making.
 */
#include "demo/testing/OdbcScalar.h"

#include <sql.h>
#include <sqlext.h>

namespace demo {

namespace {

std::string diagnostic(SQLSMALLINT handleType, SQLHANDLE handle)
{
    // An SQLSTATE has five characters, plus the terminating zero. Only the first diagnostic record
    // is read.
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &length)))
        return std::string(reinterpret_cast<const char*>(state)) + " " + reinterpret_cast<const char*>(text);
    return "no diagnostic";
}

} // namespace

std::string odbcScalar(const std::string& connectionString, const std::string& query, std::string* error)
{
    std::string value;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        *error = "no ODBC environment";
        return value;
    }
    // The driver manager wants the ODBC version declared before a connection handle is allocated
    // from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // ODBC takes non-const character pointers, hence the copies of the connection string and of
    // the query.
    std::string connection = connectionString;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS, nullptr,
                                        0, nullptr, SQL_DRIVER_NOPROMPT))) {
        *error = "connect: " + diagnostic(SQL_HANDLE_DBC, dbc);
    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
        std::string sql = query;
        SQLCHAR data[256] = {};
        // A Null shows up only in this length: it returns an empty string and leaves *error
        // untouched, so *error is what tells a failure from an empty value. The buffer holds up to
        // 255 characters and the terminating zero.
        SQLLEN length = 0;
        if (!SQL_SUCCEEDED(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
            *error = "query: " + diagnostic(SQL_HANDLE_STMT, statement);
        else if (!SQL_SUCCEEDED(SQLFetch(statement)))
            *error = "fetch: no row";
        else if (!SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_CHAR, data, sizeof data, &length)))
            *error = "get data: " + diagnostic(SQL_HANDLE_STMT, statement);
        else if (length != SQL_NULL_DATA)
            value = reinterpret_cast<const char*>(data);
        // The statement goes before the disconnect, and the connection handle before its
        // environment.
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return value;
}

} // namespace demo
