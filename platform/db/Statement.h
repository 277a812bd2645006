#pragma once
// One prepared SQLite statement and the mapping between Value and SQLite's storage
// classes, shared by the DAO-like and the ADO-like faces:
//   Boolean -> 1/0, integers -> INTEGER, Double -> REAL, Text -> TEXT, Date -> ISO-8601
//   TEXT, Bytes -> BLOB, Null and Empty -> NULL;
//   INTEGER -> Long (LongLong outside 32 bits), REAL -> Double, TEXT -> Text, BLOB ->
//   Bytes, NULL -> Null, with a yes/no column (declared BIT, BOOL..., YESNO) read as
//   Boolean and a DATE/DATETIME/TIMESTAMP column read as Date.

#include "platform/db/SqliteConnection.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace db {

// How a column's declared type colours the values read from it and written to it.
enum class ColumnHint { None, Boolean, Date };
ColumnHint hintForDeclaredType(const char* declaredType);

// The Value of column i of the statement's current row.
Value columnValue(sqlite3_stmt* stmt, int i, ColumnHint hint);

// A value on its way into a column: a yes/no column gets True/False for a number or a
// "True"/"False" text, a date column gets ISO-8601 text for a number. Other values pass.
Value valueForColumn(const Value& v, ColumnHint hint);

// "name" with inner quotes doubled: a column or table name as an SQL identifier. Callers
// pass names they have checked against the schema.
std::string quoteIdentifier(std::string_view name);

// Hash and equality of names without regard to ASCII letter case, as SQLite compares
// them, so that a column is found by name without making a lower-case copy of it.
// Inline: a step looks up about a hundred fields by name for every row it copies.
struct NoCaseNameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const
    {
        // FNV-1a over the lower-case bytes.
        uint64_t hash = 14695981039346656037ull;
        for (const char c : name) {
            hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            hash *= 1099511628211ull;
        }
        return static_cast<size_t>(hash);
    }
};
struct NoCaseNameEqual
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        if (a == b) // names mostly come as the table spells them
            return true;
        for (size_t i = 0; i < a.size(); ++i) {
            const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
            if (x != y)
                return false;
        }
        return true;
    }
};
// Column positions by name, found without case.
using ColumnsByName = std::unordered_map<std::string, int, NoCaseNameHash, NoCaseNameEqual>;

// True when the text is one plain identifier (letters, digits, "_", not starting with a
// digit), optionally in [brackets]; the bare name is stored in *name.
bool isPlainIdentifier(std::string_view text, std::string* name);

class Statement
{
public:
    // Prepares one statement, or takes the connection's prepared statement of the same
    // text; failures throw the connection's VbError. Text after the first statement
    // (other than blanks and ";") throws 3142. The destructor resets the statement and
    // hands it back to the connection.
    Statement(const SqliteConnection& connection, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds a value to the 1-based parameter index.
    void bind(int index, const Value& v);
    void bindAll(const std::vector<Value>& values);
    // Steps once: true with a row, false when done. Failures throw.
    bool step();
    void reset();

    sqlite3_stmt* get() const { return m_stmt; }

private:
    const SqliteConnection& m_connection;
    std::string m_sql;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs a statement without parameters or rows (BEGIN, SAVEPOINT ...); failures throw.
void execute(const SqliteConnection& connection, const std::string& sql);

} // namespace db
