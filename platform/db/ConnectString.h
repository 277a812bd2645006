#pragma once
// Reading the ADO-like face's connection strings: which engine answers and, for the
// backup and message databases, which file. Keys match without case; a value may be
// wrapped in {braces} and then hold ";".

#include <string>

namespace db {

struct ConnectTarget
{
    enum class Kind { Odbc, Sqlite, Unknown };
    Kind kind = Kind::Unknown;
    std::string databasePath; // for Sqlite: the Data Source
};

// "Driver=..." or "DSN=..." goes to ODBC with the string unchanged; "Provider=
// Microsoft.Jet.OLEDB.*;Data Source=<path>" to the SQLite connection of that file.
ConnectTarget parseConnectString(const std::string& connectString);

} // namespace db
