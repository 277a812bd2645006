/*
 * Writes the machine folder's ODBC files: odbcinst.ini registers the driver under
 * kServerDriverName, and odbc.ini is left empty, so it defines no data source.
 */
#include "demo/DemoOdbc.h"

#include "tools/AtomicFile.h"

namespace demo {

void writeOdbcConfiguration(const std::string& machineFolder, const std::string& driverPath)
{
    tools::writeFileAtomically(machineFolder + "/odbcinst.ini",
                               std::string("[") + kServerDriverName + "]\n" +
                                   "Description=SQLite 3 driver serving the server database\n" +
                                   "Driver=" + driverPath + "\n");
    tools::writeFileAtomically(machineFolder + "/odbc.ini", "");
}

} // namespace demo
