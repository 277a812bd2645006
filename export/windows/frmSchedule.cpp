/*
 * Runs a dialog that lists scheduled tasks, shows the details of the selected one, and creates,
 * edits or deletes tasks through one scheduler object. The list holds names only, and a name is
 * the key with which the handlers go back to the scheduler. Most steps that can fail run inside a
 * StatementGuard, so a failed step goes to that guard's handler and the steps after it still get
 * their turn. The constructor fills the list, while the check for an earlier backup waits until
 * the window is activated. Handlers that change or open a task end by reloading the list.
 */
#include "export/windows/frmSchedule.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/FileSystem.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/modCommon.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmTaskProperties.h"
#include "platform/process/TaskScheduler.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kMissingBackup =
    "Before scheduling a backup, make sure you've run a manual backup to completion first.";

// A failure of the task scheduler, as the program's error.
void check(HRESULT hr)
{
    // Only negative codes are failures: 0 and positive codes such as S_FALSE (1) pass without an
    // exception.
    if (hr < 0)
        throw VbError(hr, platform::taskErrorText(hr));
}

// Why a scheduled run of this account would make no backup, found before a task is made
// rather than night after night: a run writes its run logs in the program folder and its
// run folder in the backup location, and one that includes voice messages must run as
// the core service's account. Each reason names what stands in the way; none when
// nothing does.
std::vector<std::string> whyScheduledRunsWouldFail()
{
    // Reasons accumulate instead of stopping at the first, so the user sees every obstacle at
    // once. Each is worded as a clause that cmdNew_Click can join into its sentence after "since".
    std::vector<std::string> reasons;
    const auto writable = [&](const std::string& folder) {
        // Creating a file in a folder needs both write and search permission on it, hence the two
        // flags. AT_EACCESS tests the effective user and group, where the default would test the
        // real ones.
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            reasons.push_back("it cannot write " + folder + " (" + std::strerror(errno) + ")");
    };
    // The logs folder is tested only if it exists; its absence alone adds no reason.
    writable(App::Path());
    if (fso::FolderExists(App::Path() + "/logs"))
        writable(App::Path() + "/logs");
    // Trailing slashes are dropped before the test and the message: "/srv/backup//" becomes
    // "/srv/backup". The size test keeps one character, so "/" stays the root instead of turning
    // into an empty path.
    std::string location = forms::frmMain().txtDatabasePath->text().toStdString();
    while (location.size() > 1 && location.back() == '/')
        location.pop_back();
    if (!fso::FolderExists(location))
        reasons.push_back("the backup location " + location + " is no folder");
    else
        writable(location);
    // The account matters only while voice messages are ticked in the current options. The text
    // that the account test leaves in details ends up in the brackets of the reason.
    if (optionControls().chkIncludeSubscriberMessages->isChecked()) {
        std::string details;
        if (!bIsLoggedInAccountKxQmMgrServiceAccount(details))
            reasons.push_back(
                "it is not the account of the KxQmMgr service, which a backup with voice messages needs (" + details +
                ")");
    }
    return reasons;
}

// The label is made without a parent, so the caller must put it in a layout, which hands it to the
// widget that owns the layout.
QLabel* label(const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption));
    l->setObjectName(name);
    return l;
}

// Like label(), this returns a widget without a parent. An ampersand in the caption marks the
// shortcut letter, so "&Delete Task" answers to Alt+D.
QPushButton* button(const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption));
    b->setObjectName(name);
    return b;
}

} // namespace

