/*
 * Walks a table by rowid and stores rows through a copy buffer. AddNew or Edit empties the buffer
 * and sets the mode, Field assignments and appends fill the slot of their column, and Update hands
 * the buffer to storeBuffer, which runs one INSERT or UPDATE and then fills the chunked values in
 * place. Moves, Delete and CancelUpdate drop the buffer. A Field is only a pointer to its
 * Recordset and a column index, so it must not outlive that Recordset.
 */
#include "platform/db/Dao.h"

#include "platform/db/DaoRecordsetState.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FaultInjection.h"
#include "platform/db/SqliteConnection.h"

#include <sqlite3.h>

#include <climits>

namespace db::dao {

namespace {

using State = RecordsetData;

// Close resets the state pointer, so a null state here means the record set was closed, and the
// call gives 3420.
State& live(State* state)
{
    if (!state)
        throwDaoError(daoerr::kObjectInvalid);
    return *state;
}

// Gives the directory that chunksOf passes to a new ChunkSpill: "/data/a.mdb" yields "/data",
// "/a.mdb" yields "/" and a bare "a.mdb" yields ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A deleted row counts as no current row too. Only the remembered position is tested here; whether
// the row still exists in the table shows when it is read or updated.
void requireCurrentRow(const State& st)
{
    if (st.position != State::Position::OnRow)
        throwDaoError(vberr::kNoCurrentRecord);
}

// Empties the slots but keeps the vectors at their size, since column indexes reach into them.
void clearBuffer(State& st)
{
    st.mode = State::Mode::None;
    for (auto& p : st.pending)
        p.reset();
    for (auto& c : st.chunks)
        c.reset();
}

// Moves to the first row with a rowid above `after` (or the first row at all).
bool seek(State& st, const int64_t* after)
{
    std::string sql = "SELECT rowid FROM " + quoteIdentifier(st.table);
    if (after)
        sql += " WHERE rowid > ?1";
    sql += " ORDER BY rowid LIMIT 1";
    Statement statement(*st.connection, sql);
    if (after)
        statement.bind(1, Value(*after));
    // Without a match the state is left untouched, so MoveFirst and MoveNext each decide what
    // running out of rows means.
    if (!statement.step())
        return false;
    st.rowid = sqlite3_column_int64(statement.get(), 0);
    st.position = State::Position::OnRow;
    st.bof = st.eof = false;
    return true;
}

// Reads the column from the table at each call, so changes made through other record sets show up.
// A row deleted elsewhere gives 3167, while a position on no row gives 3021.
Value storedValue(const State& st, int column)
{
    requireCurrentRow(st);
    Statement statement(*st.connection, "SELECT " + quoteIdentifier(st.columns[column].name) + " FROM " +
                                            quoteIdentifier(st.table) + " WHERE rowid = ?1");
    statement.bind(1, Value(st.rowid));
    if (!statement.step())
        throwDaoError(daoerr::kRecordDeleted);
    return columnValue(statement.get(), 0, st.columns[column].hint);
}

// RAII for an incremental BLOB handle.
class BlobHandle
{
public:
    BlobHandle(const State& st, int column, int64_t rowid, bool write) : m_connection(*st.connection)
    {
        // Table and column go in as plain names, not as SQL text, so they are not quoted here.
        const int rc = sqlite3_blob_open(m_connection.handle(), "main", st.table.c_str(),
                                         st.columns[column].name.c_str(), rowid, write ? 1 : 0, &m_blob);
        // A constructor that throws never gets its destructor run, so the handle is closed here
        // first.
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(m_blob);
            m_connection.raise(rc);
        }
    }
    ~BlobHandle() { sqlite3_blob_close(m_blob); }
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;

