/*
 * Keeps the scheduled tasks in an SQLite index and carries the current account's tasks over into
 * its crontab. Refresh, NewWorkItem and Activate load the whole index into memory and look names
 * up there. Save and Delete open it for writing, take the write lock, change the rows and then let
 * commitWithCrontab rebuild the crontab from the uncommitted rows; the commit comes last, so a
 * crontab failure undoes the rows too. A scheduled run enters separately through
 * recordScheduledRunStart, which finds its task by the environment variable and updates its last
 * run time.
 */
#include "platform/process/TaskScheduler.h"

#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/files/MachineFolder.h"
#include "platform/files/OwnerFile.h"
#include "platform/fs/Env.h"
#include "platform/process/Crontab.h"
#include "platform/process/CrontabTable.h"
#include "platform/registry/NetApi.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr const char* kFolderName = "crontab";
constexpr const char* kIndexName = "tasks.db";
// "VKTS": tells the task index apart from any other SQLite file.
constexpr int kApplicationId = 0x564B5453;
// Counted in UTF-8 characters, not bytes: 200 two-byte letters take 400 bytes and still fit.
constexpr size_t kMaxNameLength = 200;
constexpr std::string_view kForbiddenInNames = "\\/:*?\"<>|%";

// No foreign key ties the trigger and run rows to their task, so a removal has to delete by
// task_id table by table. NOCASE on the name makes SQLite itself refuse two names that differ only
// in ASCII case, the same folding equalsNoCase uses. The application_id is kApplicationId in
// decimal: the two must change together, or checkSchema refuses the index it has just made.
constexpr const char* kSchema = R"sql(
CREATE TABLE task(
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    application TEXT NOT NULL,
    parameters TEXT NOT NULL,
    creator TEXT NOT NULL,
    comment TEXT NOT NULL,
    account TEXT NOT NULL,
    flags INTEGER NOT NULL);
CREATE TABLE task_trigger(
    task_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    type INTEGER NOT NULL,
    begin_day INTEGER NOT NULL,
    start_time INTEGER NOT NULL,
    days_of_week INTEGER NOT NULL,
    day_of_month INTEGER NOT NULL,
    PRIMARY KEY(task_id, position));
CREATE TABLE task_run(
    task_id TEXT PRIMARY KEY,
    last_run INTEGER NOT NULL);
PRAGMA application_id = 1447777363;
PRAGMA user_version = 2;
)sql";
// An index of the first layout has no last run times yet.
constexpr const char* kRunTable = "CREATE TABLE IF NOT EXISTS task_run(task_id TEXT PRIMARY KEY, "
                                  "last_run INTEGER NOT NULL)";

std::string folderPath()
{
    return machinePath(kFolderName);
}

// Folds A to Z alone, whatever the locale, as SQLite's NOCASE does: "VELKAR" matches "velkar",
// while "Ä" and "ä" stay different.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// 32 hexadecimal digits, four random bits apiece. The id needs no quoting in a shell command or a
// file name because it consists of these digits.
std::string newId()
{
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i)
        id += kHex[random() & 0xF];
    return id;
}

// The task index; closes itself, and rolls back a transaction it did not commit.
class Index
{
public:
    // Missing is kept apart from Failed so that a reader can take an index not made yet for an
    // empty list instead of an error.
    enum class Open { Ready, Missing, Failed };

