/*
 * The tests drive a real scheduler dialog against a fake crontab, a fixed clock and scripted
 * prompts, and compare the list, the details, the boxes shown, the stored tasks and the crontab
 * text with what is expected. A handler that opens a modal window does not return until that
 * window closes, so a timer is armed beforehand and answers the window from inside its event loop;
 * m_opened tells whether it came. Scripted answers and the timer must therefore be set up before
 * the handler is called. Tasks are prepared and read back through separate scheduler objects, so a
 * check sees what was really stored and not what the dialog remembers.
 */
#include "export/windows/frmSchedule.h"

#include "export/base/Prompt.h"
#include "export/base/VbRuntime.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmTaskProperties.h"
#include "platform/process/TaskScheduler.h"
#include "platform/testing/FakeCrontab.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUnique = "Please select a unique name for the task";
const char* const kMissingBackup =
    "Before scheduling a backup, make sure you've run a manual backup to completion first.";

class frmScheduleTest : public CoreTestFixture
{
protected:
    // Fixes the time and gives the main window an existing backup folder. Without that folder a
    // new task would be refused, as the test of runs that would make no backup shows.
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // Monday 14 December 2026, 18:45:12.
        vb::setClockForTesting(localTime(2026, 12, 14, 18, 45, 12));
        std::filesystem::create_directories(programFolder + "/Backups");
        forms::frmMain().txtDatabasePath->setText(QString::fromStdString(programFolder + "/Backups/"));
        // One start gives one answer. With an interval of 0 the timeout comes as soon as an event
        // loop runs, which is normally the loop of the modal window the handler has just opened.
        m_modal.setSingleShot(true);
        m_modal.setInterval(0);
    }

    void TearDown() override
    {
        // A timeout still pending must not fire while the base class tears down: its slot uses
        // this fixture and may hold references to locals of the finished test.
        m_modal.stop();
        m_modal.disconnect();
        CoreTestFixture::TearDown();
    }

    // Answers the next modal window (the property sheet or the scheduler dialog) once it
    // is open; a window that never opens is a failure of the test, not a hang.
    template <class Window> void whenOpen(std::function<void(Window&)> answer)
    {
        // Drops the slot of an earlier call; otherwise one timeout would run both the old and the
        // new answer.
        m_modal.disconnect();
        m_opened = false;
        // The answer is captured by value because this method returns before the timer fires.
        QObject::connect(&m_modal, &QTimer::timeout, [this, answer] {
            auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
            if (window == nullptr) {
                // A modal window of another type is closed so that the blocked handler can return;
                // m_opened stays false and the test's check on it fails.
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            m_opened = true;
            answer(*window);
            // An answer may leave the window open, for example when its click was refused. Closing
            // it here ends the modal loop, so the test goes on.
            if (window->isVisible())
                window->close();
        });
        m_modal.start();
    }

    // Nothing modal is expected: one that opens anyway is closed and recorded.
    void noModalExpected()
    {
        m_modal.disconnect();
        m_opened = false;
        QObject::connect(&m_modal, &QTimer::timeout, [this] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                m_opened = true;
                window->close();
            }
        });
        // A handler that opens nothing runs no modal loop, so the timer is still pending when it
        // returns. The tests call processEvents before they look at m_opened; without that the
        // flag would be false whether or not a window was left open.
        m_modal.start();
    }

    // Creates a task through the dialog with the name typed; the sheet is cancelled.
    void createThroughDialog(frmSchedule& dialog, const std::optional<std::string>& typed)
    {
        // An empty optional plays a cancelled input box, a string the text typed into it.
        prompt::scriptTexts({typed});
        // Must be armed before cmdNew_Click, which blocks while the sheet is open. Cancelling the
        // sheet leaves the task as the dialog first stored it.
        whenOpen<frmTaskProperties>([](frmTaskProperties& sheet) { sheet.cmdCancel->click(); });
        dialog.cmdNew_Click();
    }

    // A task stored directly through the scheduler, as another copy of the dialog would.
    static platform::ScheduledTask storeTask(const std::string& name, bool enabled)
    {
        platform::TaskScheduler scheduler;
        platform::ScheduledTask task;
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and this helper
        // returns a task.
        EXPECT_EQ(scheduler.NewWorkItem(name, &task), S_OK);
        task.ApplicationName = "/opt/velkar/VELKARExport";
        task.Parameters = "/Silent";
        task.Creator = "VELKAR Backup";
        task.Flags = enabled ? 0 : platform::TASK_FLAG_DISABLED;
        platform::TaskTrigger trigger;
        // The trigger's type stays at its default, which the details show as "every day". Date and
        // time both come from the fixed clock, 14 December 2026, 18:45:12.
        trigger.BeginDay = trigger.StartTime = vb::Clock();
        task.Triggers.push_back(trigger);
        EXPECT_EQ(scheduler.Save(task), S_OK);
        // Callers use the returned copy for its Id, which marks the task's crontab line, or to
        // compare it whole with what is stored later.
        return task;
    }

    // Reads a task through a fresh scheduler. Any failure to read gives nullopt, not just a
    // missing task.
    static std::optional<platform::ScheduledTask> storedTask(const std::string& name)
    {
        platform::TaskScheduler scheduler;
        platform::ScheduledTask task;
        if (scheduler.Activate(name, &task) != S_OK)
            return std::nullopt;
        return task;
    }

    static std::vector<std::string> listed(const frmSchedule& dialog)
    {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.lstTasks->count(); ++i)
            names.push_back(dialog.lstTasks->item(i)->text().toStdString());
        return names;
    }

    // Makes the task the current one, which also fills the details. Choosing the item that is
    // already current changes nothing, so a test that wants the details read again has to select
    // another task in between. A failing ASSERT leaves this helper but not the calling test.
    static void select(frmSchedule& dialog, const std::string& name)
    {
        const auto found = dialog.lstTasks->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        dialog.lstTasks->setCurrentItem(found.front());
    }

    // The texts of the message boxes since the record was last cleared, in order; input boxes are
    // left out.
    static std::vector<std::string> boxes()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown()) {
            if (s.kind == "MsgBox")
                texts.push_back(s.text);
        }
        return texts;
    }

    std::string crontab() const { return m_cron.text; }

    std::string program() const { return programFolder + "/VELKARExport"; }

    // The command of the line a task of this program has in the crontab.
    std::string commandOf(const platform::ScheduledTask& task) const
    {
        // Ends at "machine " because what follows is not compared, so callers search for this text
        // within the crontab. It names the fixture's own program and thus does not fit tasks from
        // storeTask, which have another path.
        return "VELKAR_TASK=" + task.Id + " '" + program() + "' /Silent >>'" + programFolder +
               "/logs/VELKARExport_Task_" + task.Id + ".log' 2>&1 # VELKAR task " + task.Id + " machine ";
    }

    // GoogleTest builds a new fixture for each test, so tests do not see one another's crontab.
    // Schedulers made anywhere in a test work on this one without being handed it.
    platform::FakeCrontab m_cron;
    QTimer m_modal;
    // Reset whenever the timer is armed. After whenOpen it is true if a window of the wanted type
    // came, after noModalExpected if any modal window came.
    bool m_opened = false;
};

