/*
 * Makes the message databases of a run from a template and moves on to a new file when the current
 * one is full. dbMessageBackup and strMessageDBPath are shared state: the open database and the
 * path of its file. bCreateMessageDatabase fills them, and bRollOverMessageFileIfFull compares
 * them with the two limits. Past a limit it lets go of the caller's record set and has
 * StartNewMessageFile close the old database and create the next. ReadMessageFileLimits has to run
 * before the first check if the registry values are to count.
 */
#include "export/messages/MessageDatabase.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/RegistryAPI.h"
#include "export/services/Settings.h"

#include <chrono>
#include <thread>

std::shared_ptr<db::dao::Database> dbMessageBackup;
int64_t lMaxMessageFileBytes = kMaxMessageFileBytes;
int32_t lMaxMessageFileRows = kMaxMessageFileRows;

namespace {

const char* const kModule = "modOlvaneMessages";

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

void ReadMessageFileLimits()
{
    // A missing value is read as 0, which is below 1 and so gives the fallback; a value that
    // cannot be converted throws and ends in the same fallback.
    const auto limit = [](const char* name, int64_t fallback) {
        try {
            const db::Value value = GetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, kRegistryNumber,
                                                     db::Value(static_cast<int32_t>(0)));
            const int64_t number = value.toLong();
            return number >= 1 ? number : fallback;
        } catch (const VbError&) {
            return fallback;
        }
    };
    lMaxMessageFileBytes = limit("MessageFileMaxBytes", kMaxMessageFileBytes);
    lMaxMessageFileRows = static_cast<int32_t>(limit("MessageFileMaxRows", kMaxMessageFileRows));
}

std::string MessageTemplatePath()
{
    return App::Path() + "/EmptyMessages.mdb";
}

bool bCreateMessageDatabase(const std::string& path, const std::function<void()>& logCopy)
{
    // This comes before the template check, so when the template is missing any earlier file at
    // path is gone as well.
    if (fso::FileExists(path))
        fso::DeleteFile(path);
    if (!fso::FileExists(MessageTemplatePath())) {
        ShowErrorMessage("Can't find the empty messages MDB file - try reinstalling VELKAR Export.", false);
        return false;
    }
    // The copy is made under a name of its own and takes the database's name only when
    // whole, so a copy cut short (a full disk) never lies in the backup as a database.
    const std::string partial = path + ".partial";
    try {
        // The flag true overwrites a partial copy left behind by an earlier run.
        fso::CopyFile(MessageTemplatePath(), partial, true);
        fso::MoveFile(partial, path);
    } catch (const VbError&) {
        if (fso::FileExists(partial))
            fso::DeleteFile(partial);
        throw;
    }
    if (logCopy)
        logCopy();
    try {
        dbMessageBackup = db::dao::Database::OpenDatabase(path, db::WriteMode::TrueFileSize);
    } catch (const VbError&) {
        ShowErrorMessage("Could not connect to messages MDB database - exiting", false);
        ExitApplication(false);
        return false;
    }
    // Reached only with the database open; a false or a throw leaves the path as the caller had
    // it.
    strMessageDBPath = path;
    return true;
}

void StartNewMessageFile()
{
    try {
        LogLine("    Generating new message backup file");
        // Taken before strMessageDBPath is overwritten below, since the new file goes into the
        // folder of the old one.
        const std::string folder = fso::GetParentFolderName(strMessageDBPath);
        // Dropped before the new file is made, so that after any failure below dbMessageBackup is
        // null and the caller can tell.
        if (dbMessageBackup) {
            dbMessageBackup->Close();
            dbMessageBackup.reset();
        }
        // 1,000 ms, so that the new stamp differs from any earlier one.
        vb::Sleep(1000);
        const std::string path = folder + "/OlvaneMessage_Backup_" + vb::RunStamp(vb::Clock()) + ".MDB";
        strMessageDBPath = path;
        bCreateMessageDatabase(path, [&] {
            LogLine("    New message file location=" + path);
            pause(100);
        });
    } catch (const ProcessExit&) {
        // Must pass the catch-all below, which would log the exit as an error and let the run go
        // on.
        throw;
    } catch (...) {
        LogLine(ErrorLine("(error) ", currentVbError(), ModuleTail("StartNewMessageFile", kModule)));
    }
}

bool bRollOverMessageFileIfFull(std::unique_ptr<db::dao::Recordset>& rsMessages)
{
    // Both tests are strict: with the defaults 7000 rows stay in the file and 7001 roll over. The
    // size comes first, so a file past both limits logs one reason.
    if (fso::FileLen(strMessageDBPath) > lMaxMessageFileBytes)
        LogLine("    Messages file exceeds " + vb::Str(lMaxMessageFileBytes) + " bytes - rolling to a new file");
    else if (vb::Obj(rsMessages).RecordCount() > lMaxMessageFileRows)
        LogLine("    Messages in backup file exceeds " + vb::Str(lMaxMessageFileRows) + " - rolling to a new file");
    else
        return false;
    // The record set is open on the database that StartNewMessageFile closes, so it has to go
    // first.
    if (rsMessages) {
        rsMessages->Close();
        rsMessages.reset();
    }
    pause(100);
    StartNewMessageFile();
    pause(100);
    if (dbMessageBackup)
        rsMessages = dbMessageBackup->OpenRecordset("Messages");
    // True also when no new database could be opened; the caller has to look at rsMessages.
    return true;
}
