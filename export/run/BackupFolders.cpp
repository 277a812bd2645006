#include "export/run/BackupFolders.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/RunFolderMark.h"
#include "platform/db/Dao.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/fs/Env.h"
#include "platform/fs/FaultEnv.h"

#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <cerrno>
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

// What the configuration database of a run folder says of the backup.
enum class DatabaseState {
    Complete,    // it holds its run's zipped log
    NotComplete, // no such database, or one that was read and holds no zipped log
    CannotTell,  // it could not be read now (locked, an I/O error, no access)
};

// SQLite's answers that mean the file was read and is no complete backup database.
bool isReadButNotComplete(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ERROR: // no VersionInfo table or column
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_EMPTY:
    case SQLITE_MISMATCH:
        return true;
    default:
        return false;
    }
}

// A backup database holds its zipped run log once its run reached the end.
DatabaseState zippedLogState(const std::string& database)
{
    platform::SqliteDatabase db;
    int rc = db.open(database, {platform::SqliteOpenMode::ReadOnly});
    if (rc == SQLITE_OK) {
        platform::SqliteStatement select(db, "SELECT length(LogFileZIP) FROM VersionInfo");
        rc = select.prepared();
        while (rc == SQLITE_OK) {
            rc = select.step();
            if (rc == SQLITE_ROW && select.integer(0) > 0)
                return DatabaseState::Complete;
            rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        }
    }
    return isReadButNotComplete(rc) ? DatabaseState::NotComplete : DatabaseState::CannotTell;
}

// The state of a run folder's configuration databases (plain files only, never links):
// complete when one holds its zipped log.
DatabaseState databaseState(const std::string& folder)
{
    DatabaseState state = DatabaseState::NotComplete;
    try {
        for (const fso::FolderEntry& entry : fso::EntriesIn(folder)) {
            if (entry.kind != fso::EntryKind::File ||
                !vb::StartsWithNoCase(fso::GetFileName(entry.path), "OlvaneDBData_Backup_"))
                continue;
            const DatabaseState held = zippedLogState(entry.path);
            if (held == DatabaseState::Complete)
                return held;
            if (held == DatabaseState::CannotTell)
                state = held;
        }
    } catch (const VbError&) {
        return DatabaseState::CannotTell;
    }
    return state;
}

// What a folder of the backup location is to this machine's runs.
enum class RunFolderState {
    Complete,     // a complete backup
    HalfMadeHere, // made by a run of this machine that ended without completing it
    Kept,         // anything else: in progress, another machine's, unreadable, not the suite's
};

struct RunFolderCheck
{
    RunFolderState state;
    std::string why; // for Kept
};

// Only a folder that a run of this machine marked, whose maker is gone and whose
// database was read and holds no zipped log, is a half-made run of this machine. A
// folder whose maker may still be writing it is not opened at all.
RunFolderCheck checkRunFolder(const std::string& folder)
{
    const RunFolderMarkReading mark = ReadRunFolderMark(folder);
    switch (mark.maker) {
    case RunFolderMaker::Running:
        return {RunFolderState::Kept, "being written by " + mark.description};
    case RunFolderMaker::OtherMachine:
        return {RunFolderState::Kept, "made by " + mark.description};
    case RunFolderMaker::Unreadable:
        return {RunFolderState::Kept, mark.description.empty() ? "its run mark cannot be read" : mark.description};
    case RunFolderMaker::ThisMachineGone:
    case RunFolderMaker::NoMark:
        break;
    }
    const DatabaseState database = databaseState(folder);
    if (database == DatabaseState::Complete)
        return {RunFolderState::Complete, {}};
    if (database == DatabaseState::CannotTell)
        return {RunFolderState::Kept, "its backup database cannot be read now"};
    if (mark.maker == RunFolderMaker::ThisMachineGone)
        return {RunFolderState::HalfMadeHere, {}};
    return {RunFolderState::Kept, "no complete backup, and no run of this machine marked it"};
}