// Both names run against the same store, so the second dialog lists the first task too; that is
// why the name is searched for and the list not compared whole.
TEST_F(frmScheduleTest, ANewTaskIsListedAtOnceDisabledWithSilentAndItsCreatorWhateverItsName)
{
    for (const char* name : {"VELKAR Backup", "Nightly"}) {
        frmSchedule dialog;
        prompt::clearShown();
        createThroughDialog(dialog, name);
        EXPECT_TRUE(m_opened) << "the property sheet opens for the new task";

        ASSERT_EQ(prompt::shown().size(), 1u);
        EXPECT_EQ(prompt::shown()[0].kind, "InputBox");
        EXPECT_EQ(prompt::shown()[0].text, "Type the task name");
        EXPECT_EQ(prompt::shown()[0].title, "VELKAR Export");
        const std::vector<std::string> names = listed(dialog);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

        // Found although the sheet was cancelled: the task is stored before the sheet opens.
        const std::optional<platform::ScheduledTask> task = storedTask(name);
        ASSERT_TRUE(task) << name;
        EXPECT_FALSE(task->enabled());
        EXPECT_EQ(task->ApplicationName, program());
        EXPECT_EQ(task->Parameters, "/Silent");
        EXPECT_EQ(task->Creator, "VELKAR Backup");
        EXPECT_EQ(task->Account, platform::currentAccount());
        ASSERT_EQ(task->Triggers.size(), 1u);
        EXPECT_EQ(task->Triggers[0].TriggerType, platform::TASK_TIME_TRIGGER_DAILY);
        // Exact equality works because the clock stands still between the creation and this check.
        EXPECT_EQ(task->Triggers[0].BeginDay, vb::Clock());
        EXPECT_EQ(task->Triggers[0].StartTime, vb::Clock());
        EXPECT_EQ(crontab(), "") << "a disabled task has no line";
    }
}

