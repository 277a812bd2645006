/*
 * Builds a SQLite database under a temporary name beside its target and renames it into place, so
 * a failed build leaves an earlier target alone. The constructor opens the connection, execute
 * runs SQL on it and finish closes it and renames the file. After finish m_db is null, and further
 * calls of either method throw. The destructor discards a build that was never finished.
 */
#include "tools/SqliteFileBuilder.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tools {

SqliteFileBuilder::SqliteFileBuilder(std::string targetPath) : m_targetPath(std::move(targetPath))
{
    const fs::path target(m_targetPath);
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // The process id keeps two builders of the same target (parallel builds) apart.
    m_tempPath = m_targetPath + ".building-" + std::to_string(getpid());
    // Clears away a leftover of an earlier process that had the same id, which would otherwise be
    // opened and added to.
    fs::remove(m_tempPath, ec);

    if (sqlite3_open_v2(m_tempPath.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The message is copied before abandon closes the handle it comes from. The destructor
        // does not run when a constructor throws, hence the direct call.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        abandon();
        throw std::runtime_error("cannot create " + m_tempPath + ": " + message);
    }
    execute("PRAGMA journal_mode=DELETE;");
}

SqliteFileBuilder::~SqliteFileBuilder()
{
    abandon();
}

void SqliteFileBuilder::execute(const std::string& sql)
{
    if (!m_db)
        throw std::runtime_error("the build of " + m_targetPath + " was already closed");
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw std::runtime_error("SQL failed while building " + m_targetPath + ": " + message);
    }
}

void SqliteFileBuilder::finish()
{
    if (!m_db)
        throw std::runtime_error("the build of " + m_targetPath + " was already closed");
    sqlite3* db = m_db;
    // Cleared before closing, so that abandon cannot close the same handle again.
    m_db = nullptr;
    if (sqlite3_close(db) != SQLITE_OK) {
        // Statements still open: the caller's error, but the file must not be left.
        sqlite3_close_v2(db);
        abandon();
        throw std::runtime_error("cannot close the new " + m_targetPath + ": statements are still open");
    }
    if (std::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        abandon();
        throw std::runtime_error("cannot rename the new database onto " + m_targetPath);
    }
    m_tempPath.clear();
}

void SqliteFileBuilder::abandon()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (!m_tempPath.empty()) {
        std::error_code ec;
        fs::remove(m_tempPath, ec);
        // An open transaction can leave this rollback journal beside the database.
        fs::remove(m_tempPath + "-journal", ec);
        m_tempPath.clear();
    }
}

std::string readTextFile(const std::string& path)
{
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    // On Linux a folder can be opened as a stream, so the file type is checked too.
    if (!fs::is_regular_file(path, ec) || !in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is checked: an empty file sets the fail bit on text, yet is a valid
    // result.
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return text.str();
}

} // namespace tools
