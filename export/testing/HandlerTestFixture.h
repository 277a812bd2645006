#pragma once
// The world of a call handler or rule step test: a server of version 5.0(0.1) whose
// stream-files folder is the machine's "Olvane/Stream Files/", a backup database copied
// from the built template emptydb.mdb and opened as the run's dbBackup (also reachable
// through strBackupConnectString for ObjectsToBackup), and an open run log.

#include "export/testing/CoreTestFixture.h"

#include <cstdint>
#include <string>
#include <vector>

// A text as an SQL literal, quotes doubled.
std::string sqlText(const std::string& text);

class HandlerTestFixture : public CoreTestFixture
{
protected:
    void SetUp() override;

    // Sets the server's version in the registry (older layout) and reads it anew.
    static void setServerVersion(int32_t versionNumber, int32_t buildNumber);

    // The backup table's rows in storage order, each the named columns as text:
    // "<null>" for Null, "<N bytes>" for long binary.
    std::vector<std::vector<std::string>> backupRows(const std::string& table,
                                                     const std::vector<std::string>& columns) const;
    // The bytes of one long-binary value of the backup table (row by storage order).
    std::string backupBytes(const std::string& table, const std::string& column, int row) const;

    // Lists an object in the backup's ObjectsToBackup.
    void listObject(const std::string& objectId, int objectType, bool selected) const;

    std::string backupPath;
    std::string logPath;
    std::string streamFiles; // ends in "/"
};