TEST_F(frmScheduleTest, CancelOrAnEmptyNameCreatesNothingAndShowsNothing)
{
    for (const std::optional<std::string>& typed : {std::optional<std::string>(), std::optional<std::string>("")}) {
        frmSchedule dialog;
        prompt::clearShown();
        prompt::scriptTexts({typed});
        noModalExpected();
        dialog.cmdNew_Click();
        QApplication::processEvents();
        EXPECT_FALSE(m_opened);
        EXPECT_EQ(boxes(), std::vector<std::string>{});
        EXPECT_EQ(listed(dialog), std::vector<std::string>{});
        EXPECT_EQ(crontab(), "");
    }
}

TEST_F(frmScheduleTest, ANameThatDiffersOnlyInCaseIsRefused)
{
    // Stored before the dialog is built, so that its list already holds the name when the new one
    // is compared with it.
    storeTask("VELKAR Backup", false);
    frmSchedule dialog;
    prompt::scriptTexts({"velkar BACKUP"});
    noModalExpected();
    dialog.cmdNew_Click();
    QApplication::processEvents();
    EXPECT_FALSE(m_opened);
    EXPECT_EQ(boxes(), std::vector<std::string>{kUnique});
    EXPECT_EQ(listed(dialog), std::vector<std::string>{"VELKAR Backup"});
}

TEST_F(frmScheduleTest, BadNamesAreRefusedWithAClearMessageAndChangeNothing)
{
    storeTask("Kept", false);
    // "Kept" is disabled and has no line, so a refused name that left one behind would show up as
    // a difference.
    const std::string before = crontab();
    for (const char* name : {"a/b", "two\nlines", "100%", "back\\slash", "co:lon", "tab\there"}) {
        frmSchedule dialog;
        prompt::clearShown();
        prompt::scriptTexts({std::string(name)});
        noModalExpected();
        dialog.cmdNew_Click();
        QApplication::processEvents();
        EXPECT_FALSE(m_opened) << name;
        EXPECT_EQ(boxes(), std::vector<std::string>{platform::taskErrorText(platform::kTaskNameInvalid)}) << name;
        EXPECT_EQ(listed(dialog), std::vector<std::string>{"Kept"}) << name;
        EXPECT_EQ(crontab(), before) << name;
        // A bad name is refused before any step of the creation runs, so no failed step is logged.
        EXPECT_EQ(logBoxText(), "") << name;
    }
}

