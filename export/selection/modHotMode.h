#pragma once
// Dependency gathering of a hot-mode or limited backup. Such a run exports only the
// objects listed in ObjectsToBackup (export/run/ObjectsToBackup.h) and the objects those
// reference directly. When the main window is activated for such a run it writes its
// mode line to the run log, calls GatherDependencyInformation and UpdateCountsonForm,
// and then starts the export driver; strBackupConnectString and strBackupDBPath name the
// backup database by then.
//
// Only one level is followed: the rows the gathering adds have Selected false and are
// never walked themselves. Every procedure traps its own failures, writes its
// "(error) in <procedure> ..." line and goes on with its next statement.

#include <cstdint>
#include <string>

// Adds the first-level dependencies of every selected row of ObjectsToBackup as rows
// with Selected false. A row that cannot be written is left out with its "(error)" line
// and counted as left out (CountObjectLeftOut), and the others are still added, so the
// run ends with a backup of everything else and a non-zero status. With no selected row it logs "No objects found in
// the ObjectsToBackup table so there is no dependency information to be gathered...". Never ends the program.
void GatherDependencyInformation();

// The dependencies of a subscriber row (subscriberObjectId longer than 10 characters:
// menu keys, greetings, after-message and exit actions) or of a call handler row
// (otherwise: menu keys, greetings, after-message action, owner and message recipient).
void CheckForDependencies_Handlers(const std::string& objectId, const std::string& subscriberObjectId,
                                   const std::string& alias);
// The dependencies of a name lookup handler: its exit, no-input, no-selection and zero actions.
void CheckForDependencies_DirectoryHandler(const std::string& objectId, const std::string& alias);
// The dependencies of an interview handler: its after-message action and message recipient.
void CheckForDependencies_Interviewer(const std::string& objectId, const std::string& alias);

// Adds one dependency row (Selected false) unless its id is shorter than 10 characters
// after trimming or any row already has it. subscriberObjectId is stored only when not
// empty. A failed insert is logged, counted as left out and leaves the row out.
void AddReferencedObjectToDatabase(const std::string& objectId, const std::string& subscriberObjectId,
                                   const std::string& displayName, int32_t objectType);

// Shows the table's counts in the main window's frame "Database Counts": the routing
// rule count and its caption hidden; subscribers (type 1), call handlers (3) and
// interview handlers (5) counted whether selected or not; the total is their sum plus
// the list count start-up put into lblDLCount. Name lookup handlers are not counted. A
// failure shows "Error in UpdateCountsonForm on modHotMode:" with its description, and
// the procedure goes on.
void UpdateCountsonForm();