    sqlite3_blob* get() const { return m_blob; }
    void close()
    {
        // Closing a handle can report an error that the destructor would drop, so writers call
        // this one. The pointer is cleared before raising, which keeps the destructor from closing
        // the handle twice.
        const int rc = sqlite3_blob_close(m_blob);
        m_blob = nullptr;
        if (rc != SQLITE_OK)
            m_connection.raise(rc);
    }

private:
    const SqliteConnection& m_connection;
    sqlite3_blob* m_blob = nullptr;
};

// The starting bytes of a field's first AppendChunk: a value assigned in this buffer, or
// for an Edit the bytes the row holds, copied piece by piece.
void seedChunks(const State& st, int column, ChunkSpill& spill)
{
    // An assigned value replaces the stored bytes as the start. Null and Empty contribute nothing,
    // and a value that is neither bytes nor text cannot be appended to.
    if (const auto& assigned = st.pending[column]) {
        if (assigned->isBytes()) {
            spill.append(assigned->bytes().data(), assigned->bytes().size());
        } else if (assigned->isText()) {
            const std::string text = assigned->toText();
            spill.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        } else if (!assigned->isNull() && !assigned->isEmpty()) {
            throwDaoError(vberr::kTypeMismatch);
        }
        return;
    }
    if (st.mode != State::Mode::Edit)
        return;
    // The storage class is asked first because SQLite opens a BLOB handle on a blob or text value
    // but refuses NULL and numbers. A NULL just starts the pieces empty.
    Statement type(*st.connection, "SELECT typeof(" + quoteIdentifier(st.columns[column].name) + ") FROM " +
                                       quoteIdentifier(st.table) + " WHERE rowid = ?1");
    type.bind(1, Value(st.rowid));
    if (!type.step())
        throwDaoError(daoerr::kRecordDeleted);
    const std::string storage = reinterpret_cast<const char*>(sqlite3_column_text(type.get(), 0));
    if (storage == "null")
        return;
    if (storage != "blob" && storage != "text")
        throwDaoError(vberr::kTypeMismatch);
    BlobHandle blob(st, column, st.rowid, false);
    const int total = sqlite3_blob_bytes(blob.get());
    Bytes piece(ChunkSpill::kPieceSize);
    for (int offset = 0; offset < total;) {
        // The last piece is cut to what remains: a value of two full pieces and 5 bytes is read as
        // full, full, 5.
        const int n = std::min<int>(static_cast<int>(piece.size()), total - offset);
        const int rc = sqlite3_blob_read(blob.get(), piece.data(), n, offset);
        if (rc != SQLITE_OK)
            st.connection->raise(rc);
        spill.append(piece.data(), static_cast<size_t>(n));
        offset += n;
    }
}

// Fills the zero-filled value that the row statement has just stored. A BLOB handle cannot change
// a value's size, so the pieces must add up to exactly the length bound there.
void writeChunks(const State& st, int column, int64_t rowid)
{
    BlobHandle blob(st, column, rowid, true);
    st.chunks[column]->forEachPiece([&](const uint8_t* data, size_t size, uint64_t offset) {
        const int rc = sqlite3_blob_write(blob.get(), data, static_cast<int>(size), static_cast<int>(offset));
        if (rc != SQLITE_OK)
            st.connection->raise(rc);
    });
    blob.close();
}

// Rows whose long-binary values reach this size are written outside the write-ahead log.
constexpr uint64_t kLargeRowBytes = 4u << 20;

// Called while another exception is being handled; an error thrown from here would replace the one
// the caller needs to see.
void resumeLogQuietly(SqliteConnection& connection)
{
    try {
        connection.resumeLog();
    } catch (const VbError&) {
        // the next large row or the fold-back tries again
    }
}

// Stores the copy buffer. Chunked columns are first written as zero-filled BLOBs of
// their final size and then filled in place, all inside one savepoint, so the row is
// either stored whole or not at all. (Binding the whole value instead would have SQLite
// build the row in one buffer of its size.)
void storeBuffer(State& st)
{
    std::vector<int> assigned;
    bool chunked = false;
    uint64_t chunkedBytes = 0;
    for (int i = 0; i < static_cast<int>(st.columns.size()); ++i) {
        // Appended chunks take precedence over a pending value. An Empty value counts as not
        // assigned: an insert then uses the column's default, and an update leaves the column
        // alone.
        if (st.chunks[i]) {
            // The BLOB calls take sizes and offsets as int, so a longer value is refused before
            // anything is written. The casts in writeChunks rely on this check.
            if (st.chunks[i]->size() > static_cast<uint64_t>(INT_MAX))
                throw VbError(3163, "The field is too small to accept the amount of data you attempted to add. "
                                    "Try inserting or pasting less data.");
            assigned.push_back(i);
            chunked = true;
            chunkedBytes += st.chunks[i]->size();
        } else if (st.pending[i] && !st.pending[i]->isEmpty()) {
            assigned.push_back(i);
        }
    }
    const bool adding = st.mode == State::Mode::AddNew;
    // An Edit that assigned nothing has nothing to store, whereas an AddNew goes on and inserts a
    // row of defaults.
    if (!adding && assigned.empty())
        return;

    // The same columns as the last Update: the same text, hence the same prepared statement.
    if (st.lastMode != st.mode || st.lastAssigned != assigned) {
        // Markers are numbered by place in the assigned list, not by column. Leaving quoting
        // aside, assigned columns A and C give "(A, C) VALUES (?1, ?2)" for an insert and "SET A =
        // ?1, C = ?2 WHERE rowid = ?3" for an update.
        std::string sql;
        const std::string table = quoteIdentifier(st.table);
        if (adding && assigned.empty()) {
            sql = "INSERT INTO " + table + " DEFAULT VALUES RETURNING rowid";
        } else if (adding) {
            std::string names, markers;
            for (size_t k = 0; k < assigned.size(); ++k) {
                names += (k ? ", " : "") + quoteIdentifier(st.columns[assigned[k]].name);
                markers += (k ? ", ?" : "?") + std::to_string(k + 1);
            }
            sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ") RETURNING rowid";
        } else {
            std::string sets;
            for (size_t k = 0; k < assigned.size(); ++k)
                sets +=
                    (k ? ", " : "") + quoteIdentifier(st.columns[assigned[k]].name) + " = ?" + std::to_string(k + 1);
            sql = "UPDATE " + table + " SET " + sets + " WHERE rowid = ?" + std::to_string(assigned.size() + 1) +
                  " RETURNING rowid";
        }
        // The text depends only on the mode and the columns, so it stays valid for a retry even if
        // the statement below fails.
        st.lastMode = st.mode;
        st.lastAssigned = assigned;
        st.lastSql = std::move(sql);
    }
    const std::string& sql = st.lastSql;

    sqlite3* db = st.connection->handle();
    // A large value goes into the file itself, not through the log and then again into
    // the file.
    const bool large = chunkedBytes >= kLargeRowBytes;
    // The sizes of all chunked columns are summed: two of 3 MB each make the row large. Bytes
    // assigned as a plain value do not count.
    if (large)
        st.connection->leaveLogForLargeRow();
    if (chunked) {
        // The zero-filled pages stay in the cache until they are filled, so each is
        // written once.
        st.connection->makeRoomForRow(chunkedBytes);
        // Only chunked rows need the savepoint, because they take several steps. A row without
        // chunks is a single statement, which SQLite applies whole or not at all.
        execute(*st.connection, "SAVEPOINT dao_update");
    }
    try {
        int64_t rowid = st.rowid;
        {
            // The inner block lets go of the statement before the BLOB handles open on the row it
            // stored.
            Statement statement(*st.connection, sql);
            for (size_t k = 0; k < assigned.size(); ++k) {
                const int column = assigned[k];
                const int index = static_cast<int>(k + 1);
                if (st.chunks[column]) {
                    // Binds only a length; the bytes follow in writeChunks once the rowid is
                    // known.
                    const int rc = sqlite3_bind_zeroblob64(statement.get(), index, st.chunks[column]->size());
                    if (rc != SQLITE_OK)
                        st.connection->raise(rc);
                } else {
                    statement.bind(index, valueForColumn(*st.pending[column], st.columns[column].hint));
                }
            }
            if (!adding)
                statement.bind(static_cast<int>(assigned.size() + 1), Value(st.rowid));
            // RETURNING yields a row for each one stored, so an update without a result matched
            // nothing: the row was deleted after Edit.
            if (!statement.step())
                throwDaoError(daoerr::kRecordDeleted);
            // This is the rowid after the statement. If the update changed an INTEGER PRIMARY KEY,
            // the old rowid would no longer find the row whose chunks are to be filled.
            rowid = sqlite3_column_int64(statement.get(), 0);
            while (statement.step()) {
            }
        }
        for (int column : assigned) {
            if (st.chunks[column])
                writeChunks(st, column, rowid);
        }
        if (chunked)
            execute(*st.connection, "RELEASE dao_update");
        if (!adding)
            st.rowid = rowid; // an edited key moves the row; the position follows it
    } catch (...) {
        if (chunked) {
            // After some failures (a full disk) SQLite has rolled back already; then
            // there is no savepoint left and these fail harmlessly.
            sqlite3_exec(db, "ROLLBACK TO dao_update", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "RELEASE dao_update", nullptr, nullptr, nullptr);
        }
        if (large)
            resumeLogQuietly(*st.connection);
        throw;
    }
    if (large)
        st.connection->resumeLog();
}

} // namespace

