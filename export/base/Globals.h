#pragma once
// The program-wide state the export program's modules share (no other channel exists
// between them): the run modes, the connection strings, the paths of the run's
// databases and filter files, the secure-message password and the per-row pause. The
// run log's state lives in RunLog.h, the error budget in ErrorHandling.h, the server
// version numbers in OlvaneVersion.h.

#include <cstdint>
#include <memory>
#include <string>

namespace db::dao {
class Database;
}

// Run modes, set once at start-up. A limited backup sets bHotMode as well.
extern bool bSilentMode;
extern bool bHotMode;
extern bool bLimitedBackup;

// The server database, through the ODBC driver registered as "SQL Server".
extern const std::string strServerConnectString;
// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + strBackupDBPath, once the run has a database.
extern std::string strBackupConnectString;
extern std::string strBackupDBPath;
extern std::string strMessageDBPath;

// The selection filter files in the program folder.
extern std::string strSubscriberFilterFile;
extern std::string strDLFilterFile;

// The password secure messages are zipped with; empty when none. Never logged.
extern std::string strSecureMessagePassword;
// True when strSecureMessagePassword has the 8 characters (not bytes) a password needs.
bool bSecurePasswordIsSet();
// The domain controller chosen by hand; empty to ask the system.
extern std::string strManualDC;

// The server's version for people, e.g. "4.0(2.100)": major.minor(release.build), set by getVersion.
extern std::string strServerVersion;

// The pause per exported row in milliseconds (5, 20 or 60), set by the driver.
extern int32_t lThrottleMs;

// The open backup database of the run.
extern std::shared_ptr<db::dao::Database> dbBackup;
