#pragma once
// The machine's task scheduler, over cron. The export program's scheduler dialog lists,
// creates, changes and deletes scheduled tasks through it; each task starts a program
// with its arguments at the times of its triggers, under the account that made it.
//
// The tasks live in the machine folder, in "crontab/":
//   tasks.db     the index (SQLite, mode 0600): every task with its generated id, name,
//                comment, creator, account, program, arguments, flags and triggers;
//   <account>    the account's crontab in crontab(5) format (mode 0600), rewritten from
//                the index on every change, so that it can be handed to `crontab`: a
//                VELKAR_MACHINE line naming the machine folder, then per task a comment
//                "# task <id>" and one line per trigger, commented out ("#") while the
//                task is disabled.
// A task is keyed by its id; its name is data only and never reaches a file name or a
// command line. A crontab line holds only the program's absolute path, shell-quoted,
// and the arguments (each word quoted unless it is plain), with "%" escaped for cron.
// The index and the crontab change together: when the crontab cannot be written the
// index keeps its old state.
//
// Cron cannot hold a trigger's first day: the crontab line fires from the moment it is
// installed, and the first day only shapes the next run time and the trigger's text.
// Cron reports no runs back, so the component knows no last run time.

#include "platform/win/TaskTrigger.h"
#include "platform/win/WinTypes.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Task flag: the task is kept but does not run.
constexpr DWORD TASK_FLAG_DISABLED = 4;

// Failures of the task scheduler, with taskErrorText describing each.
constexpr HRESULT kTaskNameInvalid = static_cast<HRESULT>(0x80040201); // an interface-defined code
constexpr HRESULT kTaskExists = HRESULT_FROM_WIN32(80);                // the Win32 "file exists"
constexpr HRESULT kTaskNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kTaskInvalid = E_INVALIDARG;
constexpr HRESULT kTaskStoreFailed = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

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
    // lines from its account's crontab. kTaskNotFound, or kTaskStoreFailed when either
    // file cannot be written (then nothing changes).
    HRESULT Delete(const std::string& name);

    // Stores the task (a new one, or the stored one of the same id) and rewrites its
    // account's crontab. A new task runs under the current account, a stored one keeps
    // the account that made it; the task's Account is not taken from the caller.
    // Refuses, and changes nothing: kTaskNameInvalid for a bad name; kTaskExists when
    // another task has the name; kTaskInvalid for a task without id, a program path
    // that is not absolute, a program or arguments that a crontab line cannot hold
    // (control characters, a "\" before a "%"), a trigger isValidTrigger refuses, or an
    // account that cannot name a crontab file; kTaskStoreFailed when the index or the
    // crontab cannot be written.
    HRESULT Save(const ScheduledTask& task);

private:
    std::vector<std::string> m_names;
};

// A name a task may have: 1 to 200 characters of valid UTF-8, none of them a control
// character (line breaks included) or one of \ / : * ? " < > | %.
bool isValidTaskName(const std::string& name);

// The next time, at or after now, at which the task runs; nothing for a disabled task
// or one without triggers.
std::optional<std::time_t> nextRunTime(const ScheduledTask& task, std::time_t now);

// The description of a failure of the task scheduler.
std::string taskErrorText(HRESULT hr);

// The account this process runs under (its user name, or its number without one).
std::string currentAccount();

// The path of an account's crontab in the machine folder.
std::string crontabPath(const std::string& account);

} // namespace platform
