#pragma once
// The export program's start-up and the main window's life: Form_Load performs the
// whole start-up in its fixed order before the window is first shown (run modes, event
// source, server version checks, settings, the silent run, the counts); Form_Activate
// refuses a second running copy and starts a hot-mode run; ConfirmExit is the exit
// rule of the window's close box and Exit button.

// The start-up. May end the process (refusals, a silent run, load errors).
void Form_Load();

// Runs whenever the window becomes active. May end the process.
void Form_Activate();

// Quits at once when no run is in progress; during a run asks first.
void ConfirmExit();

// The part of start-up after a limited-backup dialog that chose subscribers: the run
// becomes a limited backup (bLimitedBackup and bHotMode), the target box names the new
// backup database, and the dialog's messages tick is kept for the activation.
void EnterLimitedBackupMode();

// The hot-mode preparation of a run (log beside the target, target paths, dependencies),
// then the export. Used by the activation and by a silent hot-mode start.
void StartHotModeRun();
