#pragma once
// One value read through unixODBC, for the tools' tests: connects with a connection
// string exactly as the program passes it, runs one query and returns its first value.
// Kept apart from the platform headers, whose Windows types clash with ODBC's own.

#include <string>

namespace demo {

// The first column of the first row as text; empty with *error set when the connection,
// the query or the fetch fails (the driver's diagnostic in the error).
std::string odbcScalar(const std::string& connectionString, const std::string& query, std::string* error);

} // namespace demo
