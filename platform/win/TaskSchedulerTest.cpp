/*
 * Exercises the task scheduler through its public calls, against a temporary machine folder. A
 * typical test builds a task with newTask, stores it with Save, and then compares the outcomes:
 * the refreshed list of names, the task read back by Activate, and the raw text of the account's
 * crontab. Tables of cases drive the checks of names, programs, triggers and next run times; a
 * null crontab text in a row means that Save must refuse it. The last tests put something foreign
 * where the crontab or the index belongs and check that failures leave the stored state alone.
 */
#include "platform/win/TaskScheduler.h"

#include "platform/win/Crontab.h"
#include "platform/win/Process.h"
#include "platform/win/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The tests store and quote this path but do not start the program, so it need not exist.
constexpr const char* kProgram = "/opt/velkar/bin/VELKARExport";

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when the file is missing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mask keeps the permission bits and drops the file type. A missing file gives 0, which fails
// a comparison with 0600 or 0700.
unsigned modeOf(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::time_t localTime(int year, int month, int day, int hour, int minute)
{
    // std::tm counts years from 1900 and months from 0, so December 2026 is stored as year 126 and
    // month 11.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime work out whether daylight saving time applies on that date, so the hour stays
    // the wall-clock hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The trigger keeps its first day and its time of day in two fields. A test can therefore move
// BeginDay alone and keep the hour and minute, as the next run test does.
TaskTrigger daily(int hour, int minute)
{
    TaskTrigger trigger;
    trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
    trigger.BeginDay = localTime(2026, 12, 14, 0, 0);
    trigger.StartTime = localTime(2026, 12, 14, hour, minute);
    return trigger;
}

// GoogleTest builds a new fixture for each test, so no test sees the tasks of another.
class TaskSchedulerTest : public ::testing::Test
{
protected:
    // A new task as the scheduler dialog makes it: disabled, daily at 18:45, "/Silent".
    ScheduledTask newTask(const std::string& name)
    {
        // Nothing is stored here; the caller passes the result to Save. The check is an EXPECT
        // because a fatal ASSERT cannot be used in a function that returns a value.
        ScheduledTask task;
        EXPECT_EQ(scheduler.NewWorkItem(name, &task), S_OK) << name;
        task.ApplicationName = kProgram;
        task.Parameters = "/Silent";
        task.Creator = "VELKAR Backup";
        task.Flags = TASK_FLAG_DISABLED;
        task.Triggers.push_back(daily(18, 45));
        return task;
    }

    std::vector<std::string> names()
    {
        // Enum only returns the list of the last Refresh, so without this call a test would see
        // the names from before its latest Save or Delete.
        EXPECT_EQ(scheduler.Refresh(), S_OK);
        return scheduler.Enum();
    }

    std::string crontab() const { return readFile(crontabPath(currentAccount())); }

    TempMachineFolder machine;
    TaskScheduler scheduler;
};

TEST_F(TaskSchedulerTest, ANewMachineHasNoTasks)
{
    // An index that does not exist yet counts as an empty list, not as a store failure; names
    // itself expects S_OK.
    EXPECT_EQ(names(), std::vector<std::string>{});
    ScheduledTask task;
    EXPECT_EQ(scheduler.Activate("Nightly", &task), kTaskNotFound);
    EXPECT_EQ(scheduler.Delete("Nightly"), kTaskNotFound);
}

TEST_F(TaskSchedulerTest, ASavedTaskIsListedReadBackAndWrittenAsACommentedOutCronLine)
{
    ScheduledTask task = newTask("Nightly");
    EXPECT_EQ(names(), std::vector<std::string>{}) << "nothing is stored before Save";
    ASSERT_EQ(scheduler.Save(task), S_OK);

    EXPECT_EQ(names(), std::vector<std::string>{"Nightly"});
    ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("NIGHTLY", &read), S_OK);
    // This compares all fields, Account included. The account is not set by newTask, so
    // NewWorkItem must already have filled it in.
    EXPECT_EQ(read, task);
    EXPECT_EQ(read.Account, currentAccount());
    EXPECT_FALSE(read.enabled());

    const std::string text = crontab();
    EXPECT_NE(text.find("VELKAR_MACHINE=\"" + machine.path() + "\"\n"), std::string::npos) << text;
    // Cron puts the minute before the hour, so 18:45 becomes "45 18". The "#" directly before it
    // is what keeps the disabled task from running. The program is quoted even when it is plain,
    // while the plain word /Silent is not.
    EXPECT_NE(text.find("# task " + task.Id + "\n#45 18 * * * '" + std::string(kProgram) + "' /Silent\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Nightly"), std::string::npos) << "the name is data of the index only";
    EXPECT_EQ(modeOf(crontabPath(currentAccount())), 0600u);
    EXPECT_EQ(modeOf(machine.file("crontab/tasks.db")), 0600u);
    EXPECT_EQ(modeOf(machine.file("crontab")), 0700u);
}

TEST_F(TaskSchedulerTest, EnablingUncommentsTheLineAndDeletingRemovesIt)
{
    ScheduledTask task = newTask("Nightly");
    ASSERT_EQ(scheduler.Save(task), S_OK);
    ScheduledTask other = newTask("Weekly");
    ASSERT_EQ(scheduler.Save(other), S_OK);

    // The id is unchanged, so this Save replaces the stored task; the list below still holds two
    // names, not three.
    task.Flags = 0;
    ASSERT_EQ(scheduler.Save(task), S_OK);
    // The line break right before "45" matters: a line still commented out as "#45" would not
    // match.
    EXPECT_NE(crontab().find("# task " + task.Id + "\n45 18 * * * '"), std::string::npos) << crontab();
    EXPECT_EQ(names(), (std::vector<std::string>{"Nightly", "Weekly"}));

    ASSERT_EQ(scheduler.Delete("nightly"), S_OK);
    EXPECT_EQ(names(), std::vector<std::string>{"Weekly"});
    // Both tasks share one crontab, so deleting one has to take out its own lines and leave the
    // other's in place.
    EXPECT_EQ(crontab().find(task.Id), std::string::npos) << crontab();
    EXPECT_NE(crontab().find("# task " + other.Id), std::string::npos);
    EXPECT_EQ(scheduler.Delete("Nightly"), kTaskNotFound);
}

TEST_F(TaskSchedulerTest, NamesAreComparedWithoutCase)
{
    ASSERT_EQ(scheduler.Save(newTask("VELKAR Backup")), S_OK);
    ScheduledTask task;
    EXPECT_EQ(scheduler.NewWorkItem("velkar BACKUP", &task), kTaskExists);

    // A second task renamed onto the first one's name is refused too.
    ScheduledTask second = newTask("Second");
    ASSERT_EQ(scheduler.Save(second), S_OK);
    // The id stays that of "Second", so the clash is with a different task. Saving a task under
    // its own unchanged name is allowed, as the enabling test shows.
    second.Name = "Velkar Backup";
    EXPECT_EQ(scheduler.Save(second), kTaskExists);
    EXPECT_EQ(names(), (std::vector<std::string>{"Second", "VELKAR Backup"}));
}

struct NameCase
{
    const char* name;
    bool valid;
};

// The valid row full of shell characters is deliberate: a name stays in the index and is not part
// of a command, so such characters need no ban.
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
            // The new item is not saved, so the list at the end still holds just "Kept".
            EXPECT_EQ(scheduler.NewWorkItem(c.name, &task), S_OK) << c.name;
            continue;
        }
        EXPECT_EQ(scheduler.NewWorkItem(c.name, &task), kTaskNameInvalid) << c.name;
        // A refused NewWorkItem must leave the caller's task untouched, so the id is still empty.
        EXPECT_TRUE(task.Id.empty());
        // A copy of a stored task has a valid id, program and trigger, which leaves the name as
        // the only ground for refusal. Save has to check it too, since a caller can change the
        // name after NewWorkItem.
        ScheduledTask renamed = kept;
        renamed.Name = c.name;
        EXPECT_EQ(scheduler.Save(renamed), kTaskNameInvalid) << c.name;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(crontab(), crontabBefore);
    // The longest allowed name has 200 characters, so these two lines test both sides of the
    // limit.
    EXPECT_TRUE(isValidTaskName(std::string(200, 'x')));
    EXPECT_FALSE(isValidTaskName(std::string(201, 'x')));
}

