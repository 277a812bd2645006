/*
 * Makes the folder that a new backup is written to and deletes the oldest run folders beyond the
 * number to keep. GenerateBackupDataFileName sets the global database paths, notes the new folder
 * in g_currentRunFolder and then calls CleanupBackups, which spares that folder. The clean-up
 * collects its candidates in the main window's listSorted, where the stamps in the names put the
 * oldest first, and takes them from the top.
 */
#include "export/core/BackupFolders.h"

#include "export/core/ErrorHandling.h"
#include "export/core/ErrorLine.h"
#include "export/core/FileSystem.h"
#include "export/core/Globals.h"
#include "export/core/RunLog.h"
#include "export/core/VbRuntime.h"
#include "export/core/frmMain.h"
#include "export/core/frmSettings.h"

#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace {

// The run folder of the current run, without its trailing "/".
std::string g_currentRunFolder;

// The work list keeps its entries in ascending case-blind order, like the sorted list
// box it stands for.
class NoCaseItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    // sortItems orders the entries through this operator. Ignoring case keeps a folder named
    // "velkar_backup_..." in its place by stamp; otherwise the case of the prefix would decide
    // before the stamp.
    bool operator<(const QListWidgetItem& other) const override
    {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

// Brings paths to one form for comparison; a lone "/" stays as it is.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Before a run folder has been made the name is empty and no folder counts as current.
bool isCurrentRunFolder(const std::string& folder)
{
    return !g_currentRunFolder.empty() && withoutTrailingSlash(folder) == g_currentRunFolder;
}

} // namespace

bool GenerateBackupDataFileName(const std::string& strTarget)
{
    try {
        // The clock is read once, so the folder and both databases carry the same stamp, for
        // example "VELKAR_Backup_261214_19_01_03/".
        const std::string stamp = vb::RunStamp(vb::Clock());
        const std::string runFolder = strTarget + "VELKAR_Backup_" + stamp + "/";
        if (!fso::FolderExists(runFolder))
            fso::CreateFolder(runFolder);
        // The paths are set only after the folder exists; when creating it fails they keep their
        // earlier values.
        strBackupDBPath = runFolder + "OlvaneDBData_Backup_" + stamp + ".MDB";
        strMessageDBPath = runFolder + "OlvaneMessage_Backup_" + stamp + ".MDB";
        // Must be set before CleanupBackups runs, or the new folder could be deleted like any
        // other.
        g_currentRunFolder = withoutTrailingSlash(runFolder);
        CleanupBackups();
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
    // The location comes from the main window, not from the strTarget of the calling function.
    const std::string location = forms::frmMain().txtDatabasePath->text().toStdString();
    if (!fso::FolderExists(location))
        return;

    // A count below 1 still keeps one folder, and the current run's folder is never
    // deleted, whatever the setting says.
    const int64_t setting = vb::RoundHalfEven(vb::Val(forms::frmSettings().txtBackupsToSave->text().toStdString()));
    LogLine("    Backups to save=" + vb::Str(setting));
    const int64_t toKeep = std::max<int64_t>(setting, 1);

    QListWidget* listSorted = forms::frmMain().listSorted;
    // Entries left from an earlier clean-up must go, since every entry in the list is a candidate
    // for deletion.
    listSorted->clear();
    try {
        for (const std::string& folder : fso::FoldersIn(location)) {
            if (vb::StartsWithNoCase(fso::GetFileName(folder), "VELKAR_Backup_"))
                listSorted->addItem(new NoCaseItem(QString::fromStdString(folder)));
        }
    } catch (const VbError& e) {
        fail(e);
        if (givenUp)
            return;
    }
    listSorted->sortItems();
    LogLine("    Backups found in target folder=" + vb::Str(listSorted->count()));

    // Starts the count afresh, so a failed listing does not use up the failures allowed for
    // deleting.
    errors = 0;
    // With five folders found and three to keep, the two oldest are deleted.
    while (listSorted->count() > toKeep) {
        const std::string oldest = listSorted->item(0)->text().toStdString();
        // takeItem hands the item over to the caller, who must delete it. The entry leaves the
        // list before the folder is deleted, so a folder that cannot be deleted is not tried again
        // and the loop still ends.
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
