#include "export/run/ExportData.h"

#include "export/base/App.h"
#include "export/base/CommandLine.h"
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/RunStop.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/run/BackupFolders.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/ExportSteps.h"
#include "export/run/Packing.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Settings.h"
#include "export/services/StringTable.h"
#include "export/services/TimeZones.h"
#include "export/services/Utilities.h"
#include "export/services/modCommon.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/db/DiskErrors.h"
#include "platform/fs/FaultEnv.h"
#include "platform/process/Process.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

bool g_inProgress = false;

// Marks the run in progress for as long as ExportData is on the stack; a stop by a signal
// then stops the run. A silent run is one from its start to the end of the process.
struct InProgress
{
    InProgress()
    {
        g_inProgress = true;
        SetRunActive(true);
    }
    ~InProgress()
    {
        g_inProgress = false;
        SetRunActive(bSilentMode);
    }
};

OptionControls& Main()
{
    return optionControls();
}

void pauseForWindow(int milliseconds)
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void hourglass()
{
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void normalPointer()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// Shows the log in the desktop's text viewer, without waiting for it; where none can be
// started, a box names the log.
void showLogFile()
{
    OpenWithDesktop(strLogFilePath);
}

// The options a silent run's checks turned off for this run only.
std::vector<QCheckBox*> g_untickedForThisRun;

// A failed option check: the message for the user in an interactive run; in a silent run
// the log line and event 1 with the text.
void logSilentWarning(const std::string& warning)
{
    LogLine(warning);
    objEventLog().LogEventText(1, warning.substr(std::string("(warning) ").size()));
}

// Turns an option off for this silent run; the stored settings keep it on.
void untickForThisRun(QCheckBox* box)
{
    box->setChecked(false);
    g_untickedForThisRun.push_back(box);
}

// Saves the settings as the user chose them: one night's failed check must not turn an
// option off for every later scheduled run. The boxes are set back without running
// their handlers, which already ran for the untick.
void saveSettingsAsChosen()
{
    const auto setQuietly = [](bool checked) {
        for (QCheckBox* box : g_untickedForThisRun) {
            const QSignalBlocker blocker(box);
            box->setChecked(checked);
        }
    };
    setQuietly(true);
    try {
        SaveSettings(false);
    } catch (...) {
        setQuietly(false);
        throw;
    }
    setQuietly(false);
}

// The option checks of the preparation. False when the run stops (and returns).
bool optionChecksPass()
{
    OptionControls& w = Main();

    if (w.chkIncludeSubscriberMessages->isChecked() && w.optIncludeMessagesForSelectedSubscribers->isChecked() &&
        !fso::FileExists(strSubscriberFilterFile)) {
        const std::string text = "Option to backup only selected subscriber messages is active however no subscriber "
                                 "filter is set.  Be sure to choose which subscribers to include in the message "
                                 "backup first.";
        if (!bSilentMode) {
            ShowErrorMessage(text, false);
            return false;
        }
        LogLine("(error) " + text);
        objEventLog().LogEventText(1, "Option to backup only selected subscriber messages is active however no "
                                      "subscriber filter is set.  you must choose which users to backup messages for "
                                      "first.  Exiting backup.");
        ExitApplication(false);
    }

    if (w.chkIncludeSecureMessages->isChecked() && w.chkIncludeSecureMessages->isEnabled()) {
        if (bSecurePasswordIsSet()) {
            LogLine("    Secure messages flagged for export.");
        } else if (!bSilentMode) {
            ShowErrorMessage("Secure messages are flagged for export but no secure message password is configured.  "
                             "Please uncheck and check the secure message option box again and set a secure password "
                             "to be used for encrypting secure messages.",
                             false);
            return false;
        } else {
            logSilentWarning("(warning) Secure messages flagged for export but no secure message password was set.  "
                             "Backup will include only unsecure messages.");
            untickForThisRun(w.chkIncludeSecureMessages);
        }
    } else {
        LogLine("    Secure messages are not flagged for export");
    }

    if (w.chkIncludeDLMembershipInfo->isChecked() && w.optIncludeMembershipForSelectedLists->isChecked() &&
        !fso::FileExists(strDLFilterFile)) {
        if (!bSilentMode) {
            ShowErrorMessage("Option to backup only selected distribution list membership data is active however no "
                             "distribution list filter is set.  Be sure to choose which distribution lists to include "
                             "membership for in the backup first.",
                             false);
            return false;
        }
        logSilentWarning("(warning) option to limit distribution list membership to specific lists is set but no "
                         "lists are selected - this is invalid.  The option to export distribution list membership "
                         "is being disabled for this backup.");
        untickForThisRun(w.chkIncludeDLMembershipInfo);
    }

    if (w.chkMessageTimeLimit->isChecked()) {
        const std::string age = vb::Trim(w.txtLimitMessageAge->text().toStdString());
        if (age.empty()) {
            prompt::MsgBox("You must provide a value for the number of days old a message can be to be included in "
                           "the backup or uncheck that option.");
            return false;
        }
        if (vb::Val(age) < 1) {
            prompt::MsgBox("The number of days to limit messages to must be between 1 and 999.");
            return false;
        }
    }

    if (w.chkIncludeDLMembershipInfo->isChecked() && !bBackEndIsDomino()) {
        const auto& canConnect = exportProcedures().bCanConnectToADForDLMembershipWalk;
        const size_t causesBefore = RunCauses().size();
        if (!(canConnect && canConnect())) {
            if (!bSilentMode)
                return false;
            // A cause the check found (the directory server down) comes first: the
            // account is then not what failed.
            const std::string cause = RunCauses().size() > causesBefore ? RunCauses().back() + " " : "";
            logSilentWarning("(warning) " + cause +
                             "The option to include distribution list membership data is selected but the "
                             "account VELKAR Export is running under does not have full access to Active Directory "
                             "to get that membership details.  The backup will continue without membership details "
                             "included.");
            untickForThisRun(w.chkIncludeDLMembershipInfo);
        }
    }
    return true;
}

// The line that follows the system's own line of a stop that ends the run without a
// backup: what could not be done and the error that stopped it, so the run log (and a
// silent run's standard error) says why.
void logCause(const std::string& what, const VbError& e)
{
    LogLine("(error) " + what + ": " + e.description + " (error" + vb::Str(e.number) + ")");
}

// Ends the process on the connection failure path of the preparation, with the cause
// in the log.
[[noreturn]] void connectionFailed(const std::string& what, const VbError& e)
{
    ShowErrorMessage(myLoadResString(2004) + "\r\n" + myLoadResString(2005), false);
    LogLine("connection to DB failed.");
    logCause(what, e);
    ExitApplication(false);
    EndProcess(runExitStatus()); // not reached: ExitApplication ends the process
}

// Runs one statement of the preparation; any failure takes the connection failure path.
template <class Statement> void orFail(const std::string& what, Statement&& statement)
{
    try {
        statement();
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        connectionFailed(what, currentVbError());
    }
}

[[noreturn]] void versionInfoFailed(const VbError& e)
{
    ShowErrorMessage(myLoadResString(2021), false);
    LogLine("(error) opening version info table... aborting");
    logCause("the VersionInfo row could not be written", e);
    ExitApplication(false);
    EndProcess(runExitStatus());
}

void writeVersionInfo()
{
    auto rs = vb::Obj(dbBackup).OpenRecordset("VersionInfo");
    while (rs->RecordCount() > 0) {
        rs->MoveFirst();
        rs->Delete();
    }
    WorkStationInfo& ws = objWorkStationInfo();
    rs->AddNew();
    rs->Fields("AppVersionMajor") = db::Value(static_cast<int16_t>(App::Major()));
    rs->Fields("AppVersionMinor") = db::Value(static_cast<int16_t>(App::Minor()));
    rs->Fields("AppVersionRev") = db::Value(static_cast<int16_t>(App::Revision()));
    rs->Fields("OlvaneVersionMajor") = db::Value(iServerVersionMajor);
    rs->Fields("OlvaneVersionMinor") = db::Value(iServerVersionMinor);
    rs->Fields("OlvaneVersionRev") = db::Value(iServerVersionRev);
    rs->Fields("OlvaneVersionBuild") = db::Value(iServerVersionBuild);
    rs->Fields("OlvaneVersionbQRN") = db::Value(bServerIsQRN);
    rs->Fields("UserName") = db::Value(ws.UserName());
    rs->Fields("DomainName") = db::Value(ws.Domain());
    rs->Fields("BackedUpServerName") = db::Value(ws.ComputerName());
    rs->Fields("BackupStartTime") = db::Value::date(vb::OleDate(vb::Clock()));
    rs->Fields("OlvaneServerName") = db::Value(ws.ComputerName());
    rs->Update();
    rs->Close();
}

std::string runLockName()
{
    return App::EXEName() + " export run";
}

// What killed runs left behind goes at the start of a run: the message export's
// temporary files and, outside hot mode, the incomplete run folders of the backup
// location. Only while this process holds the run lock, which proves that no other run
// is writing them (bAcquireRunLock lets a run go on without a lock file).
void RemoveLeftoversOfKilledRuns()
{
    if (!platform::holdsSingleInstance(runLockName())) {
        LogLine("(warning) the run lock could not be taken, so what killed runs left behind is not removed");
        return;
    }
    platform::fs::setFaultPhase("clean-up of earlier runs");
    RemoveMessageTempFiles();
    // A hot-mode or limited run's target is a database named by the operator, not a
    // backup location.
    if (!bHotMode)
        RemoveIncompleteRunFolders(Main().txtDatabasePath->text().toStdString());
    platform::fs::setFaultPhase("start of run");
}

// The preparation. False when the run stops and returns to the caller.
bool prepare()
{
    OptionControls& w = Main();

    if (!bHotMode)
        OpenLogFile(GenerateNewLogFileName());
    RemoveLeftoversOfKilledRuns();

    if (!optionChecksPass())
        return false;

    if (w.mnuProcSpeedHigh->isChecked())
        lThrottleMs = 5;
    else if (w.mnuProcSpeedMedium->isChecked())
        lThrottleMs = 20;
    else
        lThrottleMs = 60;

    objEventLog().setNumericSetting(1);
    objEventLog().setSourceName("VELKARBackup");
    if (bSilentMode) {
        LogLine("Backing up in silent mode");
        objEventLog().LogEvent(1);
    }

    DisableControls();
    hourglass();
    pauseForWindow(10);

    if (!bHotMode) {
        const std::string location = w.txtDatabasePath->text().toStdString();
        if (!GenerateBackupDataFileName(location)) {
            // The system's words for why (a read-only or full file system) come first;
            // the message that follows is the usual advice.
            LogLine("(error) no run folder could be made in the backup location " + location +
                    db::diskReasonIn(LastMessageShown()));
            ShowErrorMessage("Error creating empty backup folder for backup to store data in.  Make sure you have "
                             "rights to write to that location and there is room on the partition",
                             false);
            normalPointer();
            EnableControls();
            return false;
        }
        // Nothing here has a failure path of its own: a missing template or a folder that
        // cannot be written ends on the connection failure path below, before any step.
        const std::string templatePath = App::Path() + "/emptydb.mdb";
        orFail("the backup database could not be made from the template " + templatePath,
               [&] { fso::CopyFile(templatePath, strBackupDBPath, false); });
    }

    orFail("the backup database " + strBackupDBPath + " could not be opened",
           [] { dbBackup = db::dao::Database::OpenDatabase(strBackupDBPath); });
    orFail("the settings could not be saved", saveSettingsAsChosen);
    strBackupConnectString = db::ado::jetConnectString(strBackupDBPath);
    LogLine("Database connection OK.");
    LogLine("Starting export process at:" + vb::Now());

    if (w.chkIncludeSubscriberMessages->isChecked()) {
        LogLine("Checking login account for match against KxQmMgr service account");
        std::string details;
        bool matches = false;
        orFail("the service account could not be checked",
               [&] { matches = bIsLoggedInAccountKxQmMgrServiceAccount(details); });
        if (!matches) {
            normalPointer();
            LogLine("(error) service account check for KxQmMgr failed");
            ShowErrorMessage("Currently logged in user is not the account associated with the KxQmMgr service. Be "
                             "sure you are logged in as the account associated with the KxQmMgr service if you wish "
                             "to include messages in the backup.\r\n" +
                                 details,
                             false);
            EnableControls();
            return false;
        }

        w.lblCurrentStage->setText("Connecting to TESK...");
        w.lblCurrentStage->update();
        LogLine("Attaching to TESK to check for rights to export messages from Olvane");
        bool attached = false;
        orFail("the message store could not be attached", [&] {
            const auto& init = exportProcedures().InitMessageExport;
            attached = init && init(strMessageDBPath);
        });
        if (!attached) {
            normalPointer();
            LogLine("(error) failed to log into TESK for message extraction");
            ShowErrorMessage("Could not attach to TESK for message extraction - be sure you are logged in as the "
                             "account associated with the KxQmMgr service before selecting this option.",
                             false);
            EnableControls();
            return false;
        }
    }

    try {
        writeVersionInfo();
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        versionInfoFailed(currentVbError());
    }
    return true;
}

// The driver's line handler, from the time-zone table to the end of the run.
StatementGuard lineHandler()
{
    return StatementGuard([](const VbError& e) {
        HandleExportError(e);
        LogLine("(error) in export routine!  Description=" + e.description + ", Code=" + vb::Str(e.number) +
                ", Source=" + App::EXEName());
    });
}

// Shows and logs a step's caption.
void announceStep(const char* caption)
{
    OptionControls& w = Main();
    w.lblCurrentStage->setText(caption);
    w.lblCurrentObject->setText("");
    w.lblCurrentStage->update();
    LogLine(caption);
}

void restartMessageMonitor(StatementGuard& guard)
{
    const auto netCommand = [&](const char* verb) {
        guard([&] {
            const DWORD pid = platform::spawnProcess({App::Path() + "/net", verb, "KxMsgStoreMonitorSvr"},
                                                     platform::SpawnOptions{false, {}, {}});
            const bool ended = pid != 0 && WaitForProcessExit(static_cast<int32_t>(pid), 30000);
            const std::string lower = verb == std::string("Stop") ? "stop" : "start";
            if (!ended)
                LogLine("(error) net " + lower + " process took longer than 30 seconds, task terminated");
            else
                LogLine("    net " + lower + " process completed");
        });
    };
    LogLine("    Stopping KxMsgStoreMonitorSvr after message export.");
    netCommand("Stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    LogLine("    Starting KxMsgStoreMonitorSvr");
    netCommand("Start");
}

void runSteps()
{
    OptionControls& w = Main();
    ExportProcedures& p = exportProcedures();
    const OncePerRunSettings settings;
    StatementGuard guard = lineHandler();
    const char* current = "";
    const auto step = [&](const char* caption, const std::function<void()>& body) {
        current = caption;
        platform::fs::setFaultPhase(caption);
        guard([&] { announceStep(caption); });
        guard(body);
        PaintProgressNow();
    };
    // A step whose procedure this program does not have exports nothing: that is an
    // error of the run, never a silent skip.
    const auto call = [&](const std::function<void()>& procedure) {
        if (procedure)
            procedure();
        else
            LogLine(std::string("(error) ") + current +
                    " is not built into this program: none of its objects are "
                    "in the backup");
    };

    step("[1 of 22] Export Routing Rules", [&] {
        if (!bLimitedBackup)
            call(p.ExportRoutingRules);
    });
    step("[2 of 22] Export Switch Information", [&] { call(p.ExportSwitchInfo); });
    step("[3 of 22] Export COS Information", [&] { call(p.ExportCOS); });
    step("[4 of 22] Export Locations", [&] { call(p.ExportLocations); });
    step("[5 of 22] Export Schedules", [&] { call(p.ExportSchedules); });
    if (!CommandLineContains("/JustGetUsers")) {
        step("[6 of 22] Export Public Distribution Lists", [&] {
            if (!bLimitedBackup)
                call(p.ExportPublicDLs);
        });
        step("[7 of 22] Export Interview Handlers", [&] { call(p.ExportInterviewers); });
        step("[8 of 22] Export Name Lookup Handlers", [&] { call(p.ExportNameLookupHandlers); });
        step("[9 of 22] Export Alternate Extensions", [&] { call(p.ExportAlternateExtensions); });
    }
    step("[10 of 22] Export System Call Handlers", [&] {
        bool bPrimary = false;
        call(p.ExportCallHandlers ? [&] { p.ExportCallHandlers(bPrimary); } : std::function<void()>());
    });
    step("[11 of 22] Export Primary Call Handlers", [&] {
        bool bPrimary = true;
        call(p.ExportCallHandlers ? [&] { p.ExportCallHandlers(bPrimary); } : std::function<void()>());
    });
    step("[12 of 22] Export Susbscribers", [&] { call(p.ExportSubscribers); });
    step("[13 of 22] Export Notification Devices", [&] { call(p.ExportNotificationDeviceInfo); });
    step("[14 of 22] Export Configured Menu Entry Keys", [&] { call(p.ExportMenuEntries); });
    step("[15 of 22] Export Greeting Rules", [&] { call(p.ExportMessagingRules); });
    step("[16 of 22] Export Active Transfer Rules", [&] { call(p.ExportContactRules); });
    step("[17 of 22] Export MWI Device Information", [&] { call(p.ExportMWIDevices); });
    step("[18 of 22] Export Restriction Tables", [&] {
        if (!bLimitedBackup)
            call(p.ExportRestrictionTables);
    });
    step("[19 of 22] Export Addressing History", [&] { call(p.ExportMRU); });
    step("[20 of 22] Export Private Distribution List Data", [&] {
        if (w.chkIncludeSubscriberPrivateDLs->isChecked())
            call(p.ExportPrivateDLs);
        else
            LogLine("      Skipping export of personal distribution list data");
    });
    step("[21 of 22] Export Distribution List Membership", [&] {
        if (bLimitedBackup)
            return;
        if (!w.chkIncludeDLMembershipInfo->isChecked()) {
            LogLine("Skipping distribution list membership export");
            return;
        }
        const bool domino = bBackEndIsDomino();
        if (w.optIncludeMembershipForAllLists->isChecked())
            call(domino ? p.ExportDLMembership_Domino : p.ExportDLMembership_AD);
        else
            call(domino ? p.ExportPublicDLMembership_Domino_BasedOnFilterFile
                        : p.ExportPublicDLMembership_AD_BasedOnFilterFile);
    });
    bool messagesExported = false;
    step("[22 of 22] Export Voice Messages", [&] {
        if (!w.chkIncludeSubscriberMessages->isChecked()) {
            LogLine("Skipping voice mail export");
            return;
        }
        messagesExported = true;
        if (w.optIncludeMessagesForAllSubscribers->isChecked())
            call(p.ExportSubscriberMessages_Olvane);
        else
            call(p.ExportSubscriberMessagesBasedOnFilterFile);
    });
    if (messagesExported && optionsDialogControls().chkForceMessageMonitorRestart->isChecked())
        restartMessageMonitor(guard);
}

// The backup the run made: its run folder, or in hot mode the target database.
std::string backupNamed()
{
    return bHotMode ? strBackupDBPath : fso::GetParentFolderName(strBackupDBPath);
}

// A complete backup's outcome as event 2 carries it: the exit status, and for status 3
// the counts that make it so and the causes the run named.
std::string outcomeText(int status)
{
    std::string text = "Exit status" + vb::Str(status) + ": the backup " + backupNamed() + " is complete";
    if (status == 0)
        return text + ", with no error line and nothing left out.";
    std::string counts;
    const auto add = [&](const std::string& count) { counts += (counts.empty() ? "" : ";") + count; };
    if (lErrorCount > 0)
        add(" its run log holds" + vb::Str(lErrorCount) + " error line(s)");
    if (lObjectsLeftOutCount > 0)
        add(vb::Str(lObjectsLeftOutCount) + " object(s) it was asked for are not in it whole");
    if (lLogLinesLost > 0)
        add(vb::Str(lLogLinesLost) + " line(s) of its run log could not be written (" + strLogLinesLostReason + ")");
    return withRunCauses(text + ", but" + counts + ". Look at the run log before relying on it: " + strLogFilePath +
                         ".");
}

[[noreturn]] void endOfRun()
{
    platform::fs::setFaultPhase("end of run");
    // A stop by a signal waits for the outcome: the backup is marked complete or not in
    // one piece, and reported as it is.
    HoldStops(true);
    StatementGuard guard = lineHandler();
    guard([] { LogLine("Export complete.  Closing Databases."); });
    guard([] { LogLine("Export complete.  Done at:" + vb::Now() + "\r\n"); });
    guard([] { CloseLogFile(); });
    bool packed = false;
    guard([&] { packed = PackLogFile(); });
    normalPointer();
    // The zipped log marks the backup complete; what follows it (the clean-up of old
    // backups, or why the backup is not complete) is appended to the log file only.
    guard([] { FlushLogFile(); });
    bool complete = false;
    if (packed)
        guard([&] { complete = CompleteBackup(); });
    if (!complete) {
        std::string text =
            "(error) The backup is not complete: its run log could not be stored in the backup database " +
            strBackupDBPath + ".";
        // A run log that could not be written whole (its folder full, say) is why: in the
        // system's words.
        if (lLogLinesLost > 0)
            text += " Its run log " + strLogFilePath + " could not be written in full (" + strLogLinesLostReason + ").";
        ShowErrorMessage(text, true);
        setRunExitStatus(1);
        ExitApplication(false);
    }
    guard([] { CloseLogFile(); });
    // Status 0 only when everything asked for is in the backup: an object a step left
    // out counts even where its line is only a warning.
    setRunExitStatus(lErrorCount > 0 || lObjectsLeftOutCount > 0 || lLogLinesLost > 0 ? 3 : 0);
    if (bSilentMode && lErrorCount > 0)
        std::fprintf(stderr, "%s: the backup was made, but its run log holds%s error line(s): %s\n",
                     prompt::kProgramTitle, vb::Str(lErrorCount).c_str(), strLogFilePath.c_str());
    if (bSilentMode && lObjectsLeftOutCount > 0)
        std::fprintf(stderr, "%s: the backup was made, but%s object(s) it was asked for are not in it whole: %s\n",
                     prompt::kProgramTitle, vb::Str(lObjectsLeftOutCount).c_str(), strLogFilePath.c_str());
    // The zipped log in the backup lacks these lines, so the run cannot count as clean.
    if (bSilentMode && lLogLinesLost > 0)
        std::fprintf(stderr, "%s: the backup was made, but%s line(s) of its run log could not be written (%s): %s\n",
                     prompt::kProgramTitle, vb::Str(lLogLinesLost).c_str(), strLogLinesLostReason.c_str(),
                     strLogFilePath.c_str());
    if (bSilentMode && runExitStatus() != 0)
        for (const std::string& cause : RunCauses())
            std::fprintf(stderr, "%s: %s\n", prompt::kProgramTitle, cause.c_str());

    if (bSilentMode) {
        // Event 2 as ever, with what tells a backup with errors or left-out objects from
        // a clean one: the status and its counts, filed as a warning when it is not 0.
        guard([] {
            const int status = runExitStatus();
            if (status == 0)
                objEventLog().LogEventText(2, outcomeText(status));
            else
                objEventLog().LogEventWarning(2, outcomeText(status));
        });
    }
    HoldStops(false);
    if (bSilentMode)
        ExitApplication(false);
    if (!bHotMode || bLimitedBackup) {
        guard([] {
            ShowErrorMessage(myLoadResString(2006) + vb::Str(lErrorCount) + myLoadResString(2007), false);
            if (prompt::MsgBox(myLoadResString(2008), prompt::Buttons::OKCancel) == prompt::Answer::OK)
                showLogFile();
        });
    } else if (lErrorCount != 0 || lWarningCount != 0) {
        guard([] {
            const std::string text = "Export of items for migration to connection encountered " + vb::Str(lErrorCount) +
                                     " errors and " + vb::Str(lWarningCount) +
                                     " warnings.  You may wish to review the export log file before continuing with "
                                     "the migration so you can address these problems and then do the migration.  "
                                     "Press 'yes' to view the log file now.";
            if (prompt::MsgBox(text, prompt::Buttons::YesNo) == prompt::Answer::Yes) {
                showLogFile();
                prompt::MsgBox("Press OK to continue with migration.");
            }
        });
    }
    ExitApplication(false);
    EndProcess(runExitStatus());
}

} // namespace

namespace {

// The inputs a run switches off while it works, in this order. Exit, the location box,
// the secure-messages box, the age limit and the labels stay as they are.
void setRunInputsEnabled(bool enabled)
{
    OptionControls& w = Main();
    for (QWidget* c : std::initializer_list<QWidget*>{w.cmdExport, w.cmdBrowseForDB, w.cmdUNC})
        c->setEnabled(enabled);
    for (QMenu* m : {w.mnuOptions, w.mnuOptions2, w.mnuHelp})
        m->menuAction()->setEnabled(enabled);
    for (QWidget* c : std::initializer_list<QWidget*>{
             w.chkIncludeDLMembershipInfo, w.chkIncludeDLVoiceName, w.chkIncludeHandlerGreetings,
             w.chkIncludeHandlerVoiceNames, w.chkIncludeSubscriberGreetings, w.chkIncludeSubscriberMessages,
             w.chkIncludeSubscriberPrivateDLs, w.chkIncludeSubscriberVoiceNames, w.optIncludeMessagesForAllSubscribers,
             w.optIncludeMessagesForSelectedSubscribers, w.cmdChooseSubscribers, w.optIncludeMembershipForAllLists,
             w.optIncludeMembershipForSelectedLists, w.cmdChooseLists})
        c->setEnabled(enabled);
}

} // namespace

void DisableControls()
{
    setRunInputsEnabled(false);
}

void EnableControls()
{
    setRunInputsEnabled(true);
}

bool bExportInProgress()
{
    return g_inProgress;
}

bool bAcquireRunLock()
{
    if (platform::acquireSingleInstance(runLockName()))
        return true;
    ShowErrorMessage("Another VELKAR Export run is in progress on this machine.  This run stopped without making a "
                     "backup; start it again when the other run has ended.",
                     false);
    return false;
}

void ExportData()
{
    // A second press of "Export Data" while a run's window events are processed would
    // start a nested run; it is ignored.
    if (g_inProgress)
        return;
    InProgress inProgress;
    // Until this run reaches its end, ending the process means no backup was made.
    setRunExitStatus(1);
    objEventLog().clearReasonReported();
    // Two runs never share a run folder or a log.
    if (!bAcquireRunLock())
        return;
    platform::fs::setFaultPhase("start of run");

    if (!prepare()) {
        DiscardIncompleteRunFolder();
        return;
    }

    {
        StatementGuard guard = lineHandler();
        guard([] { BuildTimeZoneTable(); });
    }
    lRuntimeErrorCount = 0;
    runSteps();
    endOfRun();
}