frmSchedule::frmSchedule(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSchedule");
    setWindowTitle("VELKAR Backup Scheduler");

    lstTasks = new QListWidget;
    lstTasks->setObjectName("lstTasks");
    lstTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdNew = button("cmdNew", "Schedule Backup");
    cmdProps = button("cmdProps", "Task Properties");
    cdmDelete = button("cdmDelete", "&Delete Task");
    cmdClose = button("cmdClose", "Close");

    Frame1 = new QGroupBox;
    Frame1->setObjectName("Frame1");
    lbLabels0 = label("lbLabels0", "Program File:");
    lbLabels1 = label("lbLabels1", "Command Line:");
    lbLabels2 = label("lbLabels2", "Last Runtime:");
    lbLabels3 = label("lbLabels3", "Next Runtime:");
    lbLabels4 = label("lbLabels4", "Creator:");
    lbLabels5 = label("lbLabels5", "Schedule");
    lblInfo0 = label("lblInfo0", "");
    lblInfo1 = label("lblInfo1", "");
    lblInfo3 = label("lblInfo3", "");
    lblInfo4 = label("lblInfo4", "");
    lblInfo5 = label("lblInfo5", "");
    // Lets the user select and copy the values, which a plain label would not allow.
    for (QLabel* info : {lblInfo0, lblInfo1, lblInfo3, lblInfo4, lblInfo5})
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtSchedule = new QPlainTextEdit;
    txtSchedule->setObjectName("txtSchedule");
    txtSchedule->setReadOnly(true);

    auto* details = new QGridLayout(Frame1);
    // The numbers in the names do not line up from the third row on: lbLabels2 goes with lblInfo3,
    // lbLabels3 with lblInfo4. This table is what pairs a caption with its value.
    const std::pair<QLabel*, QWidget*> rows[] = {
        {lbLabels0, lblInfo0}, {lbLabels1, lblInfo1}, {lbLabels2, lblInfo3},
        {lbLabels3, lblInfo4}, {lbLabels4, lblInfo5}, {lbLabels5, txtSchedule},
    };
    int row = 0;
    for (const auto& [caption, value] : rows) {
        details->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // The row advances only here, after the caption has been placed, so both land on the same
        // row.
        details->addWidget(value, row++, 1);
    }
    details->setColumnStretch(1, 1);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {cmdNew, cmdProps, cdmDelete, cmdClose})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QGridLayout(this);
    layout->addWidget(lstTasks, 0, 0);
    layout->addLayout(buttons, 0, 1);
    layout->addWidget(Frame1, 1, 0, 1, 2);
    resize(560, 460);

    connect(cmdNew, &QPushButton::clicked, this, &frmSchedule::cmdNew_Click);
    connect(cmdProps, &QPushButton::clicked, this, &frmSchedule::cmdProps_Click);
    connect(cdmDelete, &QPushButton::clicked, this, &frmSchedule::cdmDelete_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmSchedule::cmdClose_Click);
    // The signal also fires when the selection becomes empty, so the details are loaded only if a
    // name is selected.
    connect(lstTasks, &QListWidget::itemSelectionChanged, this, [this] {
        if (selectedName())
            lstTasks_Click();
    });

    // Comes last because it fills lstTasks, which must exist by then.
    Form_Load();
}

frmSchedule::~frmSchedule() = default;

// Creates the scheduler on first use and returns the same object afterwards, so what one handler
// refreshes is what the next one reads.
platform::TaskScheduler& frmSchedule::scheduler()
{
    if (!m_scheduler)
        m_scheduler = std::make_unique<platform::TaskScheduler>();
    return *m_scheduler;
}

// Returns a copy of the text, which stays usable after RefreshList has deleted the list items.
// Single selection means the front item is the only one.
std::optional<std::string> frmSchedule::selectedName() const
{
    const QList<QListWidgetItem*> selected = lstTasks->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.front()->text().toStdString();
}

// Gives local time with two digits per part and then the day, so five past nine in the morning
// starts with "09:05:00 ". That part is nine characters plus the terminator and fits the buffer.
std::string frmSchedule::runTimeText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return time + platform::dayText(t);
}

// Errors caught here are dropped silently. Each name is added under its own guard call, so one
// that fails does not keep the others out of the list.
void frmSchedule::RefreshList()
{
    StatementGuard guard([](const VbError&) {});
    guard([&] { lstTasks->clear(); });
    guard([&] { check(scheduler().Refresh()); });
    for (const std::string& name : scheduler().Enum())
        guard([&] { lstTasks->addItem(QString::fromStdString(name)); });
}

