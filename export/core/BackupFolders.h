#pragma once
// Run folders: each export run that makes a new backup writes into a folder of its own,
// "VELKAR_Backup_<yymmdd_hh_mm_ss>/" under the backup location, holding
// "OlvaneDBData_Backup_<stamp>.MDB" and the message databases
// "OlvaneMessage_Backup_<stamp>.MDB". After the new folder exists, the oldest run
// folders of the main window's location are deleted so that no more than the options
// dialog's number to keep stay.

#include <string>

// Makes the run folder under strTarget (which must exist and end with "/") and sets
// strBackupDBPath and strMessageDBPath, then runs CleanupBackups. False when the folder
// cannot be made: the error line is shown through ShowErrorMessage (not logged) and the
// clean-up does not run.
bool GenerateBackupDataFileName(const std::string& strTarget);

// Deletes the oldest run folders of the main window's txtDatabasePath beyond the number
// to keep. Never deletes the run folder of the current run, and keeps at least one.
// Failures are logged; after six of them the clean-up gives up.
void CleanupBackups();
