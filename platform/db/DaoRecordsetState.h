#pragma once
// The inside of a DAO-like table-type record set, shared by Database (which opens it)
// and Recordset and Field (which work on it). The position is a rowid: moves ask the
// table for the next rowid, so rows written through other record sets or the ADO-like
// face show up, and a deleted current row still knows where "next" is.

#include "platform/db/ChunkSpill.h"
#include "platform/db/Dao.h"
#include "platform/db/Statement.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace db::dao {

struct DaoColumn
{
    std::string name;
    ColumnHint hint;
};

// The data, in a type of its own so that the helpers of the .cpp files may name it.
struct RecordsetData
{
    enum class Position { None, OnRow, Deleted };
    enum class Mode { None, AddNew, Edit };

    std::shared_ptr<SqliteConnection> connection;
    std::string table; // the name as the schema spells it
    std::vector<DaoColumn> columns;
    // Column index by name in lower case: Fields(name) without a scan of the columns.
    ColumnsByName columnByName;

    Position position = Position::None;
    int64_t rowid = 0;
    bool bof = true;
    bool eof = true;

    // The copy buffer of AddNew/Edit: assigned values, and appended chunks per column.
    Mode mode = Mode::None;
    std::vector<std::optional<Value>> pending;
    std::vector<std::unique_ptr<ChunkSpill>> chunks;

    // The statement text of the last Update and the columns it was made for: a step
    // stores row after row with the same columns.
    Mode lastMode = Mode::None;
    std::vector<int> lastAssigned;
    std::string lastSql;
};

struct Recordset::State : RecordsetData
{
};

} // namespace db::dao
