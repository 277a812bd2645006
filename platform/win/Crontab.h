#pragma once
// The crontab(5) text of the task scheduler: one account's tasks as cron lines, and the
// writing of that text into the account's crontab file. Called by the task scheduler
// only; see TaskScheduler.h for the layout of the file.

#include "platform/win/TaskScheduler.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A word as the shell reads it back unchanged: a plain word (letters, digits and
// _ / = . , : @ + -) as it is unless alwaysQuoted, any other in single quotes with each
// embedded quote written as '\''; then every "%" escaped as "\%", which cron turns
// back into "%". Nothing for a word that a crontab line cannot hold: one with a control
// character, or with a "\" before a "%" (cron would read that pair as an escaped "%").
std::optional<std::string> crontabWord(const std::string& word, bool alwaysQuoted = false);

// The task's entry: the comment "# task <id>", then one line per trigger: minute, hour,
// day of month, month and day of week, the program (always quoted) and its arguments
// (each through crontabWord); each line commented out ("#") while the task is
// disabled. Nothing when a value cannot be written, or for a trigger isValidTrigger
// refuses.
std::optional<std::string> crontabEntry(const ScheduledTask& task);

// The whole crontab of an account: a header, the line VELKAR_MACHINE="<folder>" (the
// scheduled program finds the machine folder through it), and the entries of the given
// tasks in their order. Nothing when an entry, or the folder, cannot be written.
std::optional<std::string> crontabText(const std::string& account, const std::string& machineFolder,
                                       const std::vector<ScheduledTask>& tasks);

// Replaces the file at path with the text, mode 0600, through a temporary file in the
// same folder and a rename, so that cron never reads half a file. False when it cannot
// be written; the old file is then unchanged.
bool writeCrontabFile(const std::string& path, const std::string& text);

} // namespace platform
