#pragma once
// The message databases of a run: copies of the template EmptyMessages.mdb of the program
// folder, each holding the table Messages, one row per exported voice message. The first
// lies at the path the driver chose with the backup folder; when one grows too large the
// mailbox export rolls over to a fresh copy in the same folder, named with the stamp of
// its own creation. Every file is opened in the write mode whose commits reach the file
// at once, so that the size rule reads the file's true size.

#include "platform/db/Dao.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The open message database (null before the first is made and after a roll-over that
// could not make a new one). strMessageDBPath (Globals.h) names its file.
extern std::shared_ptr<db::dao::Database> dbMessageBackup;

// A message database is full, after a row was committed, when its file is longer than
// this many bytes, or else when its table Messages holds more than this many rows.
constexpr int64_t kMaxMessageFileBytes = 800000000;
constexpr int32_t kMaxMessageFileRows = 7000;

// The two limits in force: the defaults above, unless the settings key (Settings.h)
// holds the numbers "MessageFileMaxBytes" or "MessageFileMaxRows" (no window shows
// them; they let a test or an operator make smaller files).
extern int64_t lMaxMessageFileBytes;
extern int32_t lMaxMessageFileRows;

// Reads the two limits from the settings key; a value that is missing, not a number or
// below 1 keeps its default. Never fails.
void ReadMessageFileLimits();

// The template's full path in the program folder.
std::string MessageTemplatePath();

// Makes a fresh message database at path: deletes any file there (read-only too), copies
// the template over it and opens it into dbMessageBackup, setting strMessageDBPath.
// False when the template is missing (the box "Can't find the empty messages MDB file -
// try reinstalling VELKAR Export." is shown, unless silent; nothing is logged). A failed
// deletion or copy throws its VbError. When the copy cannot be opened the box "Could not
// connect to messages MDB database - exiting" is shown and the process ends. logCopy runs
// between the copy and the open.
bool bCreateMessageDatabase(const std::string& path, const std::function<void()>& logCopy = {});

// Closes the current message database and opens a fresh copy of the template in the same
// folder, named "OlvaneMessage_Backup_" with the present stamp and ".MDB" (a stamp later
// than any earlier one of this process). A missing template leaves no database open; any
// other failure is logged as an error line naming StartNewMessageFile.
void StartNewMessageFile();

// The roll-over check, made after each committed row with the open Messages record set:
// when the file is longer than lMaxMessageFileBytes, or else the table holds more than
// lMaxMessageFileRows rows, it logs why, closes the record set, starts a new file and
// opens its Messages table into rsMessages (null when no database could be opened).
// True when it rolled over.
bool bRollOverMessageFileIfFull(std::unique_ptr<db::dao::Recordset>& rsMessages);