    // Opens the index; for writing creates the folder (mode 0700) and the index (mode
    // 0600) when missing. Missing only when reading an index that does not exist yet.
    Open open(bool forWrite)
    {
        const std::string path = folderPath() + "/" + kIndexName;
        struct stat st = {};
        if (stat(path.c_str(), &st) != 0) {
            // ENOENT also covers a missing folder. Another error, such as EACCES on the folder,
            // says nothing about whether there are tasks and must not pass for an empty list.
            if (!forWrite)
                return errno == ENOENT ? Open::Missing : Open::Failed;
            // The folder may exist without the index, or another process may have just made it, so
            // EEXIST is no failure. The second stat fills st for the new file, which the file type
            // test below reads.
            if ((platform::fs::env().makeFolder(folderPath(), S_IRWXU) != 0 && errno != EEXIST) ||
                createOwnerOnlyFile(path) != 0 || stat(path.c_str(), &st) != 0)
                return Open::Failed;
        }
        if (!S_ISREG(st.st_mode))
            return Open::Failed;
        // A reader cannot change the file, not even to add the run table; that is why load asks
        // whether the table is there.
        if (m_db.open(path, {forWrite ? SqliteOpenMode::ReadWrite : SqliteOpenMode::ReadOnly, SqliteThreading::Default,
                             kSqliteBusyTimeoutMs}) != SQLITE_OK)
            return Open::Failed;
        // The order matters: the run table is added after checkSchema has accepted the file, so a
        // foreign database gets no table of ours.
        if (!checkSchema(forWrite) || (forWrite && m_db.exec(kRunTable) != SQLITE_OK))
            return Open::Failed;
        return Open::Ready;
    }

    // An immediate transaction takes SQLite's write lock at once, so what load reads after it
    // cannot be changed by another process before the commit. A transaction that did not begin is
    // dropped again, which keeps m_transaction empty unless one is open.
    bool begin()
    {
        m_transaction.emplace(m_db.get(), SqliteTransaction::Lock::Immediate);
        if (m_transaction->began() == SQLITE_OK)
            return true;
        m_transaction.reset();
        return false;
    }
    bool commit()
    {
        // After a failed commit the transaction is still held, so the caller has to roll back, as
        // checkSchema and commitWithCrontab do.
        if (!m_transaction || m_transaction->commit() != SQLITE_OK)
            return false;
        m_transaction.reset();
        return true;
    }
    // Destroying the transaction undoes it; without an open one this does nothing.
    void rollback() { m_transaction.reset(); }

    // Every task with its triggers, in order of their names without case.
    bool load(std::vector<ScheduledTask>* tasks)
    {
        tasks->clear();
        // Maps an id to a position in the list rather than to a pointer, because push_back may
        // move the tasks.
        std::map<std::string, size_t> byId;
        SqliteStatement t(m_db, "SELECT id, name, application, parameters, creator, comment, account, flags "
                                "FROM task ORDER BY name COLLATE NOCASE, id");
        // The last step result is kept for the end: a loop stopped by an error looks like one that
        // ran out of rows, and SQLITE_DONE alone means the list is complete.
        int tasksRead = SQLITE_ROW;
        while ((tasksRead = t.step()) == SQLITE_ROW) {
            ScheduledTask task;
            task.Id = t.text(0);
            task.Name = t.text(1);
            task.ApplicationName = t.text(2);
            task.Parameters = t.text(3);
            task.Creator = t.text(4);
            task.Comment = t.text(5);
            task.Account = t.text(6);
            task.Flags = static_cast<DWORD>(t.integer(7));
            // The size before push_back is the position the task is about to get, 0 for the first.
            // The id must be read here, before the task is moved from.
            byId[task.Id] = tasks->size();
            tasks->push_back(std::move(task));
        }
        // Ordering by position gives the triggers back in the order in which store numbered them.
        SqliteStatement g(m_db, "SELECT task_id, type, begin_day, start_time, days_of_week, day_of_month "
                                "FROM task_trigger ORDER BY task_id, position");
        int triggersRead = SQLITE_ROW;
        while ((triggersRead = g.step()) == SQLITE_ROW) {
            const auto owner = byId.find(g.text(0));
            // A trigger row whose task is not in the list is passed over, as is such a run row
            // below.
            if (owner == byId.end())
                continue;
            TaskTrigger trigger;
            trigger.TriggerType = static_cast<int16_t>(g.integer(1));
            trigger.BeginDay = static_cast<std::time_t>(g.integer(2));
            trigger.StartTime = static_cast<std::time_t>(g.integer(3));
            trigger.DaysOfTheWeek = static_cast<WORD>(g.integer(4));
            trigger.DayOfMonth = static_cast<int16_t>(g.integer(5));
            (*tasks)[owner->second].Triggers.push_back(trigger);
        }
        // An index of the first layout opened for reading has no run table; its tasks load with
        // LastRunTime empty.
        if (!hasRunTable())
            return tasksRead == SQLITE_DONE && triggersRead == SQLITE_DONE;
        SqliteStatement r(m_db, "SELECT task_id, last_run FROM task_run");
        int runsRead = SQLITE_ROW;
        while ((runsRead = r.step()) == SQLITE_ROW) {
            const auto owner = byId.find(r.text(0));
            if (owner != byId.end())
                (*tasks)[owner->second].LastRunTime = static_cast<std::time_t>(r.integer(1));
        }
        return tasksRead == SQLITE_DONE && triggersRead == SQLITE_DONE && runsRead == SQLITE_DONE;
    }