// A task runs under the account that makes it: when its runs could make no backup, the
// dialog says why and makes no task.
TEST_F(frmScheduleTest, ATaskWhoseRunsWouldMakeNoBackupIsNotMade)
{
    QCheckBox* messages = forms::frmMain().chkIncludeSubscriberMessages;
    // Each case breaks one condition through breakIt or by switching the account; why is a part of
    // the message that must appear. The text for voice messages stops at "[" so that it does not
    // depend on the account running the test.
    const struct
    {
        const char* name;
        std::function<void()> breakIt;
        std::string why;
        bool asAnotherAccount = false;
    } cases[] = {
        {"a backup location that is no folder",
         [&] { forms::frmMain().txtDatabasePath->setText(QString::fromStdString(programFolder + "/missing/")); },
         "the backup location " + programFolder + "/missing is no folder"},
        {"voice messages, not the core service's account", [&] { messages->setChecked(true); },
         "it is not the account of the KxQmMgr service, which a backup with voice messages needs (Local user=["},
        // The program folder is the account's own (0700): another account cannot write it.
        {"an account that cannot write the program folder", [] {},
         "it cannot write " + programFolder + " (Permission denied)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asAnotherAccount && geteuid() != 0)
            continue; // only root can act as another account
        // Undoes what the previous case broke, so that the reason shown belongs to this case
        // alone.
        forms::frmMain().txtDatabasePath->setText(QString::fromStdString(programFolder + "/Backups/"));
        messages->setChecked(false);
        c.breakIt();
        frmSchedule dialog;
        prompt::clearShown();
        prompt::scriptTexts({std::string("Nightly")});
        noModalExpected();
        if (c.asAnotherAccount) {
            // Changes just the effective user, after the dialog was built with the old one. The
            // real user stays root, which is what allows the switch back.
            ASSERT_EQ(seteuid(65534), 0);
        }
        dialog.cmdNew_Click();
        // Switched back before the checks: an ASSERT that failed while the other account was in
        // force would leave the rest of the test program running under it.
        if (c.asAnotherAccount) {
            ASSERT_EQ(seteuid(0), 0);
        }
        QApplication::processEvents();
        EXPECT_FALSE(m_opened);
        const std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("The task was not made: its runs, under the account ", 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find(c.why), std::string::npos) << shown[0];
        EXPECT_EQ(listed(dialog), std::vector<std::string>{});
        EXPECT_EQ(crontab(), "");
    }
    // When the last case is skipped, the loop ends before its reset and the box would still be
    // checked from the case before.
    messages->setChecked(false);
}

TEST_F(frmScheduleTest, TheSheetEnablesTheTaskAndChangesItsSchedule)
{
    frmSchedule dialog;
    prompt::scriptTexts({std::string("Nightly")});
    whenOpen<frmTaskProperties>([](frmTaskProperties& sheet) {
        EXPECT_FALSE(sheet.chkEnabled->isChecked()) << "a new task is shown disabled";
        EXPECT_EQ(sheet.lblCreator->text(), "VELKAR Backup");
        // The sheet shows hours and minutes; the 12 seconds of the creation time are dropped.
        EXPECT_EQ(sheet.tmeStartTime->time(), QTime(18, 45));
        sheet.chkEnabled->setChecked(true);
        sheet.cboScheduleType->setCurrentText("Weekly");
        sheet.tmeStartTime->setTime(QTime(2, 30));
        // The index counts as cron does: 1 is Monday and 5 is Friday, which gives the "1,5" in the
        // line below.
        sheet.chkDay[1]->setChecked(true);
        sheet.chkDay[5]->setChecked(true);
        saveScreenshot(sheet, "frmTaskProperties");
        sheet.cmdOK->click();
    });
    dialog.cmdNew_Click();
    ASSERT_TRUE(m_opened);

    const std::optional<platform::ScheduledTask> task = storedTask("Nightly");
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->enabled());
    // Minute 30, hour 2, any day of the month, any month, Monday and Friday. Finding this at
    // position 0 also shows that nothing stands before the task's line.
    EXPECT_EQ(crontab().rfind("30 2 * * 1,5 umask 077; ", 0), 0u) << crontab();
    EXPECT_NE(crontab().find(commandOf(*task)), std::string::npos) << crontab();

    select(dialog, "Nightly");
    // Now is Monday 18:45, so this Monday's 02:30 has passed and the next chosen day is Friday,
    // four days later.
    EXPECT_EQ(dialog.lblInfo4->text(), "02:30:00 18-Dec-2026") << "the Friday after";
    EXPECT_EQ(dialog.txtSchedule->toPlainText(), "At 02:30 every Mon, Fri of every week, starting 14-Dec-2026\n");
}

TEST_F(frmScheduleTest, AWeeklyScheduleWithoutDaysKeepsTheSheetOpenAndTheTaskUnchanged)
{
    const platform::ScheduledTask stored = storeTask("Nightly", false);
    frmSchedule dialog;
    select(dialog, "Nightly");
    whenOpen<frmTaskProperties>([](frmTaskProperties& sheet) {
        sheet.chkEnabled->setChecked(true);
        sheet.cboScheduleType->setCurrentText("Weekly");
        sheet.cmdOK->click();
        // The refused OK must leave the sheet open; the cancel after it then closes the sheet
        // without storing the edits.
        EXPECT_TRUE(sheet.isVisible());
        sheet.cmdCancel->click();
    });
    dialog.cmdProps_Click();
    EXPECT_TRUE(m_opened);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Choose at least one day of the week for a weekly schedule."});
    // Compares the whole task: neither the ticked box nor the weekly type may have reached the
    // store.
    EXPECT_EQ(storedTask("Nightly"), stored);
}

