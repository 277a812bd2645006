#pragma once
// Where the server database's ODBC configuration comes from. On a machine folder that
// carries its own odbcinst.ini (the tests' and the demo's voice-messaging server), that
// file decides which driver answers to "SQL Server", and the connection is made with
// the machine folder as working folder, so that "database=OlvaneDb" names the fixture
// file there. Elsewhere the system's own ODBC configuration applies unchanged.

#include <string>

namespace db {

// While it lives, ODBC uses the machine's configuration: ODBCSYSINI/ODBCINI point at the
// machine folder (unless the environment already names a configuration) and the
// machine folder is the working folder, restored afterwards. Without an odbcinst.ini in
// the machine folder it changes nothing.
class MachineOdbcScope
{
public:
    MachineOdbcScope();
    ~MachineOdbcScope();
    MachineOdbcScope(const MachineOdbcScope&) = delete;
    MachineOdbcScope& operator=(const MachineOdbcScope&) = delete;

private:
    std::string m_previousFolder;
    bool m_moved = false;
};

} // namespace db
