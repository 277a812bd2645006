#pragma once
// The property sheet of a scheduled task: shows the task's name, program, arguments,
// account and creator, and lets the user change its comment, whether it is enabled, and
// its schedule (daily, weekly on chosen days, or monthly on one day, at a start time).
// "OK" stores the changes through the machine's task scheduler; "Cancel" and the close
// box keep the task as it was. The scheduler dialog opens it for a new task and from
// "Task Properties".

#include "platform/process/TaskScheduler.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class frmTaskProperties : public QDialog
{
    Q_OBJECT
public:
    // A sheet for the task, storing through the scheduler (which must outlive it).
    frmTaskProperties(platform::TaskScheduler& scheduler, const platform::ScheduledTask& task,
                      QWidget* parent = nullptr);

    // Opens the sheet of the task of that name, modal, over the owner, and returns when
    // it is closed. Throws VbError (the scheduler's code and description) when the task
    // cannot be read.
    static void ShowProperties(QWidget* owner, platform::TaskScheduler& scheduler, const std::string& name);

    QLabel* lblTaskName;
    QLabel* lblProgram;
    QLabel* lblArguments;
    QLabel* lblAccount;
    QLabel* lblCreator;
    QLineEdit* txtComment;
    QCheckBox* chkEnabled;
    QComboBox* cboScheduleType; // "Daily", "Weekly", "Monthly"
    QTimeEdit* tmeStartTime;
    QCheckBox* chkDay[7];    // Sunday to Saturday, for a weekly schedule
    QSpinBox* spnDayOfMonth; // for a monthly schedule
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Stores the sheet's values into the task and closes the sheet. A weekly schedule
    // without a day, or a task the scheduler refuses, is reported in a box and the sheet
    // stays open with the task unchanged.
    void cmdOK_Click();

    // The task as last stored (or as opened).
    const platform::ScheduledTask& task() const { return m_task; }

private:
    void showScheduleType();

    platform::TaskScheduler& m_scheduler;
    platform::ScheduledTask m_task;
};
