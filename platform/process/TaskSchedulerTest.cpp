/*
 * Drives the scheduler against a temporary machine folder and a fake crontab, and compares both
 * the stored tasks and the exact crontab text. In the fixture, newTask makes a task, lineOf spells
 * out the line it should get, and names, crontab and installed read the results back. Quoting is
 * tested by execution: afterCron replays what cron does to a command and /bin/sh runs the rest.
 * The last test goes through the real crontab program, with BorrowedCrontab restoring the
 * account's own table, and is skipped where that program is missing.
 */
#include "platform/process/TaskScheduler.h"

#include "platform/process/Crontab.h"
#include "platform/process/CrontabTable.h"
#include "platform/process/Process.h"
#include "platform/testing/FakeCrontab.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The program need not exist: the tests compare the path as text or hand it to printf as a word.
constexpr const char* kProgram = "/opt/velkar/bin/VELKARExport";

// A missing file reads as an empty string, so a test that expects content fails on its comparison.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned modeOf(const std::string& path)
{
    // The mask drops the file type bits and keeps the permissions; a missing file gives 0, which
    // matches none of the expected modes.
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::time_t localTime(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    // tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11. With tm_isdst
    // at -1, mktime works out itself whether summer time applies, so the hour stays the local one
    // asked for.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The first day is midnight of 14 December 2026; the start time lies on the same day and carries
// the hour and minute. The weekly and monthly triggers below are built from this one.
TaskTrigger daily(int hour, int minute)
{
    TaskTrigger trigger;
    trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
    trigger.BeginDay = localTime(2026, 12, 14, 0, 0);
    trigger.StartTime = localTime(2026, 12, 14, hour, minute);
    return trigger;
}

class TaskSchedulerTest : public ::testing::Test
{
protected:
    // A new task as the scheduler dialog makes it: disabled, daily at 18:45, "/Silent".
    ScheduledTask newTask(const std::string& name)
    {
        ScheduledTask task;
        EXPECT_EQ(scheduler.NewWorkItem(name, &task), S_OK) << name;
        task.ApplicationName = kProgram;
        task.Parameters = "/Silent";
        task.Creator = "VELKAR Backup";
        task.Flags = TASK_FLAG_DISABLED;
        task.Triggers.push_back(daily(18, 45));
        return task;
    }

    // Refresh has to come first, because Enum answers from the last Refresh and not from the
    // index.
    std::vector<std::string> names()
    {
        EXPECT_EQ(scheduler.Refresh(), S_OK);
        return scheduler.Enum();
    }

    // Returns a copy, so a test can keep the text and compare it after further changes.
    std::string crontab() const { return cron.text; }

    // The line an enabled task of kProgram with "/Silent" gets for its trigger's fields.
    std::string lineOf(const ScheduledTask& task, const std::string& fields) const
    {
        // Spelled out here instead of asking the crontab code, so that a change in the line's form
        // makes the tests fail. The folder is put in quotes without escaping, which holds for a
        // machine path without a single quote.
        const std::string folder = "'" + machine.path() + "'";
        return fields + " umask 077; mkdir -p '/opt/velkar/bin/logs'; VELKAR_MACHINE=" + folder +
               " VELKAR_TASK=" + task.Id + " '" + kProgram + "' /Silent >>'/opt/velkar/bin/logs/VELKARExport_Task_" +
               task.Id + ".log' 2>&1 # VELKAR task " + task.Id + " machine " + folder + "\n";
    }

    std::vector<TaskTrigger> installed(const ScheduledTask& task)
    {
        std::vector<TaskTrigger> triggers;
        EXPECT_EQ(scheduler.Installed(task, &triggers), S_OK);
        return triggers;
    }

    // googletest builds a new fixture for each test, so the tasks and lines of one test do not
    // reach the next.
    TempMachineFolder machine;
    FakeCrontab cron;
    TaskScheduler scheduler;
};

// Lines of the account's crontab that are not the scheduler's, some looking like its own.
constexpr const char* kOtherLines = "MAILTO=\"\"\n"
                                    "# m h  dom mon dow   command\n"
                                    "*/5 * * * * /usr/bin/true # VELKAR task 0123abcd machine '/elsewhere'\n"
                                    "\n"
                                    "0 3 * * * /usr/local/bin/nightly   # keep   two  blanks\n";

// Delete opens the index for writing and so creates it; the answer is still that the task does not
// exist, not that the store failed.
TEST_F(TaskSchedulerTest, ANewMachineHasNoTasks)
{
    EXPECT_EQ(names(), std::vector<std::string>{});
    ScheduledTask task;
    EXPECT_EQ(scheduler.Activate("Nightly", &task), kTaskNotFound);
    EXPECT_EQ(scheduler.Delete("Nightly"), kTaskNotFound);
}

TEST_F(TaskSchedulerTest, ASavedDisabledTaskIsListedAndReadBackButCronHoldsNoLineOfIt)
{
    cron.text = kOtherLines;
    ScheduledTask task = newTask("Nightly");
    EXPECT_EQ(names(), std::vector<std::string>{}) << "nothing is stored before Save";
    ASSERT_EQ(scheduler.Save(task), S_OK);

    EXPECT_EQ(names(), std::vector<std::string>{"Nightly"});
    ScheduledTask read;
    // Another spelling finds the task, but the comparison below shows that the name comes back as
    // it was saved.
    ASSERT_EQ(scheduler.Activate("NIGHTLY", &read), S_OK);
    EXPECT_EQ(read, task);
    EXPECT_EQ(read.Account, currentAccount());
    EXPECT_FALSE(read.enabled());
    EXPECT_EQ(read.LastRunTime, std::nullopt);

    // The table must be identical byte for byte, including the line that looks like the
    // scheduler's but names another folder.
    EXPECT_EQ(crontab(), kOtherLines);
    EXPECT_EQ(installed(read), std::vector<TaskTrigger>{});
    EXPECT_EQ(modeOf(machine.file("crontab/tasks.db")), 0600u);
    EXPECT_EQ(modeOf(machine.file("crontab")), 0700u);
}

TEST_F(TaskSchedulerTest, EnablingInstallsTheLinesDisablingAndDeletingRemoveThemAndOtherLinesStay)
{
    cron.text = kOtherLines;
    ScheduledTask task = newTask("Nightly");
    ASSERT_EQ(scheduler.Save(task), S_OK);
    // A second, enabled task stays in place throughout, to show that changes to the first one do
    // not disturb its line.
    ScheduledTask other = newTask("Weekly");
    other.Flags = 0;
    ASSERT_EQ(scheduler.Save(other), S_OK);
    EXPECT_EQ(crontab(), kOtherLines + lineOf(other, "45 18 * * *"));

    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    // The lines follow in the order of the tasks' names.
    EXPECT_EQ(crontab(), kOtherLines + lineOf(task, "45 18 * * *") + lineOf(other, "45 18 * * *"));
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(installed(task).size(), 1u);
    EXPECT_EQ(hourOf(installed(task)[0].StartTime), 18);
    EXPECT_EQ(names(), (std::vector<std::string>{"Nightly", "Weekly"}));

    task.Flags = TASK_FLAG_DISABLED;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    EXPECT_EQ(crontab(), kOtherLines + lineOf(other, "45 18 * * *"));
    EXPECT_EQ(installed(task), std::vector<TaskTrigger>{});

    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    // Deleting an enabled task by a lower-case name must take its crontab line along with its
    // rows.
    ASSERT_EQ(scheduler.Delete("nightly"), S_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"Weekly"});
    EXPECT_EQ(crontab(), kOtherLines + lineOf(other, "45 18 * * *"));
    EXPECT_EQ(scheduler.Delete("Nightly"), kTaskNotFound);
    ASSERT_EQ(scheduler.Delete("Weekly"), S_OK);
    EXPECT_EQ(crontab(), kOtherLines);
}

TEST_F(TaskSchedulerTest, TheStatusIsWhatCronHolds)
{
    ScheduledTask task = newTask("Nightly");
    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    EXPECT_EQ(installed(task).size(), 1u);

    // Someone took the line out by hand: the task is enabled but cron no longer runs it.
    cron.text = kOtherLines;
    // The index still has the task enabled; Installed sees the crontab alone.
    EXPECT_EQ(installed(task), std::vector<TaskTrigger>{});

    // A save puts it back, where the other lines are kept.
    ASSERT_EQ(scheduler.Save(task), S_OK);
    // The save rebuilds the lines from the index, so a line removed by hand comes back although
    // the task itself has not changed.
    EXPECT_EQ(crontab(), kOtherLines + lineOf(task, "45 18 * * *"));

    // A crontab that cannot be read must not look like one without lines of the task.
    cron.failReads = true;
    std::vector<TaskTrigger> triggers;
    EXPECT_EQ(scheduler.Installed(task, &triggers), kCrontabFailed);
}

TEST_F(TaskSchedulerTest, NamesAreComparedWithoutCase)
{
    ASSERT_EQ(scheduler.Save(newTask("VELKAR Backup")), S_OK);
    ScheduledTask task;
    EXPECT_EQ(scheduler.NewWorkItem("velkar BACKUP", &task), kTaskExists);

    // A second task renamed onto the first one's name is refused too.
    ScheduledTask second = newTask("Second");
    ASSERT_EQ(scheduler.Save(second), S_OK);
    // The rename keeps the second task's id, so Save meets the first task as another one with the
    // same name. The list below shows the old name still stored.
    second.Name = "Velkar Backup";
    EXPECT_EQ(scheduler.Save(second), kTaskExists);
    EXPECT_EQ(names(), (std::vector<std::string>{"Second", "VELKAR Backup"}));
}

struct NameCase
{
    const char* name;
    bool valid;
};

// Shell syntax in a name is allowed because the name does not enter the crontab line, which
// carries the id. The umlaut shows that bytes above 0x7F are not taken for control characters.
const NameCase kNames[] = {
    {"VELKAR Backup", true},
    {"Nächtliche Sicherung", true},
    {"Backup (weekly) #2; rm -rf ~ $(id) `id` 'x'", true},
    {"", false},
    {"a/b", false},
    {"..\\up", false},
    {"line\nbreak", false},
    {"carriage\rreturn", false},
    {"tab\there", false},
    {"50%", false},
    {"what?", false},
    {"a:b", false},
    {"<tag>", false},
    {"pipe|d", false},
    {"quote\"d", false},
};

TEST_F(TaskSchedulerTest, BadNamesAreRefusedAndChangeNothing)
{
    ScheduledTask kept = newTask("Kept");
    ASSERT_EQ(scheduler.Save(kept), S_OK);
    const std::string crontabBefore = crontab();
    for (const NameCase& c : kNames) {
        EXPECT_EQ(isValidTaskName(c.name), c.valid) << c.name;
        ScheduledTask task;
        if (c.valid) {
            EXPECT_EQ(scheduler.NewWorkItem(c.name, &task), S_OK) << c.name;
            continue;
        }
        EXPECT_EQ(scheduler.NewWorkItem(c.name, &task), kTaskNameInvalid) << c.name;
        // A refused NewWorkItem leaves the caller's task as it was, without an id.
        EXPECT_TRUE(task.Id.empty());
        // Renaming a stored task tests Save's own name check; the list after the loop shows that
        // "Kept" was not overwritten.
        ScheduledTask renamed = kept;
        renamed.Name = c.name;
        EXPECT_EQ(scheduler.Save(renamed), kTaskNameInvalid) << c.name;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(crontab(), crontabBefore);
    // The two sides of the length limit: 200 characters pass, 201 do not.
    EXPECT_TRUE(isValidTaskName(std::string(200, 'x')));
    EXPECT_FALSE(isValidTaskName(std::string(201, 'x')));
}

// A crontab command as cron hands it to the shell: an escaped "%" is a "%", an
// unescaped one ends the command.
std::string afterCron(const std::string& command)
{
    // A backslash is held back until the next character is known. Before "%" it is dropped, before
    // another character both are kept: "100\%" gives "100%", while the quote sequence '\'' passes
    // through unchanged. An unescaped "%" ends the command, so "a%b" gives "a".
    std::string cron;
    bool escaped = false;
    for (const char c : command) {
        if (escaped) {
            if (c != '%')
                cron += '\\';
            cron += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '%') {
            break;
        } else {
            cron += c;
        }
    }
    return cron;
}

// The output lines of /bin/sh running the script.
std::vector<std::string> shellOutput(const std::string& script)
{
    // The output goes through a file in a folder of its own; it must not be read before the wait
    // has shown that the shell has ended.
    TempMachineFolder scratch;
    SpawnOptions options;
    options.stdoutFile = scratch.file("out");
    const DWORD pid = spawnProcess({"/bin/sh", "-c", script}, options);
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(waitForProcess(pid, 10000), WAIT_OBJECT_0);
    std::vector<std::string> lines;
    std::istringstream out(readFile(scratch.file("out")));
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

// The words of a crontab command as the shell hands them to the program.
std::vector<std::string> argumentsAfterCronAndShell(const std::string& command)
{
    std::vector<std::string> words;
    // printf repeats its format for each argument, so each word comes out on a line of its own:
    // '/opt/it'\''s here/x' /Silent gives [/opt/it's here/x] and [/Silent]. The brackets make
    // blanks and empty words visible and are cut off again. A word holding a line break would be
    // split in two.
    for (const std::string& line : shellOutput("printf '[%s]\\n' " + afterCron(command)))
        words.push_back(line.substr(1, line.size() - 2));
    return words;
}

struct ProgramCase
{
    const char* program;
    const char* parameters;
    const char* command; // as the crontab line holds it; nullptr: refused
};

// The accepted cases show the two layers of escaping: a single quote in the path becomes '\'' for
// the shell, and "%" becomes "\%" for cron. "/Silent" needs no quotes, "/x=a;b" gets them, and the
// double blank between arguments shrinks to one. Among the refused ones, a line break would end
// the crontab line and turn the rest into a second entry.
const ProgramCase kPrograms[] = {
    {"/opt/velkar/bin/VELKARExport", "/Silent", "'/opt/velkar/bin/VELKARExport' /Silent"},
    {"/opt/it's here/VELKARExport", "/Silent", "'/opt/it'\\''s here/VELKARExport' /Silent"},
    {"/opt/100%/VELKARExport", "/Silent", "'/opt/100\\%/VELKARExport' /Silent"},
    {"/opt/$(echo x);`echo y`/VELKARExport", "/Silent  /x=a;b",
     "'/opt/$(echo x);`echo y`/VELKARExport' /Silent '/x=a;b'"},
    {"/opt/velkar/VELKARExport", "50%", "'/opt/velkar/VELKARExport' '50\\%'"},
    {"relative/VELKARExport", "/Silent", nullptr},
    {"", "/Silent", nullptr},
    {"/opt/line\nbreak/VELKARExport", "/Silent", nullptr},
    {"/opt/velkar/VELKARExport", "/Silent\n* * * * * /bin/evil", nullptr},
    {"/opt/a\\%b/VELKARExport", "/Silent", nullptr},
};

TEST_F(TaskSchedulerTest, TheProgramAndItsArgumentsReachTheShellUnchanged)
{
    for (const ProgramCase& c : kPrograms) {
        ScheduledTask task = newTask("Task");
        task.ApplicationName = c.program;
        task.Parameters = c.parameters;
        task.Flags = 0;
        if (c.command == nullptr) {
            EXPECT_EQ(scheduler.Save(task), kTaskInvalid) << c.program << " " << c.parameters;
            // Nothing was stored, so there is no task to delete before the next case.
            EXPECT_EQ(names(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(scheduler.Save(task), S_OK) << c.program;
        // The id in front and the redirection behind pin both ends of the command, so extra or
        // missing text on either side is noticed.
        const std::string command = " VELKAR_TASK=" + task.Id + " " + c.command + " >>'";
        EXPECT_NE(crontab().find(command), std::string::npos) << crontab();

        std::vector<std::string> expected{c.program};
        std::istringstream words(c.parameters);
        // The expected words are split at blanks, the way the arguments are meant to be read.
        for (std::string word; words >> word;)
            expected.push_back(word);
        EXPECT_EQ(argumentsAfterCronAndShell(c.command), expected) << c.command;
        // Frees the name "Task" for the next round; otherwise NewWorkItem would answer
        // kTaskExists.
        ASSERT_EQ(scheduler.Delete("Task"), S_OK);
    }
}

// The command of a crontab line: what follows its five time fields.
std::string commandOfLine(const std::string& line)
{
    // Each step moves past one blank: for "45 18 * * * umask" the command starts at position 12.
    // The line break is left out, and when the text has more lines the first one is used.
    size_t at = 0;
    for (int field = 0; field < 5; ++field)
        at = line.find(' ', at) + 1;
    return line.substr(at, line.find('\n') - at);
}

// The line as cron runs it: the program gets its machine folder and its task, and what
// it writes goes to the task's output file beside the program (its folder made when
// missing), run after run, readable by the account alone.
TEST_F(TaskSchedulerTest, TheLineTellsTheProgramItsMachineFolderAndItsTaskAndKeepsItsOutput)
{
    // Names with blanks, both kinds of quotes, "%", command substitution, ";" and "#": characters
    // that the shell or cron would act on if the line did not quote them.
    const char* const folders[] = {"plain", "with blanks and 'quotes' and \"doubles\"", "100% $(id) `id` ; # x"};
    for (const char* name : folders) {
        const std::string folder = machine.file(name);
        fs::create_directory(folder);
        // A program that writes its environment, in a folder of that name too.
        fs::create_directory(folder + "/program");
        const std::string program = folder + "/program/env";
        // The script writes to both streams, so the test can see that standard error reaches the
        // log too. The temporary stream is closed at the end of the statement, before the script
        // is run.
        std::ofstream(program) << "#!/bin/sh\n/usr/bin/env\necho 'to standard error' >&2\n";
        fs::permissions(program, fs::perms::owner_all);
        // Points the scheduler at this folder, which therefore gets an index of its own in each
        // round. The fixture's folder is set again after the loop.
        setenv(kMachineFolderVariable, folder.c_str(), 1);
        ScheduledTask task = newTask("Task");
        task.ApplicationName = program;
        task.Parameters = "";
        task.Flags = 0;
        ASSERT_EQ(scheduler.Save(task), S_OK) << name;
        // The table held nothing before, so its whole text is the one line with its line break.
        const std::string line = crontab();
        // The line itself prints nothing, because both streams are redirected to the log; output
        // here would be what cron sends by mail.
        EXPECT_EQ(shellOutput(afterCron(commandOfLine(line))), std::vector<std::string>{}) << line;
        const std::string output = taskOutputPath(task);
        EXPECT_EQ(output, folder + "/program/logs/env_Task_" + task.Id + ".log");
        std::vector<std::string> environment;
        std::istringstream written(readFile(output));
        for (std::string entry; std::getline(written, entry);)
            environment.push_back(entry);
        EXPECT_NE(std::find(environment.begin(), environment.end(), "to standard error"), environment.end());
        // This is the effect of "umask 077" in the line: a new file gets 0600 and the logs folder
        // below 0700.
        EXPECT_EQ((fs::status(output).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ((fs::status(folder + "/program/logs").permissions() & fs::perms::all), fs::perms::owner_all);
        // A second run adds to what the first wrote.
        const std::string first = readFile(output);
        shellOutput(afterCron(commandOfLine(line)));
        // Two identical copies prove that the second run appends and that both runs saw the same
        // environment.
        EXPECT_EQ(readFile(output), first + first);
        EXPECT_NE(std::find(environment.begin(), environment.end(), "VELKAR_MACHINE=" + folder), environment.end())
            << line;
        EXPECT_NE(std::find(environment.begin(), environment.end(), "VELKAR_TASK=" + task.Id), environment.end())
            << line;
        // taskIdOfLine takes a line without its line break. The next check reads the same line for
        // the fixture's folder, where it must not count as one of its tasks.
        EXPECT_EQ(taskIdOfLine(line.substr(0, line.size() - 1), folder), task.Id) << line;
        EXPECT_EQ(taskIdOfLine(line.substr(0, line.size() - 1), machine.path()), std::nullopt) << line;
        ASSERT_EQ(scheduler.Delete("Task"), S_OK);
        EXPECT_EQ(crontab(), "");
    }
    setenv(kMachineFolderVariable, machine.path().c_str(), 1);
}

struct MergeCase
{
    const char* what;
    const char* installed;
    const char* kept; // the installed table without the machine folder's lines
};

TEST_F(TaskSchedulerTest, OnlyTheMachineFoldersLinesAreReplaced)
{
    const std::string folder = "'" + machine.path() + "'";
    // No task has the id 00ff: the line is dropped because of its marker and folder, which is how
    // lines of deleted tasks disappear.
    const std::string ours = "1 2 * * * x # VELKAR task 00ff machine " + folder;
    const MergeCase cases[] = {
        {"an empty table", "", ""},
        {"other lines only", kOtherLines, kOtherLines},
        {"a last line without its line break", "0 3 * * * /bin/true", "0 3 * * * /bin/true"},
        {"carriage returns and blanks kept", "0 3 * * * /bin/true \r\n \t\n", "0 3 * * * /bin/true \r\n \t\n"},
    };
    ScheduledTask task = newTask("Task");
    task.Flags = 0;
    const std::string line = lineOf(task, "45 18 * * *");
    for (const MergeCase& c : cases) {
        const std::string installed = c.installed;
        // Without tasks and without own lines the table must come back byte for byte, with
        // carriage returns, blanks and a missing last line break intact.
        EXPECT_EQ(mergeCrontab(installed, machine.path(), {}), installed) << c.what;
        // The machine folder's lines, wherever they stand, are dropped; the task's go at the end.
        const std::string withOurs =
            ours + "\n" + installed + (installed.empty() || installed.back() == '\n' ? "" : "\n") + ours + "\n";
        // A kept table without a final line break needs one before the task's line, or the two
        // would run together: "0 3 * * * /bin/true" gets it, the empty table does not.
        const std::string separator = std::string(c.kept).empty() || std::string(c.kept).back() == '\n' ? "" : "\n";
        EXPECT_EQ(mergeCrontab(withOurs, machine.path(), {task}), c.kept + separator + line) << c.what;
        EXPECT_EQ(mergeCrontab(installed, machine.path(), {task}), c.kept + separator + line) << c.what;
    }
    EXPECT_EQ(mergeCrontab(kOtherLines + ours, machine.path(), {}), kOtherLines) << "a last line of ours";
    // A folder whose name only begins like this one's is another folder.
    EXPECT_EQ(mergeCrontab(ours + "x\n", machine.path(), {}), ours + "x\n");
    // The reverse case: the folder asked for is longer than the one in the line, so the line is
    // again another folder's.
    EXPECT_EQ(mergeCrontab(ours + "\n", machine.path() + "x", {}), ours + "\n");
}

TEST_F(TaskSchedulerTest, ANewTaskRunsUnderTheAccountThatMadeIt)
{
    ScheduledTask task = newTask("Nightly");
    // A value from the caller that must not be kept; Save replaces it with the current account
    // before the task is stored.
    task.Account = "../../etc/cron.d/root";
    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("Nightly", &read), S_OK);
    EXPECT_EQ(read.Account, currentAccount());
    EXPECT_EQ(installed(read).size(), 1u);
}

TEST_F(TaskSchedulerTest, ATaskOfAnotherAccountIsLeftToThatAccount)
{
    ScheduledTask task = newTask("Theirs");
    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    const std::string before = crontab();
    {
        // Written straight into the database, because Save would not store a foreign account. The
        // block closes this connection before the scheduler opens its own.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(machine.file("crontab/tasks.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE task SET account = 'someone else'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("Theirs", &read), S_OK);
    // The account read back is that of the index, so the refusal comes from the stored row and not
    // from a field the caller could have changed.
    EXPECT_EQ(scheduler.Save(read), kTaskOtherAccount);
    EXPECT_EQ(scheduler.Delete("Theirs"), kTaskOtherAccount);
    std::vector<TaskTrigger> triggers;
    EXPECT_EQ(scheduler.Installed(read, &triggers), kTaskOtherAccount);
    EXPECT_EQ(crontab(), before);
    EXPECT_EQ(names(), std::vector<std::string>{"Theirs"});
}

struct TriggerCase
{
    const char* what;
    TaskTrigger trigger;
    const char* fields; // nullptr: refused
    const char* text;
};

TaskTrigger weekly(WORD days)
{
    TaskTrigger t = daily(2, 30);
    t.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
    // The days are a bit mask, so several are combined with "or".
    t.DaysOfTheWeek = days;
    return t;
}

TaskTrigger monthly(int16_t day)
{
    TaskTrigger t = daily(6, 0);
    t.TriggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
    t.DayOfMonth = day;
    return t;
}

// Changes the type alone, to build triggers of kinds the scheduler does not take.
TaskTrigger ofType(int16_t type)
{
    TaskTrigger t = daily(6, 0);
    t.TriggerType = type;
    return t;
}

TEST_F(TaskSchedulerTest, TriggersBecomeCronTimeFieldsAndSentences)
{
    // Cron counts the days from Sunday as 0, so Monday and Friday become "1,5", and Sunday and
    // Saturday "0,6". The refused cases lie just outside the limits: no day at all, a bit above
    // the seven days, and days 0 and 32 of a month.
    const TriggerCase cases[] = {
        {"daily", daily(18, 45), "45 18 * * *", "At 18:45 every day, starting 14-Dec-2026"},
        {"weekly", weekly(TASK_MONDAY | TASK_FRIDAY), "30 2 * * 1,5",
         "At 02:30 every Mon, Fri of every week, starting 14-Dec-2026"},
        {"weekly on Sunday and Saturday", weekly(TASK_SUNDAY | TASK_SATURDAY), "30 2 * * 0,6",
         "At 02:30 every Sun, Sat of every week, starting 14-Dec-2026"},
        {"monthly", monthly(14), "0 6 14 * *", "At 06:00 on day 14 of every month, starting 14-Dec-2026"},
        {"weekly without days", weekly(0), nullptr, "Invalid schedule"},
        {"weekly beyond Saturday", weekly(0x80), nullptr, "Invalid schedule"},
        {"monthly on day 0", monthly(0), nullptr, "Invalid schedule"},
        {"monthly on day 32", monthly(32), nullptr, "Invalid schedule"},
        {"once", ofType(0), nullptr, "Invalid schedule"},
        {"idle", ofType(6), nullptr, "Invalid schedule"},
    };
    for (const TriggerCase& c : cases) {
        EXPECT_EQ(triggerText(c.trigger), c.text) << c.what;
        ScheduledTask task = newTask("Task");
        task.Flags = 0;
        task.Triggers = {c.trigger};
        if (c.fields == nullptr) {
            EXPECT_EQ(scheduler.Save(task), kTaskInvalid) << c.what;
            // A refused save leaves nothing behind, so the next round can use the name again.
            continue;
        }
        ASSERT_EQ(scheduler.Save(task), S_OK) << c.what;
        // rfind with position 0 can match at the start alone, so this tests that the line begins
        // with the time fields.
        EXPECT_EQ(crontab().rfind(std::string(c.fields) + " umask 077; ", 0), 0u) << c.what << crontab();
        ScheduledTask read;
        ASSERT_EQ(scheduler.Activate("Task", &read), S_OK);
        EXPECT_EQ(read.Triggers, task.Triggers) << c.what;
        // Read back from cron, the line fires at the same times, from the moment it is installed.
        const std::vector<TaskTrigger> fromCron = installed(read);
        ASSERT_EQ(fromCron.size(), 1u) << c.what;
        EXPECT_EQ(fromCron[0].TriggerType, c.trigger.TriggerType) << c.what;
        EXPECT_EQ(fromCron[0].DaysOfTheWeek, c.trigger.DaysOfTheWeek) << c.what;
        // Compared for monthly triggers alone: the day field of the other lines is "*" and says
        // nothing about a day of the month.
        if (c.trigger.TriggerType == TASK_TIME_TRIGGER_MONTHLYDATE) {
            EXPECT_EQ(fromCron[0].DayOfMonth, c.trigger.DayOfMonth) << c.what;
        }
        // Hour and minute are compared instead of the whole time, because the crontab line holds
        // no date.
        EXPECT_EQ(hourOf(fromCron[0].StartTime), hourOf(c.trigger.StartTime)) << c.what;
        EXPECT_EQ(minuteOf(fromCron[0].StartTime), minuteOf(c.trigger.StartTime)) << c.what;
        ASSERT_EQ(scheduler.Delete("Task"), S_OK);
    }
}

struct NextRunCase
{
    const char* what;
    TaskTrigger trigger;
    std::time_t now;
    std::optional<std::time_t> next;
};

// The cases cover both sides of the start time, which itself still counts: at 18:45 the answer is
// now, at 18:46 the next day. Months without the day are skipped: day 31 asked on 1 February 2027
// gives 31 March, and day 29 asked on 30 January 2027 gives 29 March.
TEST_F(TaskSchedulerTest, NextRunTimeFollowsTheTriggerFromItsFirstDay)
{
    TaskTrigger later = daily(18, 45);
    // The first day moves while the start time keeps its December date, so the expected 10 January
    // 2027 at 18:45 shows that the start time supplies the clock time alone.
    later.BeginDay = localTime(2027, 1, 10, 0, 0);
    // 14 Dec 2026 is a Monday.
    const NextRunCase cases[] = {
        {"daily, before the time", daily(18, 45), localTime(2026, 12, 20, 9, 0), localTime(2026, 12, 20, 18, 45)},
        {"daily, at the time", daily(18, 45), localTime(2026, 12, 20, 18, 45), localTime(2026, 12, 20, 18, 45)},
        {"daily, after the time", daily(18, 45), localTime(2026, 12, 20, 18, 46), localTime(2026, 12, 21, 18, 45)},
        {"daily, across the year", daily(18, 45), localTime(2026, 12, 31, 20, 0), localTime(2027, 1, 1, 18, 45)},
        {"first day ahead", later, localTime(2026, 12, 20, 9, 0), localTime(2027, 1, 10, 18, 45)},
        {"weekly", weekly(TASK_FRIDAY), localTime(2026, 12, 14, 9, 0), localTime(2026, 12, 18, 2, 30)},
        {"monthly on 31", monthly(31), localTime(2027, 2, 1, 0, 0), localTime(2027, 3, 31, 6, 0)},
        {"monthly on 29 in a common year", monthly(29), localTime(2027, 1, 30, 0, 0), localTime(2027, 3, 29, 6, 0)},
        {"invalid", weekly(0), localTime(2026, 12, 14, 9, 0), std::nullopt},
    };
    for (const NextRunCase& c : cases) {
        ScheduledTask task;
        task.Triggers = {c.trigger};
        EXPECT_EQ(nextRunTime(task, c.now), c.next) << c.what;
    }

    ScheduledTask task;
    // The later trigger stands first in the list, and 06:00 has already passed at 09:00, so the
    // answer has to be found by comparing dates and not by hour or position.
    task.Triggers = {daily(18, 45), daily(6, 0)};
    EXPECT_EQ(nextRunTime(task, localTime(2026, 12, 20, 9, 0)), localTime(2026, 12, 20, 18, 45)) << "the earliest";
    task.Flags = TASK_FLAG_DISABLED;
    EXPECT_EQ(nextRunTime(task, localTime(2026, 12, 20, 9, 0)), std::nullopt) << "a disabled task never runs";
    EXPECT_EQ(nextRunTime(ScheduledTask{}, localTime(2026, 12, 20, 9, 0)), std::nullopt) << "no triggers";
}

TEST_F(TaskSchedulerTest, ACrontabThatCannotBeReadOrInstalledLeavesTheIndexAsItWas)
{
    ScheduledTask kept = newTask("Kept");
    kept.Flags = 0;
    ASSERT_EQ(scheduler.Save(kept), S_OK);
    const std::string before = crontab();
    // The first round lets reads succeed and installs fail, the second the reverse, so both
    // crontab steps fail once after the rows have been changed.
    for (const bool readsFail : {false, true}) {
        cron.failReads = readsFail;
        cron.failInstalls = !readsFail;
        ScheduledTask lost = newTask("Lost");
        // It must be enabled: a disabled task would leave the table unchanged, no install would be
        // tried, and the round with failing installs would save it.
        lost.Flags = 0;
        EXPECT_EQ(scheduler.Save(lost), kCrontabFailed);
        EXPECT_EQ(scheduler.Delete("Kept"), kCrontabFailed);
        EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
        ScheduledTask read;
        EXPECT_EQ(scheduler.Activate("Kept", &read), S_OK);
        // The whole task is compared, so triggers lost in the undone deletion would be noticed
        // too.
        EXPECT_EQ(read, kept);
        EXPECT_EQ(crontab(), before);
    }
}

TEST_F(TaskSchedulerTest, AScheduledRunRecordsItsStartAsTheLastRunTime)
{
    ScheduledTask task = newTask("Nightly");
    ASSERT_EQ(scheduler.Save(task), S_OK);
    const std::time_t started = localTime(2026, 12, 15, 18, 45);

    // Clears a value the test process may have inherited, so that the first call really has no
    // task.
    unsetenv(kTaskVariable);
    EXPECT_EQ(recordScheduledRunStart(started), S_FALSE) << "a run nobody scheduled";
    // An id of the right form that no stored task has.
    setenv(kTaskVariable, "0123456789abcdef0123456789abcdef", 1);
    EXPECT_EQ(recordScheduledRunStart(started), kTaskNotFound);
    setenv(kTaskVariable, task.Id.c_str(), 1);
    EXPECT_EQ(recordScheduledRunStart(started), S_OK);
    unsetenv(kTaskVariable);

    ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("Nightly", &read), S_OK);
    EXPECT_EQ(read.LastRunTime, started);
    // Changing the task keeps its last run; deleting it forgets it.
    read.Comment = "changed";
    // Save is given a task without a last run time, yet the time must still be there afterwards:
    // it comes from the run table, not from the caller.
    read.LastRunTime.reset();
    ASSERT_EQ(scheduler.Save(read), S_OK);
    ASSERT_EQ(scheduler.Activate("Nightly", &read), S_OK);
    EXPECT_EQ(read.LastRunTime, started);
    ASSERT_EQ(scheduler.Delete("Nightly"), S_OK);
    setenv(kTaskVariable, task.Id.c_str(), 1);
    // Deleting removed the task row, so a late start under the old id finds nothing to record.
    EXPECT_EQ(recordScheduledRunStart(started), kTaskNotFound);
    unsetenv(kTaskVariable);
}

TEST(TaskSchedulerRunTest, ARunOnAMachineWithoutTasksMakesNoIndex)
{
    TempMachineFolder machine;
    setenv(kTaskVariable, "0123456789abcdef0123456789abcdef", 1);
    EXPECT_EQ(recordScheduledRunStart(std::time(nullptr)), kTaskNotFound);
    unsetenv(kTaskVariable);
    // Opening the index for writing would have made this folder; its absence shows that the run
    // stopped at the reading probe.
    EXPECT_FALSE(fs::exists(machine.file("crontab")));
}

// The file is not a database at all, so reading and writing must both fail, and the last
// comparison shows that its content was not replaced.
TEST_F(TaskSchedulerTest, AnotherFileAtTheIndexIsLeftAlone)
{
    fs::create_directory(machine.file("crontab"));
    {
        std::ofstream(machine.file("crontab/tasks.db")) << "not a task index";
    }
    EXPECT_EQ(scheduler.Refresh(), kTaskStoreFailed);
    EXPECT_EQ(scheduler.Enum(), std::vector<std::string>{});
    ScheduledTask task;
    EXPECT_EQ(scheduler.NewWorkItem("Nightly", &task), kTaskStoreFailed);
    // The task is put together by hand because NewWorkItem gave none. It has to pass Save's checks
    // of name, id, path and trigger for the call to get as far as the index.
    task.Id = "0123456789abcdef";
    task.Name = "Nightly";
    task.ApplicationName = kProgram;
    task.Triggers.push_back(daily(18, 45));
    EXPECT_EQ(scheduler.Save(task), kTaskStoreFailed);
    EXPECT_EQ(readFile(machine.file("crontab/tasks.db")), "not a task index");
}

// The crontab a test may change through the real crontab program: run as root, that of
// the account "nobody" rather than root's own; otherwise this account's. What it held
// before is installed again at the end; an account that had none has none again.
class BorrowedCrontab
{
public:
    BorrowedCrontab()
    {
        if (geteuid() == 0) {
            m_command.insert(m_command.end(), {"-u", "nobody"});
            // Read as empty text, a crontab that is empty and one that does not exist look the
            // same; the spool file tells them apart.
            m_spoolFile = "/var/spool/cron/crontabs/nobody";
        }
        m_table = std::make_unique<CrontabProgram>(m_command);
        m_before = m_table->read();
        std::error_code ignored;
        // A table with text surely existed. An empty one counts as existing when its spool file is
        // there; without a known spool file it is treated as none and removed at the end. The
        // error_code form of exists does not throw.
        m_had = m_before && (!m_before->empty() || (!m_spoolFile.empty() && fs::exists(m_spoolFile, ignored)));
    }

    ~BorrowedCrontab()
    {
        // Done first, because m_table is destroyed with this object and the scheduler must not
        // keep a pointer to it.
        if (m_lent)
            setCrontabTable(nullptr);
        // A table that could not be read cannot be restored either, so it is left untouched.
        if (!m_before)
            return;
        if (m_had) {
            EXPECT_TRUE(m_table->install(*m_before));
            EXPECT_EQ(m_table->read(), m_before);
            return;
        }
        // Starts from the same command, so that "-u nobody" is kept and root's own table is not
        // the one removed.
        std::vector<std::string> remove = m_command;
        remove.emplace_back("-r");
        SpawnOptions quiet;
        quiet.stdoutFile = "/dev/null";
        const DWORD pid = spawnProcess(remove, quiet);
        EXPECT_EQ(waitForProcess(pid, 20000), WAIT_OBJECT_0);
        EXPECT_EQ(m_table->read(), std::string());
    }

    // A copy would restore the account's table a second time, at whatever moment it is destroyed.
    BorrowedCrontab(const BorrowedCrontab&) = delete;
    BorrowedCrontab& operator=(const BorrowedCrontab&) = delete;

    CrontabTable& table() { return *m_table; }
    // Makes the task scheduler use it while the object lives.
    void lendToTheScheduler()
    {
        // The scheduler gets a plain pointer while this object stays the owner; m_lent makes the
        // destructor take it back.
        setCrontabTable(m_table.get());
        m_lent = true;
    }
    // What it held before; nothing when it could not be read.
    const std::optional<std::string>& before() const { return m_before; }

private:
    std::vector<std::string> m_command{CrontabProgram::kCrontab};
    std::string m_spoolFile;
    std::unique_ptr<CrontabProgram> m_table;
    std::optional<std::string> m_before;
    // Whether the account had a crontab, possibly an empty one: it decides between installing the
    // old text and removing the table.
    bool m_had = false;
    bool m_lent = false;
};

TEST(RealCrontabTest, ATaskIsInstalledReadBackAndRemovedThroughTheCrontabProgram)
{
    if (access(CrontabProgram::kCrontab, X_OK) != 0)
        GTEST_SKIP() << CrontabProgram::kCrontab << " is missing: scripts/install-deps installs cron";
    // Declared before the scheduler and the folder, so it is destroyed last and restores the table
    // even when a failed assertion leaves the test early.
    BorrowedCrontab borrowed;
    ASSERT_TRUE(borrowed.before()) << "the crontab cannot be read";
    // The three blanks in the added line would show a rewriting of lines that are not the
    // scheduler's.
    const std::string own = *borrowed.before() + "# the account's own line, kept   as it is\n";
    ASSERT_TRUE(borrowed.table().install(own));
    ASSERT_EQ(borrowed.table().read(), own);

    TempMachineFolder scratch;
    // The blanks and the single quote have to survive quoting, the real crontab program and the
    // reading back.
    const std::string folder = scratch.file("a machine's folder");
    fs::create_directory(folder);
    setenv(kMachineFolderVariable, folder.c_str(), 1);
    borrowed.lendToTheScheduler();
    TaskScheduler scheduler;
    ScheduledTask task;
    ASSERT_EQ(scheduler.NewWorkItem("Nightly", &task), S_OK);
    task.ApplicationName = kProgram;
    task.Parameters = "/Silent";
    task.Flags = TASK_FLAG_DISABLED;
    // Twelve hours from now, so that a running cron daemon does not start it during the test.
    task.Triggers.push_back(daily(hourOf(std::time(nullptr) + 12 * 3600), 30));

    ASSERT_EQ(scheduler.Save(task), S_OK);
    std::vector<TaskTrigger> triggers;
    EXPECT_EQ(scheduler.Installed(task, &triggers), S_OK);
    EXPECT_EQ(triggers, std::vector<TaskTrigger>{}) << "a disabled task has no line";

    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    const std::optional<std::string> installed = borrowed.table().read();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->substr(0, own.size()), own);
    // Stripping this folder's lines must give the account's text exactly, so the save added its
    // own line and nothing else.
    EXPECT_EQ(mergeCrontab(*installed, folder, {}), own) << *installed;
    EXPECT_EQ(scheduler.Installed(task, &triggers), S_OK);
    ASSERT_EQ(triggers.size(), 1u) << *installed;
    EXPECT_EQ(hourOf(triggers[0].StartTime), hourOf(task.Triggers[0].StartTime));
    EXPECT_EQ(minuteOf(triggers[0].StartTime), 30);

    ASSERT_EQ(scheduler.Delete("Nightly"), S_OK);
    // After the deletion the real table is back to the text installed at the start, without
    // leftover blank lines.
    EXPECT_EQ(borrowed.table().read(), own);
}

} // namespace
} // namespace platform
