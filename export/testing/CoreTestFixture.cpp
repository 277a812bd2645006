/*
 * Gives each test its own temporary program and machine folders and puts the program's globals and
 * main window back to an idle state, since tests in one process share them. Tests that need a
 * server call makeServerDatabase, which builds an SQLite file and points ODBC at it;
 * runOnServerDatabase then changes that file directly. openBackupFromTemplate supplies the backup
 * side. The log readers flush waiting lines before they look. TearDown lets go of connections,
 * working folder, log and backup before it deletes the folders.
 */
#include "export/testing/CoreTestFixture.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/RunLogFile.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportData.h"
#include "export/services/RegistryAPI.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmSettings.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/text/Cp1252.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The ODBC driver manager reads the folder of its driver list (ODBCSYSINI) once per
// process and keeps it, while each test's machine folder is deleted after the test: a
// test binary running longer than the manager's cache of that list would lose the
// driver named "SQL Server". So the tests name one driver list that lives as long as
// the process, and the file "OlvaneDb" of the connection string is found through the
// working folder, the test's machine folder.
const std::string& processOdbcFolder()
{
    // Never destroyed: the exit handler that removes the folder still reads it.
    static const std::string* folder = [] {
        std::string pattern = (fs::temp_directory_path() / "velkar-odbc-XXXXXX").string();
        auto* made = new std::string(mkdtemp(pattern.data()) ? pattern : "");
        std::ofstream(*made + "/odbcinst.ini") << "[SQL Server]\nDriver=" VELKAR_SQLITE_ODBC_DRIVER "\n";
        std::ofstream(*made + "/odbc.ini") << "";
        // The handler calls processOdbcFolder again at exit, when the static is already set, so it
        // gets the same path and builds no second folder.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(processOdbcFolder(), ec);
        });
        return made;
    }();
    return *folder;
}

} // namespace

void CoreTestFixture::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "velkar-test-XXXXXX").string();
    // mkdtemp writes the folder's real name over the XXXXXX in pattern, which is why pattern is
    // read afterwards. On failure the assertion leaves SetUp before any path is derived from it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    programFolder = m_root + "/program";
    machineFolder = m_root + "/machine";
    fs::create_directories(programFolder);
    fs::create_directories(machineFolder);
    setenv("VELKAR_MACHINE", machineFolder.c_str(), 1);
    // The machine folder's own ODBC configuration answers (see makeServerDatabase).
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");

    App::overridePathForTesting(programFolder);
    prompt::setScripted(true);
    setProcessEndThrowsForTesting(true);
    vb::setClockForTesting(0);
    fso::setDeleteFolderHookForTesting(nullptr);

    // The log is closed before its path and counters are cleared, so a file left open by an
    // earlier test does not stay attached to this one.
    CloseLogFile();
    strLogFilePath.clear();
    lErrorCount = lWarningCount = lObjectsLeftOutCount = 0;
    lRuntimeErrorCount = 0;
    setRunExitStatus(1);
    bSilentMode = bHotMode = bLimitedBackup = false;
    strSecureMessagePassword.clear();
    strBackupDBPath.clear();
    strMessageDBPath.clear();
    strBackupConnectString.clear();
    dbBackup.reset();
    lThrottleMs = 0;

    frmMain& window = forms::frmMain();
    // A run that reached its steps leaves the inputs off for good; every test starts idle.
    EnableControls();
    window.cmdExit->setEnabled(true);
    FlushLogScreen(); // lines of an earlier test go with the clear
    window.txtLogOutput->clear();
    window.mnuIncludeDebugInfo->setChecked(false);
    window.txtDatabasePath->clear();
    window.chkIncludeSecureMessages->setChecked(false);
    window.listSorted->clear();
    for (QLabel* count : {window.lblMailUsersCount, window.lblCallHandlerCount, window.lblDLCount,
                          window.lblInterviewHandlerCount, window.lblRuleCount, window.lblTotalCount})
        count->setText("0");
    forms::frmSettings().txtLogFileDays->setText("30");
    forms::frmSettings().txtBackupsToSave->setText("5");
}

