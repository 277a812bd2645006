#pragma once
// Where the server database's ODBC configuration comes from. On a machine folder that
// carries its own odbcinst.ini (the tests' and the demo's voice-messaging server), that
// file decides which driver answers to "SQL Server", and the connection is made with
// the machine folder as working folder, so that "database=OlvaneDb" names the fixture
// file there. Elsewhere the system's own ODBC configuration applies unchanged.

#include <string>

namespace db {

// Makes a connection with the machine's ODBC configuration: runs connect() with
// ODBCSYSINI/ODBCINI pointing at the machine folder (unless the environment already
// names a configuration) and with the machine folder as working folder, restoring the
// working folder afterwards. Without an odbcinst.ini in the machine folder it just runs
// connect().
template <class Connect>
auto connectWithMachineOdbc(Connect&& connect);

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

template <class Connect>
auto connectWithMachineOdbc(Connect&& connect)
{
    MachineOdbcScope scope;
    return connect();
}

} // namespace db
