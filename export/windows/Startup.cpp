#include "export/windows/Startup.h"

#include "export/base/App.h"
#include "export/base/CommandLine.h"
#include "export/base/ErrorHandling.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/RunStop.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportData.h"
#include "export/run/ExportSteps.h"
#include "export/run/ObjectsToBackup.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Settings.h"
#include "export/services/StringTable.h"
#include "export/services/modCommon.h"
#include "export/services/modLanguage.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/files/MachineFolder.h"
#include "platform/process/Process.h"
#include "platform/process/TaskScheduler.h"
#include "platform/registry/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* kHotModeSwitch = "/HotModeTarget=";
constexpr const char* kOldServerText = "This version of VELKAR export must be run on Olvane 4.0(5) or later.";
constexpr const char* kBelowFloorText = "This version of VELKAR export must be run on Olvane 4.0(3) or later.";

frmMain& Main()
{
    return forms::frmMain();
}

void pauseForWindow(int milliseconds)
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Why the registry itself cannot be read (a damaged or unreadable store); empty when it
// can. Without the registry no server version is found, and that is not the server's
// fault.
std::string registryProblem()
{
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        return {};
    return "The registry of this machine could not be read (error " + std::to_string(rc) +
           "), so the Olvane version cannot be checked.";
}

// A refusal of the server: event 3 in a silent run, otherwise the message; then the end.
[[noreturn]] void refuse(const char* eventText, const std::string& message)
{
    if (bSilentMode) {
        objEventLog().LogEventText(3, eventText);
        objEventLog().noteReasonReported();
    }
    ShowErrorMessage(message, false);
    ExitApplication(false);
    EndProcess(runExitStatus());
}

void registerEventSource()
{
    EventSource& source = objEventSource();
    source.setSourceName("VELKARBackup");
    // Message files are data beside the program; one file serves events, categories
    // and parameters alike.
    source.setEventMessageFile(App::Path() + "/EVT_VELKARBackup.msg");
    source.setCategoryMessageFile(App::Path() + "/EVT_VELKARBackup.msg");
    source.setCategoryCount(1);
    source.setParameterMessageFile(App::Path() + "/EVT_VELKARBackup.msg");
    source.setTypesSupported(5);
}

// The backup location, or the hot-mode target named on the command line.
void chooseBackupLocation()
{
    frmMain& w = Main();
    const std::string upper = vb::UCase(strCommandLine);
    const auto p = upper.find(vb::UCase(kHotModeSwitch));
    if (p == std::string::npos) {
        bHotMode = false;
        const std::string backups = App::Path() + "/Backups/";
        w.txtDatabasePath->setText(QString::fromStdString(backups));
        // A location that cannot be made is reported here; the run then stops when it
        // finds no place for its run folder.
        try {
            if (!fso::FolderExists(App::Path() + "/Backups"))
                fso::CreateFolder(App::Path() + "/Backups");
        } catch (const VbError& e) {
            ShowErrorMessage("The backup location " + backups + " could not be made: " + e.description, false);
        }
        return;
    }
    std::string target = strCommandLine.substr(p + std::string(kHotModeSwitch).size());
    std::erase(target, '[');
    std::erase(target, ']');
    if (fso::FileExists(target)) {
        bHotMode = true;
        w.txtDatabasePath->setText(QString::fromStdString(target));
    } else {
        const std::string text = "Hot mode backup failure: path not found: " + target;
        prompt::MsgBox(text);
        NoteMessageShown(text);
        ExitApplication(false);
    }
}

// What was wrong with the machine folder when the start-up began, before the start-up's
// own registry writes (the event source) made a registry store in whatever folder the
// variable names.
std::string g_machineFolderProblem;

// The limited-backup dialog's messages tick, which the settings of a hot-mode run clear
// in the main window; the activation puts it back.
bool g_limitedBackupIncludesMessages = false;

// The count of one query's single row, as a 32-bit integer.
int32_t countOf(const std::string& sql)
{
    db::ado::Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open(sql, strServerConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly);
    const int32_t n = rs.Fields(0).Value().toLong();
    rs.Close();
    return n;
}

