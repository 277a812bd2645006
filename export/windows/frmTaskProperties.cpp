/*
 * Shows one scheduled task and edits its comment, its enabled flag and its first trigger. The
 * constructor copies the task into m_task and fills the controls from it; changing the schedule
 * type enables the controls that belong to that type. OK builds a changed copy from the controls,
 * checks it and hands it to the scheduler, and m_task takes the copy only after the scheduler has
 * accepted it. A refusal therefore leaves both m_task and the open sheet as they were.
 */
#include "export/windows/frmTaskProperties.h"

#include "export/base/Prompt.h"
#include "export/base/VbRuntime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The index is also the bit number in DaysOfTheWeek, with Sunday as bit 0.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The schedule types in the order of the chooser.
const int16_t kTypes[] = {platform::TASK_TIME_TRIGGER_DAILY, platform::TASK_TIME_TRIGGER_WEEKLY,
                          platform::TASK_TIME_TRIGGER_MONTHLYDATE};

// Most widgets are made here without a parent; they get one, and with it an owner, when their
// layout is installed, so each has to be put into a layout.
template <class W, class... Args> W* named(const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(name);
    return w;
}

// A trigger for a task that has none yet: daily from today.
platform::TaskTrigger newTrigger()
{
    platform::TaskTrigger trigger;
    trigger.BeginDay = vb::Clock();
    trigger.StartTime = vb::Clock();
    return trigger;
}

} // namespace

