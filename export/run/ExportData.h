#pragma once
// The export driver: one export run from its option checks through the 22 export steps
// to the end of the process. The preparation checks the options for the run mode,
// makes the run folder with a copy of the empty backup database, opens it as
// dbBackup, saves the settings, attaches to the message store when messages are
// included, writes the VersionInfo row and the time-zone table. A run that stops in
// its preparation returns to the caller; a run that reaches its steps always ends the
// process, with the exit status of runExitStatus().

// Runs the export. Refuses to start (returns at once) while a run is in progress, in
// this process or another. A run that stops in its preparation removes its run folder.
void ExportData();

// Switch the main window's inputs off and on around the work of a run.
void DisableControls();
void EnableControls();

// True while ExportData runs.
bool bExportInProgress();

// Takes the machine-wide lock of export runs, held until the process ends, so that two
// runs never share a run folder or a log. When another process holds it, says so (a box,
// or standard error in a silent run) and returns false.
bool bAcquireRunLock();
