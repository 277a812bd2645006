#pragma once
// Appends rows to one table of an SQLite database through a prepared INSERT whose
// values are bound parameters. Each row names its columns beside their values, so a
// row reads like the table it fills and a table gains a column by adding one line.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace demo {

// Null (the default), an integer, a text or bytes (a BLOB).
using FixtureValue = std::variant<std::monostate, int64_t, std::string, std::vector<uint8_t>>;
inline const FixtureValue kNull{};

// A flag as the server's bit columns hold it: 1 or 0.
inline FixtureValue yesNo(bool value)
{
    return int64_t{value ? 1 : 0};
}
// A text, or Null where there is none.
inline FixtureValue orNull(const std::optional<std::string>& text)
{
    return text ? FixtureValue(*text) : kNull;
}
inline FixtureValue orNull(const char* text)
{
    return text ? FixtureValue(std::string(text)) : kNull;
}

struct Field
{
    const char* column;
    FixtureValue value;
};

class TableInserter
{
public:
    TableInserter(sqlite3* db, std::string table);
    ~TableInserter();
    TableInserter(const TableInserter&) = delete;
    TableInserter& operator=(const TableInserter&) = delete;

    // Appends one row. The first row fixes the columns; every later row must name the
    // same columns in the same order. Throws std::runtime_error when a row names other
    // columns, or with SQLite's message when the table or a column does not exist or
    // the row is refused.
    void insert(const std::vector<Field>& row);

private:
    void prepare(const std::vector<Field>& row);

    sqlite3* m_db;
    std::string m_table;
    std::vector<std::string> m_columns;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace demo
