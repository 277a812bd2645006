/*
 * Fills a table through one INSERT statement that is prepared from the first row and reused for
 * the later ones. The column names of that first row are kept, and each later row is checked
 * against them while its values are bound by position, so a misplaced column raises an error
 * instead of landing in the wrong place.
 */
#include "demo/TableInserter.h"

#include <sqlite3.h>

#include <stdexcept>

namespace demo {

TableInserter::TableInserter(sqlite3* db, std::string table) : m_db(db), m_table(std::move(table)) {}

TableInserter::~TableInserter()
{
    // Finalizing a null statement does nothing, so an inserter that never got a row needs no
    // special case.
    sqlite3_finalize(m_statement);
}

void TableInserter::prepare(const std::vector<Field>& row)
{
    std::string names;
    std::string marks;
    for (const Field& field : row) {
        m_columns.emplace_back(field.column);
        // Quoted: some of the server's columns are named after SQL words ("Index").
        names += (names.empty() ? "\"" : ", \"") + m_columns.back() + "\"";
        marks += marks.empty() ? "?" : ", ?";
    }
    // Columns A and Index of table T give: INSERT INTO T ("A", "Index") VALUES (?, ?).
    const std::string sql = "INSERT INTO " + m_table + " (" + names + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot prepare the rows of " + m_table + ": " + sqlite3_errmsg(m_db));
}

void TableInserter::insert(const std::vector<Field>& row)
{
    if (!m_statement)
        prepare(row);
    if (row.size() != m_columns.size())
        throw std::runtime_error("a row of " + m_table + " has " + std::to_string(row.size()) + " columns, not " +
                                 std::to_string(m_columns.size()));
    // A statement that has been stepped must be reset before SQLite accepts new bindings. Reset
    // keeps the old values, which is why a Null is bound explicitly too.
    sqlite3_reset(m_statement);
    for (size_t i = 0; i < row.size(); ++i) {
        if (m_columns[i] != row[i].column)
            throw std::runtime_error("a row of " + m_table + " names " + row[i].column + " where " + m_columns[i] +
                                     " belongs");
        // SQLite counts parameters from 1, the vectors from 0.
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<int64_t>(&row[i].value))
            sqlite3_bind_int64(m_statement, index, *number);
        else if (const auto* text = std::get_if<std::string>(&row[i].value))
            sqlite3_bind_text(m_statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&row[i].value); bytes && !bytes->empty())
            sqlite3_bind_blob(m_statement, index, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
        else if (bytes)
            sqlite3_bind_zeroblob(m_statement, index, 0); // a BLOB of no bytes, not a Null
        else
            sqlite3_bind_null(m_statement, index);
    }
    if (sqlite3_step(m_statement) != SQLITE_DONE)
        throw std::runtime_error("cannot add a row to " + m_table + ": " + sqlite3_errmsg(m_db));
}

} // namespace demo
