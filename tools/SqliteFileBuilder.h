#pragma once
// Builds a new SQLite database file in one piece: the database is written under a
// temporary name beside its target and renamed onto the target only when it is
// complete, so a reader never sees half a file and a failed build leaves whatever was
// at the target untouched. Used by MakeTemplates and by the demo-server builder.

#include <string>

struct sqlite3;

namespace tools {

class SqliteFileBuilder
{
public:
    // Starts a fresh database (journal mode DELETE) under a temporary name beside
    // targetPath, creating the target's folder when needed. Throws std::runtime_error
    // naming the file when the database cannot be created.
    explicit SqliteFileBuilder(std::string targetPath);
    // A build that was not finished is abandoned: the temporary file is removed.
    ~SqliteFileBuilder();
    SqliteFileBuilder(const SqliteFileBuilder&) = delete;
    SqliteFileBuilder& operator=(const SqliteFileBuilder&) = delete;

    // Runs every statement of the SQL text. Throws std::runtime_error with SQLite's
    // message when one fails; the build is then no longer finishable.
    void execute(const std::string& sql);

    // The open connection, for the caller's own statements.
    sqlite3* handle() const { return m_db; }

    // Closes the database and renames it onto the target, replacing what was there.
    // Throws std::runtime_error when the file cannot be closed or renamed; the target
    // then keeps its previous content.
    void finish();

private:
    void abandon();

    std::string m_targetPath;
    std::string m_tempPath;
    sqlite3* m_db = nullptr;
};

// Reads a whole text file. Throws std::runtime_error naming the file when it cannot.
std::string readTextFile(const std::string& path);

} // namespace tools