void fillCounts()
{
    frmMain& w = Main();
    const struct
    {
        const char* sql;
        QLabel* label;
    } counts[] = {
        {"SELECT COUNT(*) FROM vw_Subscriber WHERE SubscriberType IN (1,3)", w.lblMailUsersCount},
        {"SELECT COUNT(*) FROM vw_Rule", w.lblRuleCount},
        {"SELECT COUNT(*) FROM vw_CallHandler WHERE IsPrimary=0 AND RecipientObjectID IS NOT NULL",
         w.lblCallHandlerCount},
        {"select count(*) FROM vw_DistributionList WHERE DirectoryID IS NOT NULL", w.lblDLCount},
        {"select count(*) FROM vw_InterviewHandler", w.lblInterviewHandlerCount},
    };
    int64_t total = 0;
    for (const auto& c : counts) {
        const int32_t n = countOf(c.sql);
        c.label->setText(QString::number(n));
        total += n;
    }
    if (total > INT32_MAX || total < INT32_MIN)
        throw VbError(vberr::kOverflow, "Overflow");
    w.lblTotalCount->setText(QString::fromStdString(vb::Str(total)));
}

// Steps 11 to 19 of the start-up; any run-time error leaves them for the load-error handler.
void checkServerAndStart()
{
    frmMain& w = Main();
    getVersion();
    if (iServerVersionMajor == 0) {
        // Without a machine folder no server is there to have a version: say which
        // folder was looked for rather than blame the server's release.
        if (!g_machineFolderProblem.empty()) {
            const std::string text = g_machineFolderProblem + " The Olvane version cannot be read without it.";
            refuse(text.c_str(), text);
        }
        if (const std::string problem = registryProblem(); !problem.empty())
            refuse(problem.c_str(), problem);
        if (!bServerVersionKeyExists()) {
            const std::string text = platform::machineFolderNamed() +
                                     " holds no Olvane server: its registry has no server version. The Olvane "
                                     "version cannot be read without it.";
            refuse(text.c_str(), text);
        }
        refuse(kOldServerText, "This utility must be run on a Olvane 4.0(5) or later system.");
    }

    if (CommandLineContains("/LimitedBackup")) {
        const auto& dialog = exportProcedures().ShowLimitedBackupDialog;
        // A silent run has nobody to choose: the dialog has said so, and the program ends
        // without a backup instead of making one of everything.
        if (!(dialog && dialog()))
            ExitApplication(false);
        EnterLimitedBackupMode();
    }

    if (bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0)) {
        // Registers the secure-message server, hidden and without waiting: a failure
        // shows only when the message step cannot create its objects. Nobody waits for
        // it, so it is reaped in the background rather than left a zombie for the
        // window's whole life.
        platform::spawnDetached({App::Path() + "/regsvr32", App::Path() + "/SecMsgServer.so", "/s"});
    } else {
        w.chkIncludeSecureMessages->setEnabled(false);
        w.chkIncludeSecureMessages->setChecked(false);
    }

    if (bServerIsQRN)
        refuse(kOldServerText,
               "This version of VELKAR export only runs with Olvane 4.0(3) and later.  The version detected is for "
               "Olvane Connection - this can mean that something has been installed on the Olvane server that created "
               "a registry branch down 'HKLM\\Software\\Zorva Systems\\Zorva Olvane\\' which is causing an invalid "
               "version to be returned.  If you are trying to back up a Olvane Connection 1.x server, please get the "
               "correct version of VELKAR from " +
                   App::WebSite());

    if (!bIsVersionGreaterThanOrEqualTo(4, 0, 2, 100)) {
        if (bSilentMode)
            objEventLog().LogEventText(3, kBelowFloorText);
        else
            ShowErrorMessage("This utility must be run on a Olvane 4.0(3) or later system.", false);
        if (CommandLineContains("/SkipVersionCheck")) {
            ShowErrorMessage("Allowing version override via the /SkipVersionCheck CLI Command", false);
        } else {
            // The refusal's event 3 already tells why the program ends.
            if (bSilentMode)
                objEventLog().noteReasonReported();
            ExitApplication(false);
        }
    }

    LoadSettings(false);

    if (bSilentMode) {
        if (bHotMode)
            StartHotModeRun();
        else
            ExportData();
        // Nobody is at an unattended run's window: a run that stopped in its preparation
        // ends the process (without a backup) instead of waiting there.
        ExitApplication(false);
    }

    fillCounts();

    if (const auto& check = exportProcedures().StartBackgroundVersionCheck)
        check(App::WebSite() + "/Applications/General/VELKAR/VELKAR.html", "VELKAR Export for Olvane");
}

} // namespace