TEST_F(frmScheduleTest, DetailsShowTheSelectedTaskAsCronHoldsIt)
{
    storeTask("Disabled", false);
    const platform::ScheduledTask enabled = storeTask("Enabled", true);
    frmSchedule dialog;
    ASSERT_EQ(listed(dialog), (std::vector<std::string>{"Disabled", "Enabled"}));

    select(dialog, "Disabled");
    EXPECT_EQ(dialog.lblInfo0->text(), "/opt/velkar/VELKARExport");
    EXPECT_EQ(dialog.lblInfo1->text(), "/Silent");
    EXPECT_EQ(dialog.lblInfo3->text(), "Not recorded");
    EXPECT_EQ(dialog.lblInfo4->text(), "Disabled");
    EXPECT_EQ(dialog.lblInfo5->text(), "VELKAR Backup");
    EXPECT_EQ(dialog.txtSchedule->toPlainText(), "At 18:45 every day, starting 14-Dec-2026\n");

    // A scheduled run of the task started on Sunday evening.
    setenv(platform::kTaskVariable, enabled.Id.c_str(), 1);
    // The call is given a time but no task; the environment variable set around it tells which
    // task the run belongs to. It is removed afterwards so that nothing later counts as a
    // scheduled run.
    ASSERT_EQ(platform::recordScheduledRunStart(localTime(2026, 12, 13, 18, 45, 3)), S_OK);
    unsetenv(platform::kTaskVariable);
    select(dialog, "Enabled");
    EXPECT_EQ(dialog.lblInfo3->text(), "18:45:03 13-Dec-2026");
    // 18:45:00 today has passed at 18:45:12.
    EXPECT_EQ(dialog.lblInfo4->text(), "18:45:00 15-Dec-2026");
    saveScreenshot(dialog, "frmSchedule");

    // Cron no longer holds the line (taken out by hand), or cannot be asked.
    const std::string installed = m_cron.text;
    m_cron.text = "";
    // "Enabled" is still the current task, so the detour through "Disabled" is what makes its
    // details be read again.
    select(dialog, "Disabled");
    select(dialog, "Enabled");
    EXPECT_EQ(dialog.lblInfo4->text(), "Not in the crontab");
    // The line is put back before reads fail, so "Not known" can come from the failed read alone
    // and not from a missing line.
    m_cron.text = installed;
    m_cron.failReads = true;
    select(dialog, "Disabled");
    select(dialog, "Enabled");
    EXPECT_EQ(dialog.lblInfo4->text(), "Not known");
}

TEST_F(frmScheduleTest, DeleteAsksAndRemovesTheTaskAndItsCronLine)
{
    const platform::ScheduledTask nightly = storeTask("Nightly", true);
    storeTask("Weekly", true);
    frmSchedule dialog;
    select(dialog, "Nightly");
    prompt::clearShown();

    prompt::scriptAnswers({prompt::Answer::No});
    dialog.cdmDelete_Click();
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Are you sure you want to delete the task: Nightly\"?");
    EXPECT_EQ(prompt::shown()[0].buttons, prompt::Buttons::YesNo);
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"Nightly", "Weekly"}));

    prompt::scriptAnswers({prompt::Answer::Yes});
    dialog.cdmDelete_Click();
    EXPECT_EQ(listed(dialog), std::vector<std::string>{"Weekly"});
    EXPECT_FALSE(storedTask("Nightly"));
    // The Id stands in the command and in the trailing mark of a task's line, so its absence shows
    // that the line is gone, while "Weekly" keeps its own.
    EXPECT_EQ(crontab().find(nightly.Id), std::string::npos) << crontab();
    EXPECT_EQ(dialog.lblInfo5->text(), "VELKAR Backup") << "the details still show the deleted task";
}

