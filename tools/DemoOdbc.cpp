/*
 * Writes the demo machine's two ODBC files: odbcinst.ini, which ties the server's driver name to
 * the driver library, and an odbc.ini without any entries.
 */
#include "tools/DemoOdbc.h"

#include "tools/AtomicFile.h"

namespace tools {

void writeOdbcConfiguration(const std::string& machineFolder, const std::string& driverPath)
{
    writeFileAtomically(machineFolder + "/odbcinst.ini",
                        std::string("[") + kServerDriverName + "]\n" +
                            "Description=SQLite 3 driver serving the server database\n" + "Driver=" + driverPath +
                            "\n");
    writeFileAtomically(machineFolder + "/odbc.ini", "");
}

} // namespace tools