// Removes a half-made run folder of this machine with its mark last, so that a removal
// that fails part-way leaves a folder that the next run still knows as this machine's.
void removeHalfMadeRunFolder(const std::string& folder)
{
    platform::fs::Env& env = platform::fs::env();
    for (const fso::FolderEntry& entry : fso::EntriesIn(folder)) {
        if (fso::GetFileName(entry.path) == kRunFolderMarkName)
            continue;
        const int rc = entry.kind == fso::EntryKind::Folder ? env.removeTree(entry.path) : env.removeFile(entry.path);
        if (rc != 0)
            throw fso::errorFromErrno(errno);
    }
    if (env.removeFile(folder + "/" + kRunFolderMarkName) != 0 && errno != ENOENT)
        throw fso::errorFromErrno(errno);
    if (env.removeFolder(folder) != 0)
        throw fso::errorFromErrno(errno);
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
        // The run folder goes inside the location also when it was typed without its
        // trailing "/" (the setting itself stays as typed).
        const std::string target = strTarget.empty() || strTarget.back() == '/' ? strTarget : strTarget + "/";
        const std::string prefix = target + "VELKAR_Backup_";
        std::string stamp;
        std::string runFolder;
        for (int attempt = 0;; ++attempt) {
            stamp = vb::RunStamp(vb::Clock());
            runFolder = prefix + stamp;
            runFolder += '/';
            try {
                fso::CreateFolder(runFolder);
                break;
            } catch (const VbError& e) {
                if (e.number != 58 || attempt == 3)
                    throw;
            }
            vb::SleepUntilNextSecond();
        }
        // The folder is this run's from the moment it exists: the mark tells a later run
        // who is making it. A folder that cannot be marked is this run's own and empty.
        try {
            MarkRunFolder(runFolder);
        } catch (const VbError&) {
            try {
                fso::DeleteFolder(runFolder);
            } catch (const VbError&) {
            }
            throw;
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
    std::string links;
    try {
        // Only real folders that hold complete backups count: a folder whose run never
        // reached its end (killed, or still being written), one that cannot be read and a
        // link are neither counted nor deleted.
        for (const fso::FolderEntry& entry : fso::EntriesIn(location)) {
            if (!vb::StartsWithNoCase(fso::GetFileName(entry.path), "VELKAR_Backup_"))
                continue;
            if (entry.kind == fso::EntryKind::Link)
                links += (links.empty() ? "" : ", ") + entry.path;
            else if (entry.kind != fso::EntryKind::Folder)
                continue;
            else if (IsCompleteBackup(entry.path))
                listSorted->addItem(new NoCaseItem(QString::fromStdString(entry.path)));
            else
                LogLine("    Passing over incomplete backup folder:" + entry.path);
        }
    } catch (const VbError& e) {
        fail(e);
        if (givenUp)
            return;
    }
    if (!links.empty())
        LogLine("(warning) links in the backup location are never counted as backups, followed or deleted: " + links);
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
    return checkRunFolder(folder).state == RunFolderState::Complete;
}

void RemoveIncompleteRunFolders(const std::string& location)
{
    std::vector<fso::FolderEntry> entries;
    try {
        entries = fso::EntriesIn(location);
    } catch (const VbError&) {
        // No backup location, nothing left in it: making the run folder reports it.
        return;
    }
    std::string kept;
    for (const fso::FolderEntry& entry : entries) {
        const std::string& folder = entry.path;
        if (entry.kind != fso::EntryKind::Folder || !isRunFolderName(fso::GetFileName(folder)) ||
            isCurrentRunFolder(folder))
            continue;
        const RunFolderCheck check = checkRunFolder(folder);
        if (check.state == RunFolderState::Complete)
            continue;
        if (check.state == RunFolderState::Kept) {
            kept += (kept.empty() ? "" : "; ") + folder + " (" + check.why + ")";
            continue;
        }
        LogLine("    Removing the folder of an earlier run that never completed:" + folder);
        try {
            removeHalfMadeRunFolder(folder);
        } catch (const VbError& e) {
            LogLine("(warning) the folder of an earlier run that never completed could not be removed:" + folder +
                    " (" + e.description + ")");
        }
    }
    if (!kept.empty())
        LogLine("(warning) folders in the backup location that are no complete backup are kept, since no run of this "
                "machine can be shown to have left them half-made: " +
                kept);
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
    // The backup is complete whether or not its mark goes: a mark left behind only
    // names this run, which a later run finds gone and the backup complete.
    try {
        ClearRunFolderMark(g_currentRunFolder);
    } catch (const VbError& e) {
        LogLine("(error) the run mark " + std::string(kRunFolderMarkName) +
                " could not be removed from the complete "
                "backup " +
                g_currentRunFolder + " (" + e.description + ")");
    }
    platform::fs::setFaultPhase("clean-up of old backups");
    CleanupBackups();
    platform::fs::setFaultPhase("end of run");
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
