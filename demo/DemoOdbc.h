#pragma once
// The ODBC configuration of the demo machine: the machine folder holds odbcinst.ini
// and odbc.ini (the folder that ODBCSYSINI names), and the driver registered under the
// name "SQL Server" is the SQLite ODBC driver, which answers the program's connection
// string with the server-database fixture OlvaneDb.

#include <string>

namespace demo {

// The name under which the program's connection string asks for its driver.
inline constexpr const char* kServerDriverName = "SQL Server";

// Writes <machineFolder>/odbcinst.ini with one section [SQL Server] naming driverPath,
// and an empty <machineFolder>/odbc.ini, each replaced atomically. Throws
// std::runtime_error naming the file that cannot be written.
void writeOdbcConfiguration(const std::string& machineFolder, const std::string& driverPath);

} // namespace demo
