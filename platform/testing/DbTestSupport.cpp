/*
 * Gives the database tests scratch storage, sets up SQLite files from scripts and reads them back
 * with plain SQLite calls. Each script or query opens its own connection and closes it before
 * returning, so no handle stays open between steps. Both query functions go through eachRow, which
 * owns the connection and statement while a callback copies each row out. Failures to open a
 * database, run a script or prepare a query are thrown as runtime_error with the path or SQLite's
 * message.
 */
#include "platform/testing/DbTestSupport.h"

#include "platform/db/Statement.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace db::test {

// Throws when the folder cannot be made; the destructor then does not run, so there is nothing to
// remove.
TempDir::TempDir()
{
    // An empty TMPDIR counts as unset and falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/platform_db_test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer, and
    // pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void runScript(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    char* error = nullptr;
    // sqlite3_exec stops at the first failing statement; without a transaction in the script, the
    // statements before it stay in effect.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before the free below; error stays null when the script succeeds.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("script failed: " + message);
}

namespace {

// Runs a query on a private read-only connection and hands each row's statement to take.
template <typename Take> void eachRow(const std::string& path, const std::string& sql, Take take)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error here instead of a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("query failed: " + message);
    }
    // The statement holds the current row only until the next step, so take must copy what it
    // wants to keep.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        take(stmt);
    // The statement goes first: sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

} // namespace

std::vector<std::vector<Value>> queryRows(const std::string& path, const std::string& sql)
{
    std::vector<std::vector<Value>> rows;
    eachRow(path, sql, [&](sqlite3_stmt* stmt) {
        std::vector<Value> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            row.push_back(columnValue(stmt, i, ColumnHint::None));
        rows.push_back(std::move(row));
    });
    return rows;
}

std::vector<std::vector<std::string>> queryTexts(const std::string& path, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    eachRow(path, sql, [&](sqlite3_stmt* stmt) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // SQLite converts other types to text itself, so an integer 5 arrives as "5"; a null
            // pointer stands for NULL.
            const unsigned char* text = sqlite3_column_text(stmt, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

// A file that cannot be opened reads as an empty string.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The period of 251 is prime, so blocks of a power-of-two size start on different values: with
// seed 0, byte 4096 is 80, not 0.
Bytes patternBytes(size_t size, unsigned seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>((i + seed) % 251);
    return b;
}

} // namespace db::test