void frmSchedule::Form_Load()
{
    RefreshList();
}

void frmSchedule::Form_Activate()
{
    // Once refused, the window is on its way out; the box's own return must not ask again.
    if (m_refused)
        return;
    // Only the length is tested here: "/b" is refused and "/bk" passes. Whether the folder exists
    // and can be written is tested when a task is created.
    if (forms::frmMain().txtDatabasePath->text().size() < 3) {
        m_refused = true;
        ShowErrorMessage(kMissingBackup, false);
        close();
    }
}

// Every check comes before NewWorkItem, so a refusal leaves nothing to undo. From there on, a
// failing step is logged and the following ones are still tried.
void frmSchedule::cmdNew_Click()
{
    StatementGuard guard([](const VbError& e) {
        std::string line = "Error in frmSchedule: cmdNew: " + e.description;
        WriteLogEntry(line, true, true, false, false);
    });

    std::string name;
    // An input box that returns no value becomes an empty name, and either one ends the handler
    // without a message.
    guard([&] { name = prompt::InputBox("Type the task name", prompt::kProgramTitle, kCreator).value_or(""); });
    if (name.empty())
        return;
    // A task runs under the account that makes it: one whose runs cannot make a backup is
    // not made at all.
    if (const std::vector<std::string> reasons = whyScheduledRunsWouldFail(); !reasons.empty()) {
        std::string text = "The task was not made: its runs, under the account " + platform::currentAccount() +
                           ", would make no backup, since ";
        // Two reasons read as "since A; B": the first gets no separator and later ones get "; ".
        for (size_t i = 0; i < reasons.size(); ++i)
            text += (i == 0 ? "" : "; ") + reasons[i];
        ShowErrorMessage(text + ". Make the task from the account that runs the export, or give this account what "
                                "it lacks.",
                         false);
        return;
    }

    // A name that cannot be read counts as taken.
    const bool taken = guard.test([&] {
        // Refreshing first brings in tasks made since the list was last filled. The comparison
        // ignores case, so "Nightly" is taken if "NIGHTLY" exists.
        check(scheduler().Refresh());
        for (const std::string& listed : scheduler().Enum()) {
            if (vb::EqualsNoCase(listed, name))
                return true;
        }
        return false;
    });
    if (taken) {
        ShowErrorMessage("Please select a unique name for the task", false);
        return;
    }
    // The name is the task's data only, but a line break or a path character in it
    // would only confuse whoever reads the list; it is refused before anything is made.
    if (!platform::isValidTaskName(name)) {
        ShowErrorMessage(platform::taskErrorText(platform::kTaskNameInvalid), false);
        return;
    }

    // Nothing (as an unset object) until the scheduler has made the task.
    platform::ScheduledTask created;
    // Both pointers stay null unless the guarded step that sets them completes, and the later
    // steps reach them through vb::Obj.
    platform::ScheduledTask* task = nullptr;
    platform::TaskTrigger* trigger = nullptr;
    guard([&] {
        check(scheduler().NewWorkItem(name, &created));
        task = &created;
    });
    guard([&] { vb::Obj(task).ApplicationName = App::Path() + "/VELKARExport"; });
    guard([&] { vb::Obj(task).Parameters = "/Silent"; });
    guard([&] { vb::Obj(task).Creator = kCreator; });
    // The pointer refers to the trigger inside the task, not to a copy, so the type, day and time
    // set below are part of what Save receives.
    guard([&] { trigger = &vb::Obj(task).Triggers.emplace_back(); });
    guard([&] { vb::Obj(trigger).TriggerType = platform::TASK_TIME_TRIGGER_DAILY; });
    // Day and time both come from the current clock, so the new task starts out as a daily one at
    // about the time it was made, for the user to adjust on the property sheet.
    guard([&] { vb::Obj(trigger).BeginDay = vb::Clock(); });
    guard([&] { vb::Obj(trigger).StartTime = vb::Clock(); });
    // Stored disabled: it runs only once it is enabled on its property sheet.
    guard([&] { vb::Obj(task).Flags = platform::TASK_FLAG_DISABLED; });
    guard([&] { check(scheduler().Save(vb::Obj(task))); });
    // Comes after Save because the sheet is given the scheduler and a name, not the task object
    // built here.
    guard([&] { frmTaskProperties::ShowProperties(this, scheduler(), vb::Obj(task).Name); });
    task = nullptr;
    RefreshList();
}

