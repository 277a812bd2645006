/*
 * Builds on the core fixture by opening a backup database, a stream-files folder, a server version
 * and a run log, in that order. The readers go through dbBackup, so they see what the code under
 * test wrote to the run's own backup. They turn values into plain text or bytes that tests can
 * compare directly.
 */
#include "export/testing/HandlerTestFixture.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

std::string sqlText(const std::string& text)
{
    // O'Hara becomes 'O''Hara', and an empty text becomes ''.
    std::string q = "'";
    for (char c : text) {
        q += c;
        if (c == '\'')
            q += '\'';
    }
    return q + "'";
}

void HandlerTestFixture::SetUp()
{
    // The base comes first, because the steps below use the temporary folders and registry it
    // prepares.
    CoreTestFixture::SetUp();
    backupPath = openBackupFromTemplate();
    streamFiles = makeStreamFilesFolder();
    setServerVersion(0x00050000, 0x00000001);

    // The clock is fixed before the log is named and opened, so both steps run under the same
    // known time.
    vb::setClockForTesting(localTime(2024, 3, 14, 13, 5, 9));
    logPath = GenerateNewLogFileName();
    OpenLogFile(logPath);
}

void HandlerTestFixture::setServerVersion(int32_t versionNumber, int32_t buildNumber)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Tavrel");
    SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Version Number", kRegistryNumber,
                     db::Value(versionNumber));
    SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Build Number", kRegistryNumber, db::Value(buildNumber));
    // Changing the registry alone would not refresh a version that was read before, hence the new
    // read.
    getVersion();
}

std::vector<std::vector<std::string>> HandlerTestFixture::backupRows(const std::string& table,
                                                                     const std::vector<std::string>& columns) const
{
    std::vector<std::vector<std::string>> rows;
    auto rs = dbBackup->OpenRecordset(table);
    // DAO's MoveFirst fails on a recordset without rows, so an empty table returns early.
    if (rs->RecordCount() == 0)
        return rows;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        std::vector<std::string> row;
        for (const std::string& column : columns) {
            // Null and bytes are sorted out before toText; three bytes show as "<3 bytes>", which
            // checks the length but not the content.
            const db::Value v = rs->Fields(column).Value();
            if (v.isNull())
                row.emplace_back("<null>");
            else if (v.isBytes())
                row.push_back("<" + std::to_string(v.bytes().size()) + " bytes>");
            else
                row.push_back(v.toText());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The row counts from 0, so row 2 moves on twice, and the table must hold more than that many
// rows. Null or any value that isn't binary gives an empty string, just as empty binary does.
std::string HandlerTestFixture::backupBytes(const std::string& table, const std::string& column, int row) const
{
    auto rs = dbBackup->OpenRecordset(table);
    rs->MoveFirst();
    for (int i = 0; i < row; ++i)
        rs->MoveNext();
    const db::Value v = rs->Fields(column).Value();
    return v.isBytes() ? std::string(v.bytes().begin(), v.bytes().end()) : std::string();
}

void HandlerTestFixture::listObject(const std::string& objectId, int objectType, bool selected) const
{
    // Values are passed as parameters, so an id with quotes needs no sqlText. SubscriberObjectID
    // is not set here.
    dbBackup->Execute(
        "INSERT INTO ObjectsToBackup (ObjectID, ObjectType, Selected, DisplayName) VALUES (?, ?, ?, ?)",
        {db::Value(objectId), db::Value(int32_t{objectType}), db::Value(selected), db::Value("listed " + objectId)});
}