void Form_Load()
{
    g_machineFolderProblem = platform::machineFolderProblem();
    frmMain& w = Main();
    SetOwnProcessPriority(static_cast<int32_t>(platform::BELOW_NORMAL_PRIORITY_CLASS));
    strSubscriberFilterFile = App::Path() + "/SubscriberMessageBackupFilterTable.velkar.txt";
    strDLFilterFile = App::Path() + "/DistributionListMembershipFilterTable.velkar.txt";
    w.frmMain_Auto_Init();
    InitalizeLanguages();
    registerEventSource();
    bSilentMode = CommandLineContains("Silent");
    // An unattended process is one run from here on: a stop by a signal reports it.
    SetRunActive(bSilentMode);
    // A run that a task's crontab line started is that task's last run. Its output is
    // appended to the task's output file run after run: a line with the time opens it.
    if (bSilentMode && platform::recordScheduledRunStart(vb::Clock()) == S_OK)
        std::fprintf(stderr, "%s: a scheduled run started at %s\n", prompt::kProgramTitle, vb::Now().c_str());
    bLimitedBackup = false;
    bHotMode = false;
    chooseBackupLocation();
    if (CommandLineContains("/DebugMode"))
        w.mnuIncludeDebugInfo->setChecked(true);

    try {
        checkServerAndStart();
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        const VbError e = currentVbError();
        const std::string reason = myLoadResString(2002) + e.description + " " + vb::Str(e.number);
        ShowErrorMessage(reason, false);
        ShowErrorMessage(myLoadResString(2003), false);
        // The error, not "Exiting application...", is why the program ends.
        NoteMessageShown(reason);
        ExitApplication(false);
    }
}

void EnterLimitedBackupMode()
{
    frmMain& w = Main();
    bLimitedBackup = true;
    bHotMode = true;
    g_limitedBackupIncludesMessages = w.chkIncludeSubscriberMessages->isChecked();
    w.txtDatabasePath->setText(QString::fromStdString(strBackupDBPath));
}

void StartHotModeRun()
{
    frmMain& w = Main();
    StatementGuard guard([](const VbError& e) { prompt::MsgBox("Error in Activate on frmMain:" + e.description); });
    guard([&] {
        if (bLimitedBackup) {
            w.setWindowTitle("VELKAR Export - Limited User Backup Mode");
            w.chkIncludeSubscriberMessages->setChecked(g_limitedBackupIncludesMessages);
            if (w.chkIncludeSubscriberMessages->isChecked())
                w.optIncludeMessagesForAllSubscribers->setChecked(true);
        } else {
            w.setWindowTitle("VELKAR Export - Hot Mode Migration, Gathering Backup Data");
        }
    });
    guard([&] {
        if (!bSilentMode)
            w.show();
    });
    guard([&] {
        DisableControls();
        w.mnuOptions->menuAction()->setEnabled(false);
        w.mnuOptions2->menuAction()->setEnabled(false);
        w.cmdUNC->setEnabled(false);
        w.cmdBrowseForDB->setEnabled(false);
        w.cmdExit->setEnabled(false);
    });
    guard([] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        pauseForWindow(10);
    });
    if (!bAcquireRunLock())
        ExitApplication(false);
    guard([] { OpenLogFile(GenerateNewLogFileName()); });
    guard([&] {
        if (bLimitedBackup) {
            LogLine("    Backing up in limited user backup mode - gathering dependency information for selected "
                    "users only");
            ReportChosenSubscribersNotListed();
        } else {
            strBackupDBPath = w.txtDatabasePath->text().toStdString();
            strBackupConnectString = db::ado::jetConnectString(strBackupDBPath);
            LogLine("    Backing up in hot mode migration setup - gathering dependency information for selected "
                    "objects");
        }
    });
    guard([&] {
        if (w.chkIncludeSubscriberMessages->isChecked())
            LogLine("    Including messages in the backup");
    });
    guard([&] {
        if (w.chkIncludeSecureMessages->isChecked())
            LogLine("    Including secure messages");
    });
    guard([] {
        if (const auto& gather = exportProcedures().GatherDependencyInformation)
            gather();
    });
    guard([] {
        if (const auto& update = exportProcedures().UpdateCountsonForm)
            update();
    });
    guard([] { pauseForWindow(5); });
    guard([] { ExportData(); });
}

void Form_Activate()
{
    StatementGuard guard([](const VbError& e) { prompt::MsgBox("Error in Activate on frmMain:" + e.description); });
    guard([] {
        if (!platform::acquireSingleInstance(App::EXEName())) {
            prompt::MsgBox("Only one copy of VELKAR Export can be running at a time.");
            ExitApplication(false);
        }
    });
    if (!bHotMode || bExportInProgress())
        return;
    guard([] {
        frmMain& w = Main();
        w.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    });
    StartHotModeRun();
}

void ConfirmExit()
{
    if (Main().cmdExport->isEnabled())
        ExitApplication(false);
    if (prompt::MsgBox(myLoadResString(2011), prompt::Buttons::YesNo) == prompt::Answer::Yes) {
        LogLine("\r\n**USER ELECTED TO TERMINATE EXPORT**");
        ExitApplication(false);
    }
}