TEST_F(frmScheduleTest, PropertiesAndDeleteWithoutASelectionDoNothing)
{
    storeTask("Nightly", false);
    frmSchedule dialog;
    ASSERT_EQ(listed(dialog), std::vector<std::string>{"Nightly"});
    // Clears the current item, whatever the dialog selected when it was built.
    dialog.lstTasks->setCurrentRow(-1);
    prompt::clearShown();
    noModalExpected();
    dialog.cmdProps_Click();
    dialog.cdmDelete_Click();
    QApplication::processEvents();
    EXPECT_FALSE(m_opened);
    // Covers the delete question as well; the property sheet is no prompt and is caught by
    // m_opened instead.
    EXPECT_EQ(prompt::shown().size(), 0u);
    EXPECT_TRUE(storedTask("Nightly"));
}

TEST_F(frmScheduleTest, PropertiesOfATaskDeletedElsewhereSayWhy)
{
    storeTask("Nightly", false);
    frmSchedule dialog;
    select(dialog, "Nightly");
    platform::TaskScheduler elsewhere;
    // Deleted behind the dialog's back: its list still shows the name, so the handler gets as far
    // as reading the task and fails there.
    ASSERT_EQ(elsewhere.Delete("Nightly"), S_OK);
    prompt::clearShown();
    noModalExpected();
    dialog.cmdProps_Click();
    QApplication::processEvents();
    EXPECT_FALSE(m_opened);
    EXPECT_EQ(boxes(), std::vector<std::string>{platform::taskErrorText(platform::kTaskNotFound)});
    // The list is refreshed after the failure too, and the stale name disappears.
    EXPECT_EQ(listed(dialog), std::vector<std::string>{});
}

TEST_F(frmScheduleTest, FailingStepsOfANewTaskAreLoggedAndTheListIsRefreshed)
{
    // The crontab cannot be read, so nothing can be stored.
    m_cron.failReads = true;
    frmSchedule dialog;
    prompt::scriptTexts({std::string("Nightly")});
    noModalExpected();
    dialog.cmdNew_Click();
    QApplication::processEvents();
    EXPECT_FALSE(m_opened);
    const std::string log = logBoxText();
    EXPECT_NE(log.find("Error in frmSchedule: cmdNew: " + platform::taskErrorText(platform::kCrontabFailed)),
              std::string::npos)
        << log;
    // The second error proves that the steps go on after a failure: storing failed on the crontab,
    // and opening the sheet then found no task.
    EXPECT_NE(log.find("Error in frmSchedule: cmdNew: " + platform::taskErrorText(platform::kTaskNotFound)),
              std::string::npos)
        << log;
    EXPECT_EQ(listed(dialog), std::vector<std::string>{});
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

struct LocationCase
{
    const char* location;
    bool opens;
};

TEST_F(frmScheduleTest, TheMenuOpensTheDialogOnlyAfterABackupLocationIsSet)
{
    // Two characters are refused and three are enough. "abc" need not be an existing folder, since
    // opening the dialog looks at the length alone.
    const LocationCase cases[] = {{"ab", false}, {"abc", true}, {"", false}};
    for (const LocationCase& c : cases) {
        forms::frmMain().txtDatabasePath->setText(c.location);
        prompt::clearShown();
        bool stayedOpen = false;
        whenOpen<frmSchedule>([&stayedOpen](frmSchedule& dialog) {
            // The refusal comes with the window's activation.
            EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isActiveWindow() || !dialog.isVisible(); }));
            QApplication::processEvents();
            // m_opened cannot tell the cases apart, because a refused dialog is also open for a
            // moment; what counts is whether it is still visible after its activation.
            stayedOpen = dialog.isVisible();
            if (stayedOpen)
                dialog.cmdClose->click();
        });
        // Returns once the dialog is closed, by the answer above or by its own refusal.
        forms::frmMain().mnuScheduleBackups->trigger();
        QApplication::processEvents();
        EXPECT_EQ(stayedOpen, c.opens) << c.location;
        EXPECT_EQ(boxes(), c.opens ? std::vector<std::string>{} : std::vector<std::string>{kMissingBackup})
            << c.location;
    }
}

} // namespace
