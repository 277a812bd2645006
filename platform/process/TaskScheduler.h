#pragma once
// The machine's task scheduler, over cron. The export program's scheduler dialog lists,
// creates, changes and deletes scheduled tasks through it; each task starts a program
// with its arguments at the times of its triggers, under the account that made it.
//
// The tasks' definitions live in the machine folder, in "crontab/tasks.db" (SQLite,
// mode 0600, in a folder of mode 0700): every task with its generated id, name, comment,
// creator, account, program, arguments, flags and triggers, and the time its last
// scheduled run started. What runs is what the account's crontab holds: an enabled
// task has one line per trigger there (Crontab.h), a disabled or deleted one none; the
// scheduler changes only its own lines and keeps every other line of the table. The
// crontab is reached through crontabTable() (CrontabTable.h).
// A task is keyed by its id; its name is data only and never reaches a file name or a
// command line. The index and the crontab change together: when the crontab cannot be
// installed the index keeps its old state.
//
// Cron cannot hold a trigger's first day: the crontab line fires from the moment it is
// installed, and the first day only shapes the trigger's text. A scheduled run tells
// the scheduler that it started (recordScheduledRunStart), which gives the last run time.

#include "platform/kernel/WinTypes.h"
#include "platform/process/TaskTrigger.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The environment variable a task's crontab lines set to the task's id, so the program
// they start knows which task started it.
inline constexpr const char* kTaskVariable = "VELKAR_TASK";

// Task flag: the task is kept but does not run.
constexpr DWORD TASK_FLAG_DISABLED = 4;

// Failures of the task scheduler, with taskErrorText describing each.
constexpr HRESULT kTaskNameInvalid = static_cast<HRESULT>(0x80040201); // an interface-defined code
constexpr HRESULT kTaskExists = HRESULT_FROM_WIN32(80);                // the Win32 "file exists"
constexpr HRESULT kTaskNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kTaskInvalid = E_INVALIDARG;
constexpr HRESULT kTaskStoreFailed = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
constexpr HRESULT kCrontabFailed = static_cast<HRESULT>(0x80040202);    // an interface-defined code
constexpr HRESULT kTaskOtherAccount = static_cast<HRESULT>(0x80040203); // an interface-defined code

// A task as the scheduler keeps it.
struct ScheduledTask
{
    std::string Id;              // made by NewWorkItem; the task's key
    std::string Name;            // as the user typed it
    std::string ApplicationName; // absolute path of the program
    std::string Parameters;      // the program's arguments, separated by blanks
    std::string Creator;
    std::string Comment;
    std::string Account; // the account the task runs under: the one that made it
    DWORD Flags = 0;
    std::vector<TaskTrigger> Triggers;
    // When its last scheduled run started; nothing before its first. Save ignores it.
    std::optional<std::time_t> LastRunTime;

    bool enabled() const { return (Flags & TASK_FLAG_DISABLED) == 0; }
    bool operator==(const ScheduledTask&) const = default;
};

class TaskScheduler
{
public:
    // Re-reads the list of tasks from the index. S_OK (an empty list when there are no
    // tasks yet) or kTaskStoreFailed (the index cannot be read; the list is then empty).
    HRESULT Refresh();

    // The tasks' names as of the last Refresh, in order of their names without case.
    const std::vector<std::string>& Enum() const { return m_names; }

    // A new task of that name for the current account, with a fresh id, not yet stored
    // (Save stores it). kTaskNameInvalid for a name isValidTaskName refuses,
    // kTaskExists when a stored task has that name (compared without case),
    // kTaskStoreFailed when the index cannot be read. *task is changed only on success.
    HRESULT NewWorkItem(const std::string& name, ScheduledTask* task) const;

    // The stored task of that name (compared without case). kTaskNotFound when there is
    // none, kTaskStoreFailed when the index cannot be read.
    HRESULT Activate(const std::string& name, ScheduledTask* task) const;

    // Removes the task of that name (compared without case) from the index and its
    // lines from the account's crontab. kTaskNotFound; kTaskOtherAccount for a task of
    // another account; kTaskStoreFailed when the index cannot be written, kCrontabFailed
    // when the crontab cannot be read or installed (then nothing changes).
    HRESULT Delete(const std::string& name);

    // Stores the task (a new one, or the stored one of the same id) and installs its
    // lines in the account's crontab (an enabled task's; a disabled one's are removed).
    // A new task runs under the current account, a stored one keeps the account that
    // made it; the task's Account is not taken from the caller.
    // Refuses, and changes nothing: kTaskNameInvalid for a bad name; kTaskExists when
    // another task has the name; kTaskInvalid for a task without id, a program path
    // that is not absolute, a program, arguments or machine folder that a crontab line
    // cannot hold (control characters, a "\" before a "%"), or a trigger isValidTrigger
    // refuses; kTaskOtherAccount for a task of another account; kTaskStoreFailed when
    // the index cannot be written, kCrontabFailed when the crontab cannot be read or
    // installed.
    HRESULT Save(const ScheduledTask& task);

    // The triggers of the lines the account's crontab holds for the task, as cron will
    // fire them (none for a task cron does not hold). kTaskOtherAccount for a task of
    // another account, kCrontabFailed when the crontab cannot be read.
    HRESULT Installed(const ScheduledTask& task, std::vector<TaskTrigger>* triggers) const;

private:
    std::vector<std::string> m_names;
};

// A name a task may have: 1 to 200 characters of valid UTF-8, none of them a control
// character (line breaks included) or one of \ / : * ? " < > | %.
bool isValidTaskName(const std::string& name);

// The next time, at or after now, at which the task runs; nothing for a disabled task
// or one without triggers.
std::optional<std::time_t> nextRunTime(const ScheduledTask& task, std::time_t now);

// The first time at or after now at which one of the triggers fires; nothing without one.
std::optional<std::time_t> nextRunTime(const std::vector<TaskTrigger>& triggers, std::time_t now);

// Records the start of a scheduled run as its task's last run time, when the process
// was started by a task's crontab line (kTaskVariable names the task). S_FALSE when it
// was not; kTaskNotFound when the task is no longer stored; kTaskStoreFailed when the
// index cannot be written.
HRESULT recordScheduledRunStart(std::time_t now);

// The file a task's runs append their standard output and error to: "<program's
// folder>/logs/<program's name>_Task_<id>.log", beside the program's own run logs. Cron
// mails only what the line itself cannot write there.
std::string taskOutputPath(const ScheduledTask& task);

// The description of a failure of the task scheduler.
std::string taskErrorText(HRESULT hr);

// The account this process runs under (its user name, or its number without one).
std::string currentAccount();

} // namespace platform
