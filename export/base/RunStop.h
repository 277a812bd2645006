#pragma once
// Stopping the export program with SIGINT or SIGTERM (Ctrl-C, kill, a system that shuts
// down). The signal handler only notes the signal; the stop itself runs on the window
// thread at its next event pass, where the close box can end a run as well: once per
// row and per log line during a run, at once while the window waits. A run that is
// stopped says so, with the signal's name, on standard error, in the run log and in
// event 3, names its run folder (no backup: removed now, or by the next run when it
// cannot be) and ends with status 1. A second signal during the stop ends the process at
// once, by the signal's default action.

// Catches SIGINT and SIGTERM from now on. Needs the application object (the window
// thread's event passes watch for the signal); called once, by main.
void CatchStopSignals();

// An export run is under way (ExportData) while on; a silent run counts as one from its
// start. Outside a run, a stop ends the program without a run's report.
void SetRunActive(bool active);

// The end of a run (its log packed, the backup marked complete, its outcome reported)
// holds a stop until its outcome is known: the run then ends with that outcome. With
// false the hold ends, and a stop that came during it takes effect now.
void HoldStops(bool hold);
