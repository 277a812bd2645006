#pragma once
// A fresh world for each test of the export program's services: a temporary program
// folder, a temporary machine folder (VELKAR_MACHINE), scripted boxes, process ends
// that throw, the run log closed, the counters and run modes reset, the main window's
// log box emptied and its options back to their design state.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

class CoreTestFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary program folder (no trailing "/") and machine folder.
    std::string programFolder;
    std::string machineFolder;

    // Writes a file of the given size (bytes 0,1,2,... mod 251) and returns its path.
    std::string writeFile(const std::string& name, size_t size) const;
    // The whole content of a file.
    static std::string readFile(const std::string& path);
    // The run log file's text, decoded from UTF-16.
    static std::string readLogFile(const std::string& path);
    // The run log file (strLogFilePath) so far, without the time stamps of the clock now,
    // and its lines that contain a text, the header's hint line (which names both markers)
    // left out.
    static std::string logText();
    static std::vector<std::string> logLinesWith(const std::string& text);
    // The plain text of the main window's log box.
    static std::string logBoxText();
    // Makes the machine's server database: the fixture file OlvaneDb built from the SQL,
    // answered through the SQLite ODBC driver registered as "SQL Server", so the program's
    // own connection string reaches it. Replaces an earlier one. The working folder is the
    // machine folder until the test ends.
    void makeServerDatabase(const std::string& sql);
    // Opens a fresh copy of the built template emptydb.mdb as the run's backup database
    // (dbBackup, strBackupDBPath, strBackupConnectString); returns its path.
    std::string openBackupFromTemplate() const;
    // Makes the server's install folder <machine>/Olvane/ with its "Stream Files/" and
    // registers it as the server's Root Path; returns the stream-files folder (ending in "/").
    std::string makeStreamFilesFolder() const;
    // Runs SQL on the server database fixture.
    void runOnServerDatabase(const std::string& sql) const;

    // A local date and time.
    static std::time_t localTime(int year, int month, int day, int hour, int minute, int second);

private:
    std::string m_root;
    std::string m_previousFolder;
};