// The order matters: the working folder may be the machine folder, and the log and the backup may
// be open in the program folder, so all are released before the tree is removed. The error codes
// keep a failed clean-up from throwing.
void CoreTestFixture::TearDown()
{
    db::ado::closeCachedConnections();
    if (!m_previousFolder.empty()) {
        std::error_code ec;
        fs::current_path(m_previousFolder, ec);
        m_previousFolder.clear();
    }
    CloseLogFile();
    dbBackup.reset();
    fso::setDeleteFolderHookForTesting(nullptr);
    vb::setClockForTesting(0);
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

// The bytes count from 0 to 250 and start again, so the pattern is out of step with blocks of 256:
// byte 256 is 5, not 0. A block that lands in the wrong place therefore changes the content.
std::string CoreTestFixture::writeFile(const std::string& name, size_t size) const
{
    const std::string path = programFolder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(i % 251));
    return path;
}

std::string CoreTestFixture::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Decodes the log as UTF-16 with the low byte first, after skipping the first two bytes. The pair
// E9 00 gives 0x00E9, "é". The casts to unsigned char stop a byte such as E9 from turning negative
// and filling the high bits, and an odd byte at the end is ignored.
std::string CoreTestFixture::readLogFile(const std::string& path)
{
    // Lines still waiting to be written are part of the log as a reader sees it.
    flushLogLines();
    const std::string bytes = readFile(path);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::utf16ToUtf8(text);
}

// Removes the time stamps so that tests can compare plain text. It looks for the stamp of the
// present vb::Now(), so a line written at another clock time keeps its own.
std::string CoreTestFixture::logText()
{
    FlushLogFile();
    const std::string stamp = vb::Now() + ": ";
    std::string text = readLogFile(strLogFilePath);
    // After an erase the search goes on from the same position, where the rest of the text has
    // moved up.
    for (size_t at = text.find(stamp); at != std::string::npos; at = text.find(stamp, at))
        text.erase(at, stamp.size());
    return text;
}

// Splits at the line feed and drops the carriage return before it, so expected lines are written
// without either. Lines that start with "**" are left out even when they contain the text.
std::vector<std::string> CoreTestFixture::logLinesWith(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(logText());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("**", 0) != 0 && line.find(text) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::string CoreTestFixture::logBoxText()
{
    FlushLogScreen();
    return forms::frmMain().txtLogOutput->toPlainText().toStdString();
}

// std::tm counts years from 1900 and months from 0, so March 2003 is stored as 103 and 2. The -1
// lets mktime work out whether daylight saving time applies.
std::time_t CoreTestFixture::localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Can be called repeatedly in one test, each call starting from an empty file. Cached connections
// are closed first, because they could still hold the file that is about to be removed.
void CoreTestFixture::makeServerDatabase(const std::string& sql)
{
    db::ado::closeCachedConnections();
    setenv("ODBCSYSINI", processOdbcFolder().c_str(), 1);
    setenv("ODBCINI", (processOdbcFolder() + "/odbc.ini").c_str(), 1);
    // Kept from the first call alone. A second call would otherwise record the machine folder, and
    // TearDown would return to a folder it is about to delete.
    if (m_previousFolder.empty())
        m_previousFolder = fs::current_path().string();
    fs::current_path(machineFolder);
    // Removing a file that does not exist is no error, so the first call needs no check. The SQL
    // below then creates the file anew.
    fs::remove(machineFolder + "/OlvaneDb");
    runOnServerDatabase(sql);
}

// Copies the template over any earlier backup.mdb and sets the open database, its path and its
// connection string together, so that DAO and ADO code work on the same file.
std::string CoreTestFixture::openBackupFromTemplate() const
{
    const std::string path = programFolder + "/backup.mdb";
    fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", path, fs::copy_options::overwrite_existing);
    dbBackup = db::dao::Database::OpenDatabase(path);
    strBackupDBPath = path;
    strBackupConnectString = db::ado::jetConnectString(path);
    return path;
}

// The registry value and the returned path both end in a slash, so a file name can be appended
// directly.
std::string CoreTestFixture::makeStreamFilesFolder() const
{
    const std::string install = machineFolder + "/Olvane/";
    const std::string streamFiles = install + "Stream Files/";
    fs::create_directories(streamFiles);
    CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\Corvent\\1.0");
    SetRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\Corvent\\1.0", "Root Path", kRegistryText,
                     db::Value(install));
    return streamFiles;
}

// Opens the file through SQLite itself, without ODBC, and creates it when it is missing.
// Statements run in order up to the first that fails, and those before it stay in effect unless
// the SQL opened a transaction.
void CoreTestFixture::runOnServerDatabase(const std::string& sql) const
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((machineFolder + "/OlvaneDb").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before its buffer is freed, and the handle is closed before the
    // assertion, which returns at once on failure and would leave the database open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}
