#pragma once
// The ADO-like face: new Recordset objects that open an SQL text against a connection
// string. Two kinds of connection string are understood:
//   "Driver={SQL Server};server=;database=OlvaneDb"        the server database, handed
//        to unixODBC unchanged (ODBCSYSINI decides which driver answers to "SQL Server")
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>"  a backup or message database,
//        on the process's one SQLite connection to that file
// A client-side record set fetches every row at Open, so RecordCount is exact before the
// first row is read. Every run-time value goes in as a bound parameter ("?" markers).
//
// The ODBC connection of a connection string is made once per process and kept. With
// the SQLite fixture the relative "database=OlvaneDb" names the file OlvaneDb in the
// process's working folder at that first connection (the driver opens the name as
// given, and creates an empty database when there is no such file).
//
// Failures throw VbError: ODBC and provider errors carry -2147467259 and the driver's
// diagnostic text (on a Jet connection string SQLite's text, e.g. "Disk or network
// error."); a field name that is not in the result 3265 "Item cannot be found in the
// collection corresponding to the requested name or ordinal."; a read with no current
// row 3021 "Either BOF or EOF is True, or the current record has been deleted.
// Requested operation requires a current record."; a call on a closed record set 3704,
// Open on an open one 3705; AddNew on a read-only or ODBC record set 3251.

#include "platform/db/Value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db::ado {

enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };
enum CursorTypeEnum { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockTypeEnum { adLockUnspecified = -1, adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };
enum CommandTypeEnum { adCmdUnspecified = -1 };

class Recordset;

class Field
{
public:
    db::Value Value() const;
    // Sets the value of the row being added (AddNew ... Update).
    Field& operator=(const db::Value& v);
    const std::string& Name() const;

private:
    friend class Recordset;
    Field(Recordset* owner, int index) : m_owner(owner), m_index(index) {}
    Recordset* m_owner;
    int m_index;
};

class Recordset
{
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int CursorLocation = adUseServer;

    // Opens source (an SQL text, or a table name when it is one word) on the connection.
    // parameters bind to the "?" markers in order.
    void Open(const std::string& source, const std::string& activeConnection, int cursorType = adOpenForwardOnly,
              int lockType = adLockReadOnly, int options = adCmdUnspecified, const std::vector<Value>& parameters = {});
    void Close();
    bool IsOpen() const;

    int32_t RecordCount() const;
    void MoveFirst();
    void MoveNext();
    bool Eof() const; // EOF: no current row after the last (EOF itself is a C macro)
    bool Bof() const;

    Field Fields(std::string_view name);
    Field Fields(int index);
    int FieldCount() const;

    // Adds one row to the opened table (SQLite connections only; the source must be a
    // table or a plain "SELECT ... FROM <table>").
    void AddNew();
    void Update();

    // Keeps the rows whose column equals the value ("" clears the filter), as ADO's
    // Filter "column = 'value'" does; and moves to the next row from here whose column
    // equals the value, or to EOF, as Find "column = 'value'" does.
    void Filter(const std::string& column, const Value& value);
    void Find(const std::string& column, const Value& value);

private:
    friend class Field;
    struct State;
    std::unique_ptr<State> m_state;
};

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.
std::string jetConnectString(const std::string& databasePath);

// Disconnects the process's cached ODBC connections, so that the next Open connects
// again and finds the server database anew (a test that builds a fresh machine folder
// with its own fixture calls it). Open record sets keep their rows.
void closeCachedConnections();

} // namespace db::ado
