/*
 * Opens database files and table-type record sets, runs SQL with bound parameters and keeps nested
 * transactions. A Database holds one shared SqliteConnection, and OpenRecordset puts a copy of
 * that pointer into the record set's state, so a record set stays usable after the Database itself
 * is closed. Calls that work on the file fetch the connection through open(), which turns use
 * after Close into error 3420.
 */
#include "platform/db/Dao.h"

#include "platform/db/DaoRecordsetState.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FaultInjection.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/Statement.h"

#include <sqlite3.h>

namespace db::dao {

Database::Database(std::shared_ptr<SqliteConnection> connection, std::string name)
    : m_connection(std::move(connection)), m_name(std::move(name))
{
}

std::shared_ptr<Database> Database::OpenDatabase(const std::string& path, WriteMode mode)
{
    return std::shared_ptr<Database>(new Database(SqliteConnection::forPath(path, mode), path));
}

const SqliteConnection& Database::open() const
{
    if (!m_connection)
        throwDaoError(daoerr::kObjectInvalid);
    return *m_connection;
}

std::unique_ptr<Recordset> Database::OpenRecordset(const std::string& tableName)
{
    const SqliteConnection& connection = open();
    auto state = std::make_unique<Recordset::State>();
    state->connection = m_connection;
    {
        // The lookup ignores case and yields the schema's own spelling, which later statements
        // use. SQLite's internal tables, such as sqlite_sequence, are left out and give 3265.
        Statement find(connection, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                                   "COLLATE NOCASE AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        find.bind(1, Value(tableName));
        if (!find.step())
            throwDaoError(vberr::kItemNotFound);
        state->table = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
    }
    {
        Statement columns(connection, "SELECT name, type FROM pragma_table_info(?1)");
        columns.bind(1, Value(state->table));
        while (columns.step()) {
            state->columns.push_back(
                {reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)),
                 hintForDeclaredType(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1)))});
            state->columnByName.emplace(state->columns.back().name, static_cast<int>(state->columns.size() - 1));
        }
    }
    // One slot per column in both buffers, so a column index addresses them directly.
    state->pending.resize(state->columns.size());
    state->chunks.resize(state->columns.size());
    {
        // A table-type record set opens on its first row.
        Statement first(connection, "SELECT rowid FROM " + quoteIdentifier(state->table) + " ORDER BY rowid LIMIT 1");
        // An empty table leaves the defaults of the state: no position, with bof and eof both
        // true.
        if (first.step()) {
            state->rowid = sqlite3_column_int64(first.get(), 0);
            state->position = Recordset::State::Position::OnRow;
            state->bof = state->eof = false;
        }
    }
    return std::unique_ptr<Recordset>(new Recordset(std::move(state)));
}

int Database::Execute(const std::string& sql, const std::vector<Value>& parameters)
{
    const SqliteConnection& connection = open();
    checkFault();
    Statement statement(connection, sql);
    statement.bindAll(parameters);
    while (statement.step()) {
    }
    return sqlite3_changes(connection.handle());
}

// Transactions nest as savepoints of one name: each CommitTrans releases the innermost.
void Database::BeginTrans()
{
    execute(open(), "SAVEPOINT dao_trans");
}

void Database::CommitTrans(int options)
{
    const SqliteConnection& connection = open();
    // Autocommit is off while a savepoint is open, so autocommit on means there was no BeginTrans.
    if (sqlite3_get_autocommit(connection.handle()))
        throwDaoError(daoerr::kCommitWithoutBegin);
    checkFault();
    execute(connection, "RELEASE dao_trans");
    // Only releasing the outermost savepoint turns autocommit back on: after two BeginTrans, the
    // first CommitTrans skips the flush and the second performs it.
    if ((options & dbForceOSFlush) != 0 && sqlite3_get_autocommit(connection.handle()))
        connection.flushToDisk();
}

void Database::Rollback()
{
    const SqliteConnection& connection = open();
    if (sqlite3_get_autocommit(connection.handle()))
        throwDaoError(daoerr::kCommitWithoutBegin);
    // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE removes it, so the
    // enclosing transaction becomes the innermost.
    execute(connection, "ROLLBACK TO dao_trans");
    execute(connection, "RELEASE dao_trans");
}

void Database::Close()
{
    m_connection.reset();
}

const std::string& Database::Name() const
{
    return m_name;
}

} // namespace db::dao
