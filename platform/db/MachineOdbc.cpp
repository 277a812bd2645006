#include "platform/db/MachineOdbc.h"

#include "platform/files/MachineFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

MachineOdbcScope::MachineOdbcScope()
{
    const std::string folder = platform::machineFolder();
    struct stat st
    {
    };
    if (::stat((folder + "/odbcinst.ini").c_str(), &st) != 0)
        return;
    const char* configured = std::getenv("ODBCSYSINI");
    if (configured && *configured && folder != configured)
        return; // a configuration named by the environment wins
    ::setenv("ODBCSYSINI", folder.c_str(), 1);
    ::setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    char previous[4096];
    if (!::getcwd(previous, sizeof previous))
        return;
    if (::chdir(folder.c_str()) == 0) {
        m_previousFolder = previous;
        m_moved = true;
    }
}

MachineOdbcScope::~MachineOdbcScope()
{
    if (m_moved && ::chdir(m_previousFolder.c_str()) != 0) {
        // The previous working folder is gone; nothing the program relies on depends on it.
    }
}

} // namespace db
