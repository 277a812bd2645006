#pragma once
// The process's one SQLite connection to a database file, shared by the DAO-like and
// the ADO-like faces. Opened on first use with the journal mode DELETE; closed when the
// last user lets go.

#include "platform/db/Value.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace db {

class SqliteConnection
{
public:
    // The shared connection to the file at path; throws VbError 3024 when there is no
    // such file and 3343 when it is not a database.
    static std::shared_ptr<SqliteConnection> forPath(const std::string& path);
    // The same, for a caller that has already counted this I/O call with checkFault().
    static std::shared_ptr<SqliteConnection> forPathCounted(const std::string& path);
    ~SqliteConnection();

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }

    // Throws the VbError that a failed SQLite call with this result code stands for.
    [[noreturn]] void raise(int resultCode) const;

private:
    SqliteConnection(sqlite3* db, std::string path);
    // True while the path still names the file this connection opened.
    bool stillNamesItsFile() const;
    sqlite3* m_db;
    std::string m_path;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

} // namespace db