// The words of a crontab command as the shell hands them to the program: cron's own
// "%" rule first (an escaped "%" is a "%", an unescaped one ends the command), then
// /bin/sh splits and unquotes the rest.
std::vector<std::string> argumentsAfterCronAndShell(const std::string& command)
{
    std::string cron;
    bool escaped = false;
    for (const char c : command) {
        if (escaped) {
            // A backslash is dropped only before "%". So 100\% becomes 100%, while the \' inside a
            // quoted path keeps its backslash for the shell to handle.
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
    TempMachineFolder scratch;
    SpawnOptions options;
    options.stdoutFile = scratch.file("out");
    // printf repeats its format for each argument, so every word the shell produces lands on its
    // own line in brackets. The command's words are only printed; the program they name is not
    // started.
    const DWORD pid = spawnProcess({"/bin/sh", "-c", "printf '[%s]\\n' " + cron}, options);
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(waitForProcess(pid, 10000), WAIT_OBJECT_0);
    std::vector<std::string> words;
    std::istringstream out(readFile(scratch.file("out")));
    // Cutting off the first and last character removes the brackets, so [/Silent] gives /Silent.
    // Blanks inside a word survive, which shows whether a path such as "/opt/it's here" stayed in
    // one piece.
    for (std::string line; std::getline(out, line);)
        words.push_back(line.substr(1, line.size() - 2));
    return words;
}

struct ProgramCase
{
    const char* program;
    const char* parameters;
    const char* command; // as the crontab line holds it; nullptr: refused
};

// The row with two blanks shows that arguments are split and joined again with one blank, and that
// the ";" gets its word quoted. A line break is refused because it would start a crontab line of
// its own. In the last row, escaping the "%" of a\%b would give a\\%b, where the second backslash
// belongs to the first and the bare "%" ends the command.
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
        // The name is reused in each round, so a stored task must be deleted at the end of the
        // round or NewWorkItem would answer kTaskExists.
        ScheduledTask task = newTask("Task");
        task.ApplicationName = c.program;
        task.Parameters = c.parameters;
        task.Flags = 0;
        if (c.command == nullptr) {
            EXPECT_EQ(scheduler.Save(task), kTaskInvalid) << c.program << " " << c.parameters;
            EXPECT_EQ(names(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(scheduler.Save(task), S_OK) << c.program;
        // The closing line break makes sure that nothing follows the command on its line.
        const std::string line = "45 18 * * * " + std::string(c.command) + "\n";
        EXPECT_NE(crontab().find(line), std::string::npos) << crontab();

        // The first word must be the program path exactly as given, followed by the parameters
        // split at blanks. Had the quoting failed, the shell would have run the $(echo x) in the
        // path and the words would differ.
        std::vector<std::string> expected{c.program};
        std::istringstream words(c.parameters);
        for (std::string word; words >> word;)
            expected.push_back(word);
        EXPECT_EQ(argumentsAfterCronAndShell(c.command), expected) << c.command;
        ASSERT_EQ(scheduler.Delete("Task"), S_OK);
    }
}

TEST_F(TaskSchedulerTest, ANewTaskRunsUnderTheAccountThatMadeIt)
{
    ScheduledTask task = newTask("Nightly");
    // The account names the crontab file, so a path taken from the caller would send the write
    // outside the folder. Save must put the current account in its place.
    task.Account = "../../etc/cron.d/root";
    ASSERT_EQ(scheduler.Save(task), S_OK);
    ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("Nightly", &read), S_OK);
    EXPECT_EQ(read.Account, currentAccount());
    EXPECT_EQ(fs::directory_entry(machine.file("crontab/" + currentAccount())).is_regular_file(), true);
}

struct TriggerCase
{
    const char* what;
    TaskTrigger trigger;
    const char* fields; // nullptr: refused
    const char* text;
};

// Uses 02:30, a time with a leading zero in the sentence ("02:30") but none in the cron fields
// ("30 2").
TaskTrigger weekly(WORD days)
{
    TaskTrigger t = daily(2, 30);
    t.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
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

// Sets a bare type number, for types that a crontab line cannot express.
TaskTrigger ofType(int16_t type)
{
    TaskTrigger t = daily(6, 0);
    t.TriggerType = type;
    return t;
}

TEST_F(TaskSchedulerTest, TriggersBecomeCronTimeFieldsAndSentences)
{
    // Cron numbers the days from Sunday as 0, so Monday and Friday become "1,5", and Sunday comes
    // first in both the fields and the sentence.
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
            continue;
        }
        ASSERT_EQ(scheduler.Save(task), S_OK) << c.what;
        // The line break before the fields and the quote after them pin down the whole time part:
        // an extra field, or a "#" in front, would not match.
        EXPECT_NE(crontab().find("\n" + std::string(c.fields) + " '"), std::string::npos) << c.what << crontab();
        ScheduledTask read;
        ASSERT_EQ(scheduler.Activate("Task", &read), S_OK);
        // The crontab has no place for the first day, so the full trigger has to come back from
        // the index.
        EXPECT_EQ(read.Triggers, task.Triggers) << c.what;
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

TEST_F(TaskSchedulerTest, NextRunTimeFollowsTheTriggerFromItsFirstDay)
{
    // StartTime still carries 14 December 2026; the expected result, 10 January 2027 at 18:45,
    // takes the day from BeginDay and only the time of day from StartTime.
    TaskTrigger later = daily(18, 45);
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
        // nextRunTime works on the task it is handed, so nothing is saved; the default flags of 0
        // make the task enabled.
        ScheduledTask task;
        task.Triggers = {c.trigger};
        EXPECT_EQ(nextRunTime(task, c.now), c.next) << c.what;
    }

    ScheduledTask task;
    // At 09:00 the 06:00 trigger is next due on the following day, so the 18:45 one wins although
    // its time of day is later.
    task.Triggers = {daily(18, 45), daily(6, 0)};
    EXPECT_EQ(nextRunTime(task, localTime(2026, 12, 20, 9, 0)), localTime(2026, 12, 20, 18, 45)) << "the earliest";
    task.Flags = TASK_FLAG_DISABLED;
    EXPECT_EQ(nextRunTime(task, localTime(2026, 12, 20, 9, 0)), std::nullopt) << "a disabled task never runs";
    EXPECT_EQ(nextRunTime(ScheduledTask{}, localTime(2026, 12, 20, 9, 0)), std::nullopt) << "no triggers";
}

TEST_F(TaskSchedulerTest, ACrontabThatCannotBeWrittenLeavesTheIndexAsItWas)
{
    ScheduledTask kept = newTask("Kept");
    ASSERT_EQ(scheduler.Save(kept), S_OK);
    // Something else now stands where the crontab goes.
    fs::remove(crontabPath(currentAccount()));
    // A directory cannot be overwritten by a file, whatever rights the account has, so this
    // failure also happens when the tests run as root.
    fs::create_directory(crontabPath(currentAccount()));

    EXPECT_EQ(scheduler.Save(newTask("Lost")), kTaskStoreFailed);
    // Delete has to keep the task as well: removing it from the index while its crontab lines
    // could not be rewritten would let the two disagree.
    EXPECT_EQ(scheduler.Delete("Kept"), kTaskStoreFailed);
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
    ScheduledTask read;
    EXPECT_EQ(scheduler.Activate("Kept", &read), S_OK);
    EXPECT_EQ(read, kept);
    // An aborted write must clean up after itself; a leftover would show as a file named after the
    // account with a dot and a suffix.
    for (const auto& entry : fs::directory_iterator(machine.file("crontab")))
        EXPECT_EQ(entry.path().filename().string().find(currentAccount() + "."), std::string::npos)
            << "no temporary file is left: " << entry.path();
}

TEST_F(TaskSchedulerTest, AnotherFileAtTheIndexIsLeftAlone)
{
    // No Save has run yet, so the test has to make the folder itself.
    fs::create_directory(machine.file("crontab"));
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before Refresh reads it.
        std::ofstream(machine.file("crontab/tasks.db")) << "not a task index";
    }
    EXPECT_EQ(scheduler.Refresh(), kTaskStoreFailed);
    EXPECT_EQ(scheduler.Enum(), std::vector<std::string>{});
    ScheduledTask task;
    EXPECT_EQ(scheduler.NewWorkItem("Nightly", &task), kTaskStoreFailed);
    // NewWorkItem failed and gave no id, so the task is filled in by hand. It has to be valid in
    // every other way, or Save could answer kTaskInvalid and not show how it treats the index.
    task.Id = "0123456789abcdef";
    task.Name = "Nightly";
    task.ApplicationName = kProgram;
    task.Triggers.push_back(daily(18, 45));
    EXPECT_EQ(scheduler.Save(task), kTaskStoreFailed);
    // The foreign file must keep its exact content, neither emptied nor replaced by a new index.
    EXPECT_EQ(readFile(machine.file("crontab/tasks.db")), "not a task index");
}

} // namespace
} // namespace platform