frmTaskProperties::frmTaskProperties(platform::TaskScheduler& scheduler, const platform::ScheduledTask& task,
                                     QWidget* parent)
    : QDialog(parent), m_scheduler(scheduler), m_task(task)
{
    setObjectName("frmTaskProperties");
    setWindowTitle(QString::fromStdString(task.Name) + " - Properties");
    // Further triggers are not shown, but stay in m_task and are saved back unchanged. The
    // stand-by trigger for a task without one serves the display alone until OK is pressed.
    const platform::TaskTrigger trigger = task.Triggers.empty() ? newTrigger() : task.Triggers.front();

    lblTaskName = named<QLabel>("lblTaskName", QString::fromStdString(task.Name));
    lblProgram = named<QLabel>("lblProgram", QString::fromStdString(task.ApplicationName));
    lblArguments = named<QLabel>("lblArguments", QString::fromStdString(task.Parameters));
    lblAccount = named<QLabel>("lblAccount", QString::fromStdString(task.Account));
    lblCreator = named<QLabel>("lblCreator", QString::fromStdString(task.Creator));
    for (QLabel* value : {lblTaskName, lblProgram, lblArguments, lblAccount, lblCreator}) {
        // A label would otherwise guess the format and could render a name or argument containing
        // tags as rich text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    txtComment = named<QLineEdit>("txtComment", QString::fromStdString(task.Comment));
    chkEnabled = named<QCheckBox>("chkEnabled", "Enabled (the task runs at its scheduled times)");
    chkEnabled->setChecked(task.enabled());

    auto* about = new QFormLayout;
    about->addRow("Task:", lblTaskName);
    about->addRow("Program:", lblProgram);
    about->addRow("Arguments:", lblArguments);
    about->addRow("Run as:", lblAccount);
    about->addRow("Creator:", lblCreator);
    about->addRow("Comment:", txtComment);
    about->addRow(chkEnabled);

    auto* schedule = named<QGroupBox>("fraSchedule", "Schedule");
    cboScheduleType = named<QComboBox>("cboScheduleType");
    // The entries must stay in the order of kTypes, which is indexed by the chooser's position. A
    // trigger type not in kTypes leaves the chooser at "Daily".
    cboScheduleType->addItems({"Daily", "Weekly", "Monthly"});
    for (int i = 0; i < 3; ++i) {
        if (kTypes[i] == trigger.TriggerType)
            cboScheduleType->setCurrentIndex(i);
    }
    tmeStartTime = named<QTimeEdit>("tmeStartTime");
    tmeStartTime->setDisplayFormat("HH:mm");
    tmeStartTime->setTime(QTime(platform::hourOf(trigger.StartTime), platform::minuteOf(trigger.StartTime)));
    auto* days = new QHBoxLayout;
    for (int day = 0; day < 7; ++day) {
        const std::string name = "chkDay" + std::to_string(day);
        chkDay[day] = named<QCheckBox>(name.c_str(), kDayNames[day]);
        // A mask of 10, for example, is 2 + 8, bits 1 and 3, and ticks Mon and Wed.
        chkDay[day]->setChecked((trigger.DaysOfTheWeek & (1u << day)) != 0);
        days->addWidget(chkDay[day]);
    }
    spnDayOfMonth = named<QSpinBox>("spnDayOfMonth");
    spnDayOfMonth->setRange(1, 31);
    // A day outside 1 to 31 shows as 1; setValue alone would turn 40 into 31.
    spnDayOfMonth->setValue(trigger.DayOfMonth >= 1 && trigger.DayOfMonth <= 31 ? trigger.DayOfMonth : 1);
    auto* when = new QFormLayout(schedule);
    when->addRow("Run:", cboScheduleType);
    when->addRow("Start time:", tmeStartTime);
    when->addRow("On:", days);
    when->addRow("Day of the month:", spnDayOfMonth);

    auto* buttons = new QDialogButtonBox;
    cmdOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName("cmdCancel");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(about);
    layout->addWidget(schedule);
    layout->addWidget(buttons);

    connect(cboScheduleType, &QComboBox::currentIndexChanged, this, &frmTaskProperties::showScheduleType);
    connect(cmdOK, &QPushButton::clicked, this, &frmTaskProperties::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The chooser was set before its signal was connected, so the first enabling is done by hand.
    showScheduleType();
}

void frmTaskProperties::ShowProperties(QWidget* owner, platform::TaskScheduler& scheduler, const std::string& name)
{
    platform::ScheduledTask task;
    if (const HRESULT hr = scheduler.Activate(name, &task); hr < 0)
        throw VbError(hr, platform::taskErrorText(hr));
    frmTaskProperties sheet(scheduler, task, owner);
    sheet.exec();
}

void frmTaskProperties::showScheduleType()
{
    // currentIndex() is -1 when nothing is chosen; max turns that into 0, daily. Disabled day
    // boxes keep their ticks, so switching the type back and forth loses none.
    const int16_t type = kTypes[std::max(0, cboScheduleType->currentIndex())];
    for (QCheckBox* day : chkDay)
        day->setEnabled(type == platform::TASK_TIME_TRIGGER_WEEKLY);
    spnDayOfMonth->setEnabled(type == platform::TASK_TIME_TRIGGER_MONTHLYDATE);
}

void frmTaskProperties::cmdOK_Click()
{
    platform::ScheduledTask changed = m_task;
    if (changed.Triggers.empty())
        changed.Triggers.push_back(newTrigger());
    // Taken after the push_back above, which could move the elements and leave an earlier
    // reference dangling.
    platform::TaskTrigger& trigger = changed.Triggers.front();
    trigger.TriggerType = kTypes[std::max(0, cboScheduleType->currentIndex())];
    // The date comes from BeginDay; the control supplies just the hour and minute.
    trigger.StartTime =
        platform::atTimeOfDay(trigger.BeginDay, tmeStartTime->time().hour(), tmeStartTime->time().minute());
    // Cleared first, because the loop only sets bits and a day the user unticked would otherwise
    // remain.
    trigger.DaysOfTheWeek = 0;
    for (int day = 0; day < 7; ++day) {
        if (chkDay[day]->isChecked())
            trigger.DaysOfTheWeek |= static_cast<WORD>(1u << day);
    }
    trigger.DayOfMonth = static_cast<int16_t>(spnDayOfMonth->value());
    changed.Comment = txtComment->text().toStdString();
    // Changes the disabled bit alone; the task's other flags pass through.
    changed.Flags = chkEnabled->isChecked() ? (changed.Flags & ~platform::TASK_FLAG_DISABLED)
                                            : (changed.Flags | platform::TASK_FLAG_DISABLED);

    // Checked before Save, so a weekly schedule with no day never reaches the scheduler.
    if (trigger.TriggerType == platform::TASK_TIME_TRIGGER_WEEKLY && trigger.DaysOfTheWeek == 0) {
        prompt::MsgBox("Choose at least one day of the week for a weekly schedule.");
        return;
    }
    if (const HRESULT hr = m_scheduler.Save(changed); hr < 0) {
        prompt::MsgBox(platform::taskErrorText(hr));
        return;
    }
    m_task = changed;
    accept();
}
