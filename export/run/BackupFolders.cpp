#include "export/run/BackupFolders.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "platform/db/Dao.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/sqlite/SqliteStatement.h"

#include <QLineEdit>
#include <QListWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// The run folder of the current run, without its trailing "/", and whether its backup
// is complete.
std::string g_currentRunFolder;
bool g_currentRunComplete = false;

// The work list keeps its entries in ascending case-blind order, like the sorted list
// box it stands for.
class NoCaseItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override
    {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isCurrentRunFolder(const std::string& folder)
{
    return !g_currentRunFolder.empty() && withoutTrailingSlash(folder) == g_currentRunFolder;
}

enum class RunFolderState {
    Complete,
    Incomplete, // no backup database with its zipped run log: missing, damaged or unfinished
    InUse,      // a backup database another process holds locked: cannot tell
};

bool isLocked(int rc)
{
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

// A backup database holds its zipped run log once its run reached the end.
RunFolderState zippedLogState(const std::string& database)
{
    platform::SqliteDatabase db;
    RunFolderState state = RunFolderState::Incomplete;
    int rc = db.open(database, {platform::SqliteOpenMode::ReadOnly});
    if (rc == SQLITE_OK) {
        platform::SqliteStatement select(db, "SELECT length(LogFileZIP) FROM VersionInfo");
        rc = select.prepared();
        while (rc == SQLITE_OK && state != RunFolderState::Complete) {
            rc = select.step();
            if (rc == SQLITE_ROW && select.integer(0) > 0)
                state = RunFolderState::Complete;
            rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        }
    }
    return state == RunFolderState::Incomplete && isLocked(rc) ? RunFolderState::InUse : state;
}

RunFolderState runFolderState(const std::string& folder)
{
    RunFolderState state = RunFolderState::Incomplete;
    try {
        for (const std::string& file : fso::FilesIn(folder)) {
            if (!vb::StartsWithNoCase(fso::GetFileName(file), "OlvaneDBData_Backup_"))
                continue;
            const RunFolderState held = zippedLogState(file);
            if (held == RunFolderState::Complete)
                return held;
            if (held == RunFolderState::InUse)
                state = held;
        }
    } catch (const VbError&) {
    }
    return state;
}

// The name this program gives a run folder: "VELKAR_Backup_" and a run stamp
// (yymmdd_hh_mm_ss).
bool isRunFolderName(const std::string& name)
{
    static const std::string prefix = "VELKAR_Backup_";
    static const std::string stamp = "000000_00_00_00";
    if (name.size() != prefix.size() + stamp.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (stamp[i] == '_' ? c != '_' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// A folder itself, not a link to one.
bool isRealFolder(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The message databases of the run are part of the backup: every one beside the current
// one (strMessageDBPath), also those closed at a roll-over (whose fold-back at close
// could only report a failure on standard error), is folded back through its connection
// (the open one's commits are in the file but not synced) and synced with the folder.
void syncMessageDatabases()
{
    if (strMessageDBPath.empty())
        return;
    const std::string folder = fso::GetParentFolderName(strMessageDBPath);
    if (!fso::FolderExists(folder))
        return;
    for (const std::string& file : fso::FilesIn(folder)) {
        const std::string name = fso::GetFileName(file);
        if (vb::StartsWithNoCase(name, "OlvaneMessage_Backup_") && vb::EndsWithNoCase(name, ".MDB"))
            db::SqliteConnection::forPath(file, db::WriteMode::TrueFileSize)->foldBack();
    }
    fso::SyncPath(folder);
}

} // namespace

bool GenerateBackupDataFileName(const std::string& strTarget)
{
    try {
        // A run folder is never shared: when one of this second exists (a run that ended
        // a moment ago), the run takes the next second's name.
        std::string stamp;
        std::string runFolder;
        for (int attempt = 0;; ++attempt) {
            stamp = vb::RunStamp(vb::Clock());
            runFolder = strTarget + "VELKAR_Backup_" + stamp + "/";
            try {
                fso::CreateFolder(runFolder);
                break;
            } catch (const VbError& e) {
                if (e.number != 58 || attempt == 3)
                    throw;
            }
            vb::SleepUntilNextSecond();
        }
        strBackupDBPath = runFolder + "OlvaneDBData_Backup_" + stamp + ".MDB";
        strMessageDBPath = runFolder + "OlvaneMessage_Backup_" + stamp + ".MDB";
        g_currentRunFolder = withoutTrailingSlash(runFolder);
        g_currentRunComplete = false;
        // A run that ends before its backup is complete leaves no folder behind.
        static const bool registered = [] {
            AtExitApplication(DiscardIncompleteRunFolder);
            return true;
        }();
        (void)registered;
        return true;
    } catch (const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("GenerateBackupDataFileName", "modLogging")), false);
        return false;
    }
}

void CleanupBackups()
{
    int errors = 0;
    bool givenUp = false;
    // Counts a failure and logs it; after the sixth the clean-up gives up.
    const auto fail = [&](const VbError& e) {
        ++errors;
        if (e.number == 70)
            LogLine("(error) file or folder permission error returned from the Windows file system while attempting "
                    "to delete the folder.  Make sure nothing has any files in that folder open and that the account "
                    "you are running VELKAR as has full read/write/delete/create rights to that location.  VELKAR will "
                    "proceed as normal however cleanup of the backup folder location has not been properly completed.");
        else
            LogLine(ErrorLine("(error) ", e, ModuleTail("CleanupBackups", "modLogging")));
        if (errors > 5) {
            LogLine("(error) unable to cleanup backup folder location properly - exiting CleanupBackups routine and "
                    "moving on - however you will want to check out the permissions and any file locks/restrictions "
                    "that may be in place against the account you are running VELKAR Export with for the folder where "
                    "you are storing backups.");
            givenUp = true;
        }
    };

    LogLine("Cleaning up backup folder");
    const std::string location = optionControls().txtDatabasePath->text().toStdString();
    if (!fso::FolderExists(location))
        return;

    // A count below 1 still keeps one folder, and the current run's folder is never
    // deleted, whatever the setting says.
    const int64_t setting = vb::RoundHalfEven(vb::Val(optionsDialogControls().txtBackupsToSave->text().toStdString()));
    LogLine("    Backups to save=" + vb::Str(setting));
    const int64_t toKeep = std::max<int64_t>(setting, 1);

    QListWidget* listSorted = optionControls().listSorted;
    listSorted->clear();
    try {
        // Only complete backups count: a folder whose run never reached its end (killed,
        // or still being written) is neither counted nor deleted.
        for (const std::string& folder : fso::FoldersIn(location)) {
            if (!vb::StartsWithNoCase(fso::GetFileName(folder), "VELKAR_Backup_"))
                continue;
            if (IsCompleteBackup(folder))
                listSorted->addItem(new NoCaseItem(QString::fromStdString(folder)));
            else
                LogLine("    Passing over incomplete backup folder:" + folder);
        }
    } catch (const VbError& e) {
        fail(e);
        if (givenUp)
            return;
    }
    listSorted->sortItems();
    LogLine("    Backups found in target folder=" + vb::Str(listSorted->count()));

    errors = 0;
    while (listSorted->count() > toKeep) {
        const std::string oldest = listSorted->item(0)->text().toStdString();
        delete listSorted->takeItem(0);
        if (isCurrentRunFolder(oldest))
            continue;
        try {
            LogLine("    Deleting folder:" + oldest);
            fso::DeleteFolder(oldest);
        } catch (const VbError& e) {
            fail(e);
            if (givenUp)
                return;
        }
    }
}

bool IsCompleteBackup(const std::string& folder)
{
    if (isCurrentRunFolder(folder))
        return g_currentRunComplete;
    return runFolderState(folder) == RunFolderState::Complete;
}

void RemoveIncompleteRunFolders(const std::string& location)
{
    std::vector<std::string> folders;
    try {
        folders = fso::FoldersIn(location);
    } catch (const VbError&) {
        // No backup location, nothing left in it: making the run folder reports it.
        return;
    }
    for (const std::string& folder : folders) {
        if (!isRunFolderName(fso::GetFileName(folder)) || isCurrentRunFolder(folder) || !isRealFolder(folder))
            continue;
        const RunFolderState state = runFolderState(folder);
        if (state == RunFolderState::Complete)
            continue;
        if (state == RunFolderState::InUse) {
            LogLine("(warning) the backup database of an earlier run is in use by another program, so its folder is "
                    "kept:" +
                    folder);
            continue;
        }
        LogLine("    Removing the folder of an earlier run that never completed:" + folder);
        try {
            fso::DeleteFolder(folder);
        } catch (const VbError& e) {
            LogLine("(warning) the folder of an earlier run that never completed could not be removed:" + folder +
                    " (" + e.description + ")");
        }
    }
}

bool CompleteBackup()
{
    if (g_currentRunFolder.empty())
        return true;
    // The new backup reaches the disk as one self-contained file, with its folder
    // entries, before any old one goes: rows written since the last checkpoint are still
    // in the database's write-ahead log until it is folded back. The fold-back syncs the
    // file and the run folder; the run folder's own entry is in the backup location.
    try {
        if (dbBackup) {
            vb::Obj(dbBackup->connection()).foldBack();
        } else {
            fso::SyncPath(strBackupDBPath);
            fso::SyncPath(g_currentRunFolder);
        }
        syncMessageDatabases();
        fso::SyncPath(fso::GetParentFolderName(g_currentRunFolder));
    } catch (const VbError& e) {
        LogLine(ErrorLine("(error) ", e, ModuleTail("CompleteBackup", "modLogging")));
        return false;
    }
    g_currentRunComplete = true;
    CleanupBackups();
    return true;
}

void DiscardIncompleteRunFolder()
{
    if (g_currentRunFolder.empty() || g_currentRunComplete)
        return;
    const std::string folder = g_currentRunFolder;
    g_currentRunFolder.clear();
    dbBackup.reset();
    try {
        fso::DeleteFolder(folder);
    } catch (const VbError& e) {
        std::fprintf(stderr, "%s: the incomplete run folder %s could not be removed: %s\n", prompt::kProgramTitle,
                     folder.c_str(), e.description.c_str());
    }
}

void forgetRunFolderForTesting()
{
    g_currentRunFolder.clear();
    g_currentRunComplete = false;
}
