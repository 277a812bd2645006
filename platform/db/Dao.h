#pragma once
// The DAO-like face of the backup and message databases: a database opened once per
// run, table-type record sets on its local tables, rows added and edited through a
// copy buffer, long-binary fields filled chunk by chunk. The files are SQLite
// databases; one SQLite connection per file and process is shared with the ADO-like
// face (Ado.h) through SqliteConnection.
//
// Every failing call throws VbError with DAO's number and text:
//   3024 "Could not find file '<path>'."        no such database file
//   3343 "Unrecognized database format '<path>'." a file that is not a database
//   3043 "Disk or network error."               SQLite I/O error, full disk, fault injected
//   3265 "Item not found in this collection."    unknown table or field
//   3021 "No current record."                   read or edit with no current row
//   3020 "Update or CancelUpdate without AddNew or Edit."
//   3034 "You tried to commit or rollback a transaction without first beginning a transaction."
//   3167 "Record is deleted."                     the edited row was deleted meanwhile
//   3420 "Object invalid or no longer set."      a call after Close
// and other SQLite failures a DAO number with SQLite's own text (SqliteConnection::raise).

#include "platform/db/Value.h"
#include "platform/db/WriteMode.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class SqliteConnection;

namespace dao {

class Recordset;

// One field of a record set's current row, or of the row being added or edited.
class Field
{
public:
    // The value of the current row (or of the pending row while editing).
    db::Value Value() const;
    // Sets the pending row's value; 3020 without AddNew or Edit.
    Field& operator=(const db::Value& v);
    // Appends bytes to the pending row's long-binary value. The pieces are kept outside
    // memory once they grow past a few megabytes, so no buffer of the whole value is
    // ever held; they reach the table at Update, in order. The first append of an Edit
    // starts from the bytes the row already holds (or from a value assigned before).
    void AppendChunk(const Bytes& chunk);
    // Appends the next length bytes of the open file fd, from its current offset, with
    // no copy: they are read from the file when the row is stored, in pieces, straight
    // into the table. The descriptor is duplicated (the caller may close its own) and its
    // offset moves on by length, as a read would. 3020 without AddNew or Edit, 3043 when
    // the descriptor cannot be used; a file that holds fewer bytes at Update fails the
    // Update with 3043 and stores nothing of the row.
    void AppendFile(int fd, uint64_t length);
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
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Starts a new row; columns never assigned keep the table's default.
    void AddNew();
    // Starts editing the current row (3021 without one).
    void Edit();
    // Stores the pending row: an insert after AddNew, an update after Edit. After an
    // insert the current row stays where it was, as DAO does.
    void Update();
    void CancelUpdate();
    // Deletes the current row; the position then stands on no row until a move.
    void Delete();

    void MoveFirst();
    void MoveNext();
    bool Eof() const; // EOF: no current row after the last (EOF itself is a C macro)
    bool Bof() const;
    // The number of rows in the table.
    int32_t RecordCount() const;

    Field Fields(std::string_view name);
    Field Fields(int index);
    int FieldCount() const;

    void Close();

private:
    friend class Database;
    friend class Field;
    struct State;
    explicit Recordset(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// CommitTrans's option that forces the commit onto the disk, as the database engine's own.
constexpr int dbForceOSFlush = 1;

class Database
{
public:
    // Opens a database file shared and read-write; throws 3024 or 3343. The write mode
    // is the file's write path (SqliteConnection.h): ManySmallRows for the configuration
    // backup, TrueFileSize for a file whose size is read after each commit (the message
    // database).
    static std::shared_ptr<Database> OpenDatabase(const std::string& path, WriteMode mode = WriteMode::ManySmallRows);

    // A table-type record set on a local table (3265 for an unknown table).
    std::unique_ptr<Recordset> OpenRecordset(const std::string& tableName);

    // Runs an SQL statement with bound parameters; returns the number of rows changed.
    int Execute(const std::string& sql, const std::vector<Value>& parameters = {});

    void BeginTrans();
    // Commits the innermost transaction. With dbForceOSFlush, a commit that ends the
    // outermost one also forces the file onto the disk (SqliteConnection::flushToDisk);
    // a flush that fails throws 3043 after the rows were committed.
    void CommitTrans(int options = 0);
    void Rollback();

    // Lets go of the file; the last user's release folds it back into one durable file.
    void Close();
    const std::string& Name() const;
    std::shared_ptr<SqliteConnection> connection() const { return m_connection; }

private:
    Database(std::shared_ptr<SqliteConnection> connection, std::string name);
    const SqliteConnection& open() const;
    std::shared_ptr<SqliteConnection> m_connection;
    std::string m_name;
};

} // namespace dao
} // namespace db
