#pragma once
// A prepared SQLite statement that finalizes itself, for the platform's own SQLite files
// (the registry store, hive files, the event log, the message store stand-in, the task
// index) and the export program's check of finished run folders. A statement that failed
// to prepare answers every step with the preparation's error, so a caller checks one
// result. Texts are bound whole, NUL characters included.

#include "platform/db/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    SqliteStatement(const SqliteDatabase& db, const char* sql) : SqliteStatement(db.get(), sql) {}
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // The result code of the preparation.
    int prepared() const { return m_rc; }
    bool ok() const { return m_rc == SQLITE_OK && m_stmt != nullptr; }

    void bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
    void bind(int index, const std::string& text)
    {
        sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bind(int index, const std::optional<std::string>& text)
    {
        if (text)
            bind(index, *text);
        else
            bindNull(index);
    }
    void bind(int index, const std::optional<int64_t>& value)
    {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }
    void bindBlob(int index, const std::string& bytes)
    {
        sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    // A null data pointer binds NULL, as SQLite does.
    void bindBlob(int index, const void* data, size_t size)
    {
        sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }

    // SQLITE_ROW, SQLITE_DONE or the failure (the preparation's when it failed).
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    // Steps a statement without rows; true when it ran to the end.
    bool run() { return step() == SQLITE_DONE; }
    // Ready to run again, with no parameter bound.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    // The current row's columns.
    int type(int column) const { return sqlite3_column_type(m_stmt, column); }
    bool isNull(int column) const { return type(column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    // The column as text (a number in its text form); empty for NULL.
    std::string text(int column) const
    {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return value == nullptr ? std::string()
                                : std::string(value, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
    }
    std::optional<std::string> optionalText(int column) const
    {
        return isNull(column) ? std::nullopt : std::optional<std::string>(text(column));
    }
    // The column's bytes as stored (a text without conversion); empty for NULL.
    std::string bytes(int column) const
    {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }

    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

} // namespace platform
