#pragma once
// Run folders: each export run that makes a new backup writes into a folder of its own,
// "VELKAR_Backup_<yymmdd_hh_mm_ss>/" under the backup location, holding
// "OlvaneDBData_Backup_<stamp>.MDB" and the message databases
// "OlvaneMessage_Backup_<stamp>.MDB". A backup is complete once its run reached the end
// and stored the zipped run log in VersionInfo; only then are the oldest complete
// backups beyond the options dialog's number to keep deleted. A run that ends before
// that removes its own folder; a folder left by a killed run never counts, and the next
// run removes it when it starts.

#include <string>

// Makes a new run folder under strTarget (which must exist and end with "/") and sets
// strBackupDBPath and strMessageDBPath. The folder is never one that exists already: a
// run in the same second as an earlier one waits for the next second's name. False when
// the folder cannot be made: the error line is shown through ShowErrorMessage (not
// logged).
bool GenerateBackupDataFileName(const std::string& strTarget);

// Deletes the oldest complete backups of the main window's txtDatabasePath beyond the
// number to keep. Never deletes the run folder of the current run, keeps at least one,
// and neither counts nor deletes incomplete folders. Failures are logged; after six of
// them the clean-up gives up.
void CleanupBackups();

// True when the run folder holds a backup database with its zipped run log; for the
// current run, once CompleteBackup has marked it.
bool IsCompleteBackup(const std::string& folder);

// Removes from the backup location the run folders of earlier runs that never completed
// (killed, or ended by a power cut), each with a log line, so that their personal data
// does not stay for good. Only folders named as this program names run folders, not
// links, and not the current run's are looked at; a folder whose backup database is
// locked by another process is kept with a warning, and a failed removal is a warning.
// The caller must hold the run lock: no other run may be writing in the location.
void RemoveIncompleteRunFolders(const std::string& location);

// Marks the current run's backup complete, after its database, every message database
// beside strMessageDBPath and the folder have reached the disk, then runs
// CleanupBackups. False (with an "(error)" line) when they cannot be synced: the backup
// then stays incomplete and nothing is deleted. True at once when the run made no run
// folder (hot mode).
bool CompleteBackup();

// Removes the current run's folder when its backup was not completed (closing the
// backup database first). A folder that cannot be removed is reported on standard error.
void DiscardIncompleteRunFolder();

// For tests that run several exports in one process: forgets the run folder of an
// earlier run, as a new process starts without one.
void forgetRunFolderForTesting();