void frmSchedule::cdmDelete_Click()
{
    const std::optional<std::string> name = selectedName();
    if (!name)
        return;
    StatementGuard guard([](const VbError&) {});
    // Starts as No, so if the question itself fails, the answer stays No and nothing is deleted.
    prompt::Answer answer = prompt::Answer::No;
    guard([&] {
        answer = prompt::MsgBox("Are you sure you want to delete the task: " + *name + "\"?", prompt::Buttons::YesNo);
    });
    if (answer != prompt::Answer::Yes)
        return;
    guard([&] { check(scheduler().Delete(*name)); });
    RefreshList();
}

void frmSchedule::cmdProps_Click()
{
    const std::optional<std::string> name = selectedName();
    if (!name)
        return;
    // Unlike the deletion handler, this one shows the error, since the user would otherwise see no
    // sheet and no explanation.
    StatementGuard guard([](const VbError& e) { ShowErrorMessage(e.description, false); });
    guard([&] { frmTaskProperties::ShowProperties(this, scheduler(), *name); });
    RefreshList();
}

// Turns the installed triggers into one of five answers. A failed lookup gives "Not known"; no
// installed line gives "Not in the crontab" for an enabled task and "Disabled" otherwise. With
// lines present, it is the next time after now, or "Never" if none is to come.
std::string frmSchedule::nextRunText(const platform::ScheduledTask& task)
{
    // What cron holds, not what the task asks for: a line removed by hand, or one that
    // could not be installed, is no run.
    std::vector<platform::TaskTrigger> installed;
    if (scheduler().Installed(task, &installed) < 0)
        return "Not known";
    if (installed.empty())
        return task.enabled() ? "Not in the crontab" : "Disabled";
    const std::optional<std::time_t> next = platform::nextRunTime(installed, vb::Clock());
    return next ? runTimeText(*next) : "Never";
}

void frmSchedule::lstTasks_Click()
{
    const std::optional<std::string> name = selectedName();
    if (!name)
        return;
    StatementGuard guard([](const VbError&) {});
    platform::ScheduledTask task;
    // If the task cannot be loaded, the handler leaves before touching any label, so the details
    // never mix two tasks.
    if (!guard([&] { check(scheduler().Activate(*name, &task)); }))
        return;
    lblInfo0->setText(QString::fromStdString(task.ApplicationName));
    lblInfo1->setText(QString::fromStdString(task.Parameters));
    // LastRunTime is optional, and a task without one shows "Not recorded" instead of a date.
    lblInfo3->setText(task.LastRunTime ? QString::fromStdString(runTimeText(*task.LastRunTime)) : "Not recorded");
    lblInfo4->setText(QString::fromStdString(nextRunText(task)));
    lblInfo5->setText(QString::fromStdString(task.Creator));
    std::string schedule;
    // A task may have several triggers, and each becomes a line of its own in the box.
    for (const platform::TaskTrigger& trigger : task.Triggers)
        schedule += platform::triggerText(trigger) + "\r\n";
    txtSchedule->setPlainText(QString::fromStdString(schedule));
}

void frmSchedule::cmdClose_Click()
{
    close();
}

bool frmSchedule::event(QEvent* e)
{
    // The base class handles the event first, so activation is complete before Form_Activate may
    // show a message or close the window. Its result is returned unchanged.
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}