Recordset::Recordset(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete State
// type.
Recordset::~Recordset() = default;

// Needs no current row. A row still pending from an earlier AddNew or Edit is dropped without
// being stored.
void Recordset::AddNew()
{
    auto& st = live(m_state.get());
    clearBuffer(st);
    st.mode = State::Mode::AddNew;
}

// Copies nothing from the row: fields not assigned are read from the table and stay out of the
// UPDATE.
void Recordset::Edit()
{
    auto& st = live(m_state.get());
    requireCurrentRow(st);
    clearBuffer(st);
    st.mode = State::Mode::Edit;
}

void Recordset::Update()
{
    auto& st = live(m_state.get());
    if (st.mode == State::Mode::None)
        throwDaoError(vberr::kUpdateWithoutAddNew);
    checkFault();
    // A failed Update keeps the buffer, so the caller may correct it and try again.
    storeBuffer(st);
    clearBuffer(st);
}

void Recordset::CancelUpdate()
{
    auto& st = live(m_state.get());
    if (st.mode == State::Mode::None)
        throwDaoError(vberr::kUpdateWithoutAddNew);
    clearBuffer(st);
}

void Recordset::Delete()
{
    auto& st = live(m_state.get());
    requireCurrentRow(st);
    checkFault();
    clearBuffer(st);
    Statement statement(*st.connection, "DELETE FROM " + quoteIdentifier(st.table) + " WHERE rowid = ?1");
    statement.bind(1, Value(st.rowid));
    while (statement.step()) {
    }
    // The rowid is kept, so MoveNext continues from the gap: with rows 1 to 4, deleting row 3 and
    // moving on leads to row 4.
    st.position = State::Position::Deleted;
}

void Recordset::MoveFirst()
{
    auto& st = live(m_state.get());
    clearBuffer(st);
    if (!seek(st, nullptr)) {
        // The table is empty now: leave no half-position that a Do Until EOF loop would spin on.
        st.position = State::Position::None;
        st.bof = st.eof = true;
        throwDaoError(vberr::kNoCurrentRecord);
    }
}

void Recordset::MoveNext()
{
    auto& st = live(m_state.get());
    // Only the end stops a move; a deleted position passes, since seek needs just the old rowid.
    if (st.eof)
        throwDaoError(vberr::kNoCurrentRecord);
    clearBuffer(st);
    const int64_t from = st.rowid;
    if (!seek(st, &from)) {
        // Past the last row only eof is raised. Bof stays false, unlike in a record set opened on
        // an empty table, where both are true.
        st.position = State::Position::None;
        st.eof = true;
    }
}

bool Recordset::Eof() const
{
    return live(m_state.get()).eof;
}

bool Recordset::Bof() const
{
    return live(m_state.get()).bof;
}

// Counts in the table at each call, so rows added or deleted through other record sets are
// included, while a row still in the buffer is not.
int32_t Recordset::RecordCount() const
{
    const auto& st = live(m_state.get());
    Statement statement(*st.connection, "SELECT count(*) FROM " + quoteIdentifier(st.table));
    statement.step();
    return static_cast<int32_t>(sqlite3_column_int64(statement.get(), 0));
}

Field Recordset::Fields(std::string_view name)
{
    const auto& st = live(m_state.get());
    const auto it = st.columnByName.find(name);
    if (it == st.columnByName.end())
        throwDaoError(vberr::kItemNotFound);
    return Field(this, it->second);
}

Field Recordset::Fields(int index)
{
    const auto& st = live(m_state.get());
    if (index < 0 || index >= static_cast<int>(st.columns.size()))
        throwDaoError(vberr::kItemNotFound);
    return Field(this, index);
}

int Recordset::FieldCount() const
{
    return static_cast<int>(live(m_state.get()).columns.size());
}

void Recordset::Close()
{
    // Makes a second Close fail with 3420 like any other call on a closed record set.
    live(m_state.get());
    m_state.reset();
}

Value Field::Value() const
{
    auto& st = live(m_owner->m_state.get());
    // While a row is pending, chunks come first, then an assigned value. A field not yet set reads
    // as Null after AddNew, even if its column has a default, and as the stored value after Edit.
    if (st.mode != State::Mode::None) {
        if (st.chunks[m_index])
            return db::Value(st.chunks[m_index]->readAll());
        if (st.pending[m_index])
            return *st.pending[m_index];
        if (st.mode == State::Mode::AddNew)
            return db::Value::null();
    }
    return storedValue(st, m_index);
}

Field& Field::operator=(const db::Value& v)
{
    auto& st = live(m_owner->m_state.get());
    if (st.mode == State::Mode::None)
        throwDaoError(vberr::kUpdateWithoutAddNew);
    // A column holds either pieces or a value, so assigning discards what was appended to it
    // before.
    st.chunks[m_index].reset();
    st.pending[m_index] = v;
    return *this;
}

namespace {

// The field's pending pieces, started on the first append.
ChunkSpill& chunksOf(State& st, int column)
{
    if (st.mode == State::Mode::None)
        throwDaoError(vberr::kUpdateWithoutAddNew);
    if (!st.chunks[column]) {
        // Built aside and installed only once seeding has succeeded, so a type mismatch or a
        // deleted row leaves the buffer as it was.
        auto spill = std::make_unique<ChunkSpill>(folderOf(st.connection->path()));
        seedChunks(st, column, *spill);
        st.chunks[column] = std::move(spill);
        // The assigned value is already in the spill as its first bytes; from here on the chunks
        // alone stand for the column.
        st.pending[column].reset();
    }
    return *st.chunks[column];
}

} // namespace

void Field::AppendChunk(const Bytes& chunk)
{
    auto& st = live(m_owner->m_state.get());
    // Comes before the buffer is touched, so an injected fault loses this chunk only and the
    // earlier ones stay.
    checkFault();
    chunksOf(st, m_index).append(chunk.data(), chunk.size());
}

void Field::AppendFile(int fd, uint64_t length)
{
    auto& st = live(m_owner->m_state.get());
    checkFault();
    chunksOf(st, m_index).appendFile(fd, length);
}

// Gives the schema's spelling, whatever case the field was looked up with.
const std::string& Field::Name() const
{
    return live(m_owner->m_state.get()).columns[m_index].name;
}

} // namespace db::dao