    // Records the run of a stored task: S_OK, kTaskNotFound, or kTaskStoreFailed.
    HRESULT recordRun(const std::string& id, std::time_t when)
    {
        // The SELECT yields one row for a stored id and none for an unknown one, so the change
        // count alone tells S_OK from kTaskNotFound. REPLACE overwrites the time of an earlier
        // run, and the row it displaces is not counted. As a single statement it needs no begin.
        SqliteStatement s(m_db, "INSERT OR REPLACE INTO task_run(task_id, last_run) "
                                "SELECT id, ? FROM task WHERE id = ?");
        s.bind(1, static_cast<int64_t>(when));
        s.bind(2, id);
        if (!s.run())
            return kTaskStoreFailed;
        return sqlite3_changes(m_db.get()) == 1 ? S_OK : kTaskNotFound;
    }

    // Replaces a task by deleting and inserting it, so a shorter trigger list leaves no old rows:
    // going from three triggers to one leaves position 0 alone. Call it between begin and commit,
    // or a failure halfway would lose the old definition. LastRunTime is not written; the stored
    // run row simply survives.
    bool store(const ScheduledTask& task)
    {
        if (!removeDefinition(task.Id))
            return false;
        SqliteStatement t(m_db, "INSERT INTO task(id, name, application, parameters, creator, comment, account, flags) "
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        t.bind(1, task.Id);
        t.bind(2, task.Name);
        t.bind(3, task.ApplicationName);
        t.bind(4, task.Parameters);
        t.bind(5, task.Creator);
        t.bind(6, task.Comment);
        t.bind(7, task.Account);
        t.bind(8, static_cast<int64_t>(task.Flags));
        if (!t.run())
            return false;
        int64_t position = 0;
        for (const TaskTrigger& trigger : task.Triggers) {
            SqliteStatement g(m_db, "INSERT INTO task_trigger(task_id, position, type, begin_day, start_time, "
                                    "days_of_week, day_of_month) VALUES(?, ?, ?, ?, ?, ?, ?)");
            g.bind(1, task.Id);
            g.bind(2, position++);
            g.bind(3, int64_t{trigger.TriggerType});
            g.bind(4, static_cast<int64_t>(trigger.BeginDay));
            g.bind(5, static_cast<int64_t>(trigger.StartTime));
            g.bind(6, int64_t{trigger.DaysOfTheWeek});
            g.bind(7, int64_t{trigger.DayOfMonth});
            if (!g.run())
                return false;
        }
        return true;
    }

    // Unlike store, this forgets the last run too, so a later recordRun for the id finds no task
    // and leaves no row.
    bool remove(const std::string& id)
    {
        return removeDefinition(id) && removeFor("DELETE FROM task_run WHERE task_id = ?", id);
    }

private:
    // The task and its triggers; its last run stays.
    bool removeDefinition(const std::string& id)
    {
        return removeFor("DELETE FROM task_trigger WHERE task_id = ?", id) &&
               removeFor("DELETE FROM task WHERE id = ?", id);
    }

    // Runs a deletion of the task's rows.
    bool removeFor(const char* sql, const std::string& id)
    {
        // The statement must have one placeholder, the task's id. Deleting no row counts as
        // success, which store relies on for a new task.
        SqliteStatement remove(m_db, sql);
        remove.bind(1, id);
        return remove.run();
    }

    // Asking sqlite_master avoids preparing a SELECT on a missing table, whose error load would
    // report as a failed read.
    bool hasRunTable()
    {
        SqliteStatement s(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'task_run'");
        return s.step() == SQLITE_ROW;
    }

    // Ours, or an empty database that becomes ours when opened for writing; any other
    // file is left alone.
    bool checkSchema(bool forWrite)
    {
        // Reads the application id and the number of schema objects together. A file that SQLite
        // cannot read as a database yields no row, and the index is refused.
        const auto identify = [this](int64_t* applicationId, int64_t* objects) {
            SqliteStatement s(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                                    "(SELECT count(*) FROM sqlite_master)");
            if (s.step() != SQLITE_ROW)
                return false;
            *applicationId = s.integer(0);
            *objects = s.integer(1);
            return true;
        };
        int64_t applicationId = 0;
        int64_t objects = 0;
        if (!identify(&applicationId, &objects))
            return false;
        if (applicationId == kApplicationId)
            return true;
        // A foreign id, or objects without an id, mean somebody else's database. The test for
        // writing comes before begin, so a reader of an empty database fails without asking for
        // the write lock.
        if (applicationId != 0 || objects != 0 || !forWrite || !begin())
            return false;
        // Another process may have made it while we waited for the lock.
        bool ok = identify(&applicationId, &objects);
        // When another process has made the schema meanwhile, the id is already ours, the creation
        // is skipped and the commit just ends the transaction. Otherwise the second identify
        // confirms that the id was set.
        if (ok && applicationId == 0 && objects == 0)
            ok = m_db.exec(kSchema) == SQLITE_OK && identify(&applicationId, &objects);
        if (ok && applicationId == kApplicationId && commit())
            return true;
        rollback();
        return false;
    }

    // Must stay declared before m_transaction: members are destroyed in reverse order, and the
    // rollback needs the database still open.
    SqliteDatabase m_db;
    // Open between begin and commit; rolled back when the index goes without commit.
    std::optional<SqliteTransaction> m_transaction;
};

// Installs the current account's crontab from the index as it stands in the open
// transaction, then commits. When either step fails the index keeps its old state, and
// so does the crontab (installed again from that old state when the commit failed).
HRESULT commitWithCrontab(Index& index)
{
    // Works from whatever the index shows at the moment of the call: the changed rows before the
    // commit, the old ones after a rollback.
    const auto installCrontab = [&index] {
        std::vector<ScheduledTask> tasks;
        if (!index.load(&tasks))
            return kTaskStoreFailed;
        const std::string account = currentAccount();
        // Tasks of other accounts have their lines in those accounts' crontabs and must not be
        // added to this one.
        std::erase_if(tasks, [&account](const ScheduledTask& t) { return t.Account != account; });
        const std::optional<std::string> installed = crontabTable().read();
        if (!installed)
            return kCrontabFailed;
        const std::optional<std::string> merged = mergeCrontab(*installed, machineFolder(), tasks);
        if (!merged)
            return kTaskInvalid;
        // An unchanged table is not installed again; saving a new disabled task, for instance,
        // adds no line and leaves the crontab untouched.
        if (*merged != *installed && !crontabTable().install(*merged))
            return kCrontabFailed;
        return S_OK;
    };
    // The transaction stays open here; it is rolled back when the caller's Index goes out of
    // scope.
    if (const HRESULT hr = installCrontab(); hr != S_OK)
        return hr;
    // The commit follows the crontab because the index can be rolled back by SQLite, while an
    // installed table can only be replaced by another.
    if (!index.commit()) {
        index.rollback();
        // Load now sees the old rows, so the same steps put the old lines back.
        installCrontab();
        return kTaskStoreFailed;
    }
    return S_OK;
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

// Loads the tasks for reading; a missing index holds none.
HRESULT loadTasks(std::vector<ScheduledTask>* tasks)
{
    tasks->clear();
    Index index;
    switch (index.open(false)) {
    case Index::Open::Missing:
        return S_OK;
    case Index::Open::Failed:
        return kTaskStoreFailed;
    case Index::Open::Ready:
        break;
    }
    return index.load(tasks) ? S_OK : kTaskStoreFailed;
}

// The result points into the list and holds only while the list lives unchanged.
const ScheduledTask* findByName(const std::vector<ScheduledTask>& tasks, const std::string& name)
{
    const auto found = std::find_if(tasks.begin(), tasks.end(),
                                    [&name](const ScheduledTask& t) { return equalsNoCase(t.Name, name); });
    return found == tasks.end() ? nullptr : &*found;
}

} // namespace

HRESULT TaskScheduler::Refresh()
{
    m_names.clear();
    std::vector<ScheduledTask> tasks;
    const HRESULT hr = loadTasks(&tasks);
    for (const ScheduledTask& task : tasks)
        m_names.push_back(task.Name);
    return hr;
}

// Nothing is reserved here: two callers can both be given the same free name, so Save checks it
// again under the write lock.
HRESULT TaskScheduler::NewWorkItem(const std::string& name, ScheduledTask* task) const
{
    if (!isValidTaskName(name))
        return kTaskNameInvalid;
    std::vector<ScheduledTask> tasks;
    if (const HRESULT hr = loadTasks(&tasks); hr != S_OK)
        return hr;
    if (findByName(tasks, name) != nullptr)
        return kTaskExists;
    ScheduledTask created;
    created.Id = newId();
    created.Name = name;
    created.Account = currentAccount();
    *task = std::move(created);
    return S_OK;
}

HRESULT TaskScheduler::Activate(const std::string& name, ScheduledTask* task) const
{
    std::vector<ScheduledTask> tasks;
    if (const HRESULT hr = loadTasks(&tasks); hr != S_OK)
        return hr;
    const ScheduledTask* found = findByName(tasks, name);
    if (found == nullptr)
        return kTaskNotFound;
    *task = *found;
    return S_OK;
}

// Opening for writing makes a missing index, so on a new machine the answer is kTaskNotFound, not
// kTaskStoreFailed. The early returns after begin leave the rollback to the Index destructor.
HRESULT TaskScheduler::Delete(const std::string& name)
{
    Index index;
    switch (index.open(true)) {
    case Index::Open::Ready:
        break;
    default:
        return kTaskStoreFailed;
    }
    if (!index.begin())
        return kTaskStoreFailed;
    std::vector<ScheduledTask> tasks;
    if (!index.load(&tasks))
        return kTaskStoreFailed;
    const ScheduledTask* found = findByName(tasks, name);
    if (found == nullptr)
        return kTaskNotFound;
    // Its lines are in that account's crontab, which this process cannot change.
    if (found->Account != currentAccount())
        return kTaskOtherAccount;
    if (!index.remove(found->Id))
        return kTaskStoreFailed;
    return commitWithCrontab(index);
}

HRESULT TaskScheduler::Save(const ScheduledTask& task)
{
    if (!isValidTaskName(task.Name))
        return kTaskNameInvalid;
    // These checks need no index and come before it is opened, so a refused task does not even
    // create the file. The result of crontabLines serves as a test alone; its lines are not kept.
    if (task.Id.empty() || !isAbsolutePath(task.ApplicationName) || !crontabLines(task, machineFolder()))
        return kTaskInvalid;
    Index index;
    if (index.open(true) != Index::Open::Ready || !index.begin())
        return kTaskStoreFailed;
    // Read inside the transaction, so a name found free here is still free at the commit.
    std::vector<ScheduledTask> tasks;
    if (!index.load(&tasks))
        return kTaskStoreFailed;
    // A task runs under the account that made it, whatever the caller says.
    ScheduledTask stored = task;
    stored.Account = currentAccount();
    // The stored task of the same id hands over its account and is left out of the name
    // comparison: "Nightly" may be saved as "NIGHTLY" under its own id, but under another id that
    // gives kTaskExists.
    for (const ScheduledTask& other : tasks) {
        if (other.Id == task.Id)
            stored.Account = other.Account;
        else if (equalsNoCase(other.Name, task.Name))
            return kTaskExists;
    }
    if (stored.Account != currentAccount())
        return kTaskOtherAccount;
    if (!index.store(stored))
        return kTaskStoreFailed;
    return commitWithCrontab(index);
}

// Answers from the crontab, not from the index, so a line taken out by hand shows up as a missing
// trigger.
HRESULT TaskScheduler::Installed(const ScheduledTask& task, std::vector<TaskTrigger>* triggers) const
{
    triggers->clear();
    if (task.Account != currentAccount())
        return kTaskOtherAccount;
    const std::optional<std::string> installed = crontabTable().read();
    if (!installed)
        return kCrontabFailed;
    const std::string folder = machineFolder();
    size_t start = 0;
    while (start < installed->size()) {
        // find gives npos, the largest size_t, for a last line without a line break; min turns
        // that into the end of the text, and start then passes it and ends the loop.
        const size_t end = std::min(installed->find('\n', start), installed->size());
        const std::string line = installed->substr(start, end - start);
        // The folder is part of the test, so a line of another machine folder is not counted even
        // under the same id.
        if (taskIdOfLine(line, folder) == task.Id) {
            if (const std::optional<TaskTrigger> trigger = triggerOfLine(line))
                triggers->push_back(*trigger);
        }
        start = end + 1;
    }
    return S_OK;
}

bool isValidTaskName(const std::string& name)
{
    size_t characters = 0;
    for (const char c : name) {
        // Where char is signed, the bytes of "ä" are negative and would fall below 0x20 without
        // the cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || kForbiddenInNames.find(c) != std::string_view::npos)
            return false;
        // Continuation bytes have the form 10xxxxxx and are not counted: "Nächtliche" has 11 bytes
        // but 10 characters.
        if ((u & 0xC0) != 0x80)
            ++characters;
    }
    return characters >= 1 && characters <= kMaxNameLength;
}

std::optional<std::time_t> nextRunTime(const ScheduledTask& task, std::time_t now)
{
    if (!task.enabled())
        return std::nullopt;
    return nextRunTime(task.Triggers, now);
}

std::optional<std::time_t> nextRunTime(const std::vector<TaskTrigger>& triggers, std::time_t now)
{
    std::optional<std::time_t> next;
    for (const TaskTrigger& trigger : triggers) {
        // A trigger that gives no time is skipped, and the earliest of the others wins: at 09:00,
        // triggers at 18:45 and 06:00 give today's 18:45, since 06:00 comes next tomorrow.
        const std::optional<std::time_t> when = nextTriggerTime(trigger, now);
        if (when && (!next || *when < *next))
            next = when;
    }
    return next;
}

std::string taskOutputPath(const ScheduledTask& task)
{
    // Without a slash, npos + 1 wraps round to 0 below and the whole text is taken as the
    // program's name.
    const size_t slash = task.ApplicationName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : task.ApplicationName.substr(0, slash);
    return folder + "/logs/" + task.ApplicationName.substr(slash + 1) + "_Task_" + task.Id + ".log";
}

std::string taskErrorText(HRESULT hr)
{
    switch (hr) {
    case kTaskNameInvalid:
        return "The task name must have 1 to 200 characters, none of them a line break or one of \\ / : * ? \" < > "
               "| %";
    case kTaskExists:
        return "A task of that name exists already";
    case kTaskNotFound:
        return "The task does not exist";
    case kTaskInvalid:
        return "The task's program, arguments or schedule cannot be scheduled";
    case kTaskStoreFailed:
        return "The list of scheduled tasks cannot be read or written";
    case kCrontabFailed:
        return "The account's crontab cannot be read or installed (is cron installed? " +
               std::string(CrontabProgram::kCrontab) + ")";
    case kTaskOtherAccount:
        return "The task belongs to another account: change or delete it as that account";
    default:
        return "The task scheduler failed";
    }
}

// This text is the key by which tasks belong to accounts; it is compared exactly, with case.
std::string currentAccount()
{
    WkstaUserInfo1 info;
    NetWkstaUserGetInfo1(&info);
    return utf16ToUtf8(info.userName);
}

HRESULT recordScheduledRunStart(std::time_t now)
{
    // An empty variable counts as unset, since no task has an empty id.
    const char* id = std::getenv(kTaskVariable);
    if (id == nullptr || *id == '\0')
        return S_FALSE;
    // A missing index is not made for a run: its task is gone.
    if (Index probe; probe.open(false) != Index::Open::Ready)
        return kTaskNotFound;
    Index index;
    if (index.open(true) != Index::Open::Ready)
        return kTaskStoreFailed;
    return index.recordRun(id, now);
}

} // namespace platform
