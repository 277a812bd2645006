#pragma once
// The world of a subscriber step test: a server database with the demo server's views
// (demo/demo-server.sql), empty until a test adds rows; a server of version 5.0(0.1)
// whose stream-files folder is the machine's "Olvane/Stream Files/"; a backup database
// copied from the built template emptydb.mdb and opened as the run's dbBackup (also
// reachable through strBackupConnectString for ObjectsToBackup); a fixed clock and an
// open run log.

#include "export/testing/CoreTestFixture.h"
#include "export/testing/ProgressRecorder.h"
#include "platform/db/Value.h"

#include <QLabel>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A row of a table: column names beside their values.
using Row = std::vector<std::pair<std::string, db::Value>>;

// A value of one row, by column name (case-blind); Empty when there is no such column.
db::Value valueOf(const Row& row, const std::string& column);
// A value as text for comparisons: "<null>", "<N bytes>", or its text.
std::string shown(const db::Value& v);
// The same with yes/no values as 1 and 0, as the BIT columns that hold them.
std::string comparable(const db::Value& v);

class SubscriberTestFixture : public CoreTestFixture
{
protected:
    void SetUp() override;

    // The server's version, in the registry as getVersion reads it, read anew.
    static void setServerVersion(int major, int minor, int release, int build);

    // Adds a row to a view of the server database; columns not named are Null.
    void addServerRow(const std::string& view, const Row& row) const;
    // A subscriber of vw_Subscriber with every column set as the demo server sets it for
    // subscriber n, with the given columns changed. Its object id is subscriberId(n).
    static Row subscriberRow(int n, const Row& changes = {});
    static std::string subscriberId(int n);
    // The columns of a server view (or backup table), in order, with their declared types.
    std::vector<std::pair<std::string, std::string>> serverColumns(const std::string& view) const;
    std::vector<std::pair<std::string, std::string>> backupColumns(const std::string& table) const;

    // Lists a subscriber in the backup's ObjectsToBackup.
    void listSubscriber(const db::Value& subscriberObjectId, bool selected, const std::string& displayName = "",
                        int objectType = 1) const;

    // The backup table's rows in storage order, each column by name.
    std::vector<Row> backupRows(const std::string& table) const;
    // The Alias column of the backup table's rows, in storage order.
    std::vector<std::string> aliasesIn(const std::string& table) const;
    // The lines of the run log file so far that begin with "(error)".
    std::vector<std::string> errorLines() const;

    // Writes a file of the given size into the stream-files folder (a sub-path may name
    // folders) and returns its path.
    std::string writeStreamFile(const std::string& name, size_t size) const;

    std::string backupPath;
    std::string logPath;
    std::string streamFiles; // ends in "/"
};
