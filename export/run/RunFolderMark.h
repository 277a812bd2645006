#pragma once
// The mark a run keeps in its run folder from the moment it makes the folder until the
// backup in it is complete: a small text file naming who makes the folder (the machine
// folder, the host, the boot, the process and its start), held locked by that process.
// The kernel drops the lock when the process dies; on a network file system whose locks
// cannot be trusted, the host and the boot in the mark still tell a later run whether
// the maker can be alive. The start-up clean-up removes a half-made run folder only when
// its mark shows that this machine made it and its maker is gone; every other folder is
// kept. Called by the run folders' code (BackupFolders.cpp).

#include <string>

// The mark's file name inside a run folder.
inline constexpr const char* kRunFolderMarkName = "VELKAR_RunInProgress.txt";

// Writes the mark of this process into a run folder it has just made, synced with the
// folder, and takes the mark's lock, held until ClearRunFolderMark or the end of the
// process. Throws the VbError of the failing call (the folder then holds no mark).
void MarkRunFolder(const std::string& folder);

// Removes this process's mark from the run folder (its backup is complete) and syncs
// the folder. Throws the VbError of the failing call.
void ClearRunFolderMark(const std::string& folder);

// What a run folder's mark says of the folder's maker.
enum class RunFolderMaker {
    NoMark,          // no mark: a complete backup, or a folder the suite cannot show it made
    ThisMachineGone, // made by a run of this machine that is no longer running
    Running,         // its maker holds the mark's lock or still runs
    OtherMachine,    // made for another machine folder or on another host
    Unreadable,      // a mark that cannot be read or is not one
};

struct RunFolderMarkReading
{
    RunFolderMaker maker = RunFolderMaker::NoMark;
    std::string description; // who made it, for a log line; empty without a mark
};

// Reads a run folder's mark and tells what it says of the maker; never changes the
// folder. A mark that is a link or not a plain file is Unreadable.
RunFolderMarkReading ReadRunFolderMark(const std::string& folder);
