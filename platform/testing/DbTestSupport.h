#pragma once
// Helpers of the database layer's tests: a temporary folder that cleans up after itself,
// SQLite files made and inspected on connections of their own (never through the layer
// under test), and whole-file reads for checking that a file stayed untouched.

#include "platform/db/Value.h"

#include <string>
#include <vector>

namespace db::test {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Creates (or extends) the SQLite database at path by running the SQL script.
void runScript(const std::string& path, const std::string& sql);

// The rows of a query, read on a private connection; Values as the layer maps them
// (no declared-type hints).
std::vector<std::vector<Value>> queryRows(const std::string& path, const std::string& sql);

// The same rows as texts, as SQLite gives them ("" for Null).
std::vector<std::vector<std::string>> queryTexts(const std::string& path, const std::string& sql);

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& content);

// Bytes 0, 1, 2, ... 250, 0, 1, ... offset by seed: a pattern that shows misplaced pieces.
Bytes patternBytes(size_t size, unsigned seed = 0);

} // namespace db::test
