#pragma once
// The crontab(5) lines of the task scheduler. Each enabled task of a machine folder has
// one line per trigger in its account's crontab, ending in a tag that names the task
// and the machine folder, so that the scheduler finds its own lines again and leaves
// every other line of the table as it is, byte for byte. Called by the task scheduler
// only.
//
// A line reads
//   45 18 * * * umask 077; mkdir -p '<logs>'; VELKAR_MACHINE='<folder>' VELKAR_TASK=<id> '<program>'
//   <arguments> >>'<output>' 2>&1 # VELKAR task <id> machine '<folder>'
// cron hands everything after the five time fields to /bin/sh: the two assignments give
// the program its machine folder and tell it which task started it, its standard output
// and error are appended to the task's output file (taskOutputPath, in the "logs" folder
// beside the program, made when missing, private to the account) instead of going to
// cron's mail only, and the tag is a comment of the shell.

#include "platform/process/TaskScheduler.h"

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

// The lines of the task for the machine folder, one per trigger, each ending in "\n";
// none for a disabled task. Nothing when a value cannot be written (see crontabWord; an
// id that is not a plain word), or for a trigger isValidTrigger refuses.
std::optional<std::vector<std::string>> crontabLines(const ScheduledTask& task, const std::string& machineFolder);

// The id of the task a line (without its "\n") belongs to, when it carries the tag of
// a task of that machine folder; nothing for every other line.
std::optional<std::string> taskIdOfLine(const std::string& line, const std::string& machineFolder);

// The trigger a line of the scheduler fires at, read from its five time fields, with
// BeginDay 0 (cron fires from the moment the line is installed). Nothing for time
// fields the scheduler does not write.
std::optional<TaskTrigger> triggerOfLine(const std::string& line);

// The installed table with the machine folder's lines taken out and the lines of the
// given tasks added at its end; every other line stays as it was, in its place. Nothing
// when a task's lines cannot be written.
std::optional<std::string> mergeCrontab(const std::string& installed, const std::string& machineFolder,
                                        const std::vector<ScheduledTask>& tasks);

} // namespace platform
