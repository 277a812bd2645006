#pragma once
// The scheduler dialog "VELKAR Backup Scheduler": where a user creates, inspects and
// deletes the scheduled tasks that start this program with "/Silent" (an unattended run
// with the settings stored in the registry). It works through the machine's task
// scheduler (platform/process/TaskScheduler) and keeps no list of its own: the list box
// shows the scheduler's tasks, the frame below the details of the selected one.
//
// The main window shows it modally from its menu item "Schedule Backups"; closing it
// ends the modal show.

#include <QDialog>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace platform {
class TaskScheduler;
struct ScheduledTask;
} // namespace platform

class frmSchedule : public QDialog
{
    Q_OBJECT
public:
    // Builds the window and runs Form_Load.
    explicit frmSchedule(QWidget* parent = nullptr);
    ~frmSchedule() override;

    QListWidget* lstTasks;
    QPushButton* cmdNew;
    QPushButton* cmdProps;
    QPushButton* cdmDelete;
    QPushButton* cmdClose;
    QGroupBox* Frame1;
    QLabel* lbLabels0; // "Program File:"
    QLabel* lbLabels1; // "Command Line:"
    QLabel* lbLabels2; // "Last Runtime:"
    QLabel* lbLabels3; // "Next Runtime:"
    QLabel* lbLabels4; // "Creator:"
    QLabel* lbLabels5; // "Schedule"
    QLabel* lblInfo0;  // program file
    QLabel* lblInfo1;  // command line
    QLabel* lblInfo3;  // last run time
    QLabel* lblInfo4;  // next run time
    QLabel* lblInfo5;  // creator
    QPlainTextEdit* txtSchedule;

    // The name every task made here carries as its creator, and the default task name.
    static constexpr const char* kCreator = "VELKAR Backup";

    // --- Handlers. Each may be called directly; none of them throws.

    // Refills lstTasks with the scheduler's tasks, in its order; the details stay as
    // they are. A scheduler that cannot be read leaves the list empty, silently.
    void RefreshList();
    void Form_Load();
    // Refuses the dialog while the backup location has fewer than 3 characters: shows
    // "Before scheduling a backup, make sure you've run a manual backup to completion
    // first." and closes the window.
    void Form_Activate();
    // Asks for the task's name (default "VELKAR Backup"); an empty answer or cancel does
    // nothing. A name a listed task has already (compared without case) is refused with
    // "Please select a unique name for the task", a name the scheduler cannot keep with
    // the scheduler's description of a good name. Otherwise creates the task, disabled:
    // this program with "/Silent", creator "VELKAR Backup", daily from now at the time
    // of now; stores it, opens its property sheet and refreshes the list. Every step
    // that fails is logged as "Error in frmSchedule: cmdNew: <description>" and the next
    // step runs; the list is refreshed in every case.
    void cmdNew_Click();
    // With a task selected, asks "Are you sure you want to delete the task: <name>"?"
    // and on Yes deletes it and refreshes the list. Failures are passed over silently.
    void cdmDelete_Click();
    // With a task selected, opens its property sheet over this window, then refreshes
    // the list. A task that cannot be read (deleted elsewhere) is reported in a box.
    void cmdProps_Click();
    // Shows the selected task's program, command line, last and next run time
    // ("HH:MM:SS DD-MMM-YYYY"), creator and one line per trigger. The last run time is
    // when a scheduled run last started ("Not recorded" before the first); the next one
    // comes from the lines the account's crontab holds for the task ("Disabled" or
    // "Not in the crontab" when it holds none, "Not known" when it cannot be read). A
    // task that cannot be read leaves the fields as they are.
    void lstTasks_Click();
    void cmdClose_Click();

    // A run time as the details show it, e.g. "18:45:12 14-Dec-2026".
    static std::string runTimeText(std::time_t t);

protected:
    bool event(QEvent* e) override;

private:
    platform::TaskScheduler& scheduler();
    std::string nextRunText(const platform::ScheduledTask& task);
    std::optional<std::string> selectedName() const;

    std::unique_ptr<platform::TaskScheduler> m_scheduler;
    bool m_refused = false;
};
