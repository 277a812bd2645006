// The limited-backup dialog driven through its controls' object names on the offscreen
// platform, with a fake backup subscriber chooser; a whole limited backup of a few
// subscribers of the demo server, from the dialog through the gathering to the driver;
// and one whose real chooser was closed by its frame.

#include "export/selection/frmLimitedBackup.h"

#include "demo/DemoServerFixture.h"
#include "demo/DemoStreamFiles.h"
#include "export/base/App.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/WorkStationInfo.h"
#include "export/handlers/ExportCallHandlers.h"
#include "export/run/BackupFolders.h"
#include "export/run/ExportSteps.h"
#include "export/run/ObjectsToBackup.h"
#include "export/selection/frmChooseSubscribersToBackup.h"
#include "export/selection/modHotMode.h"
#include "export/services/RegistryAPI.h"
#include "export/services/Settings.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/system/ExportInterviewers.h"
#include "export/system/ExportNameLookupHandlers.h"
#include "export/testing/DemoServerWalk.h"
#include "export/testing/SubscriberTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/Startup.h"
#include "export/windows/frmEnterPWForSecureMessages.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

const char* const kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr";

class frmLimitedBackupTest : public SubscriberTestFixture
{
protected:
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", programFolder + "/emptydb.mdb");
        backups = programFolder + "/Backups/";
        fs::create_directories(backups);
        frmMain& w = forms::frmMain();
        w.hide();
        w.txtDatabasePath->setText(QString::fromStdString(backups));
        w.chkIncludeSubscriberMessages->setChecked(false);
        exportProcedures() = ExportProcedures{};
        chooserShown = 0;
    }

    void TearDown() override
    {
        exportProcedures() = ExportProcedures{};
        CoreTestFixture::TearDown();
    }

    // A chooser that puts these subscribers (primary call handler, own id) into
    // ObjectsToBackup with the program's own writer and says how many it wrote.
    void chooseSubscribers(std::vector<std::pair<std::string, std::string>> subscribers)
    {
        exportProcedures().ShowBackupSubscriberChooser = [this, subscribers] {
            ++chooserShown;
            // As the real chooser, it reports what it wrote, never a failure.
            int written = 0;
            try {
                for (const auto& [callHandlerId, subscriberId] : subscribers)
                    written += AddChosenSubscriberForBackup(callHandlerId, subscriberId, "chosen") ? 1 : 0;
            } catch (const VbError&) {
            }
            return written;
        };
    }

    // Answers the password dialog as soon as it is shown modally: the password typed
    // twice and Apply, or (with nothing) Cancel; a dialog still open afterwards is
    // closed through its frame.
    static void answerPasswordDialog(std::optional<std::string> password)
    {
        QTimer::singleShot(0, [password] {
            auto& dialog = forms::frmEnterPWForSecureMessages();
            if (QApplication::activeModalWidget() != &dialog)
                return;
            if (password) {
                dialog.txtPassword->setText(QString::fromStdString(*password));
                dialog.txtPasswordConfirm->setText(QString::fromStdString(*password));
                dialog.cmdApply->click();
            } else {
                dialog.cmdCancel->click();
            }
            if (dialog.isVisible())
                dialog.close();
        });
    }

    // The run folders under the backup location.
    std::vector<fs::path> runFolders() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(backups))
            out.push_back(e.path());
        return out;
    }

    // The rest of a limited backup after the dialog: start-up's part, then the activation
    // with the gathering, the counts and the steps that export what ObjectsToBackup
    // lists. The run's exit status.
    static int runLimitedBackup()
    {
        EnterLimitedBackupMode();
        LoadSettings(false);
        ExportProcedures& p = exportProcedures();
        p.GatherDependencyInformation = GatherDependencyInformation;
        p.UpdateCountsonForm = UpdateCountsonForm;
        p.ExportCallHandlers = ExportCallHandlers;
        p.ExportSubscribers = ExportSubscribers;
        p.ExportInterviewers = ExportInterviewers;
        p.ExportNameLookupHandlers = ExportNameLookupHandlers;
        bSilentMode = true;
        try {
            StartHotModeRun();
        } catch (const ProcessExit& e) {
            return e.status;
        }
        ADD_FAILURE() << "the run ends the program";
        return -1;
    }

    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> out;
        for (const prompt::Shown& s : prompt::shown())
            out.push_back(s.text);
        return out;
    }

    std::string backups;
    int chooserShown = 0;
};

TEST_F(frmLimitedBackupTest, OpensOnTheMainWindowsFolderWithMessagesOff)
{
    frmLimitedBackup dialog;
    EXPECT_EQ(dialog.windowTitle(), "Limited Backup of Subscribers");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("txtDatabasePath")->text().toStdString(), backups);
    EXPECT_TRUE(dialog.txtDatabasePath->isReadOnly());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkIncludeMessages")->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkIncludeSecureMessages")->isEnabled());
    EXPECT_EQ(dialog.findChild<QPushButton*>("cmdGo")->text(), "&Select Subscribers");
    saveScreenshot(dialog, "frmLimitedBackup");
}

TEST_F(frmLimitedBackupTest, SecureMessagesNeedMessagesAServerFrom50AndAnAcceptedPassword)
{
    struct Case
    {
        const char* name;
        int major;
        std::optional<std::string> password; // nothing: the password dialog is cancelled
        bool secureOffered;
        bool secureTicked;
    };
    const Case cases[] = {
        {"an accepted password", 5, "Secret123", true, true},
        {"a cancelled password dialog", 5, std::nullopt, true, false},
        {"a refused password, then the close box", 5, "secret", true, false},
        {"a server before 5.0", 4, "Secret123", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setServerVersion(c.major, 0, 3, 100);
        strSecureMessagePassword.clear();
        frmLimitedBackup dialog;
        dialog.show();
        dialog.chkIncludeMessages->click();
        EXPECT_EQ(dialog.chkIncludeSecureMessages->isEnabled(), c.secureOffered);
        if (c.secureOffered) {
            answerPasswordDialog(c.password);
            dialog.chkIncludeSecureMessages->click();
        }
        EXPECT_EQ(dialog.chkIncludeSecureMessages->isChecked(), c.secureTicked);
        EXPECT_EQ(strSecureMessagePassword, c.secureTicked ? *c.password : "");
        // Unticking the messages takes the secure messages and their password with them.
        dialog.chkIncludeMessages->click();
        EXPECT_FALSE(dialog.chkIncludeSecureMessages->isChecked());
        EXPECT_FALSE(dialog.chkIncludeSecureMessages->isEnabled());
        EXPECT_EQ(strSecureMessagePassword, "");
    }
}

TEST_F(frmLimitedBackupTest, FolderComesFromTheChooserOrATypedPath)
{
    const std::string share = programFolder + "/share";
    fs::create_directories(share);
    struct Case
    {
        const char* name;
        const char* button;
        std::optional<std::string> answer;
        std::string folder;
        const char* message;
    };
    const Case cases[] = {
        {"a chosen folder", "cmdBrowseForDB", share, share + "/", nullptr},
        {"a cancelled chooser", "cmdBrowseForDB", std::nullopt, backups, nullptr},
        {"a typed folder without its slash", "cmdUNC", share, share + "/", nullptr},
        {"a typed folder that does not exist", "cmdUNC", share + "/missing", backups,
         "Cannot connect to this location - make sure you entered the full UNC path correctly and the account you're "
         "logged in as has rights to it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt::clearShown();
        prompt::scriptTexts({c.answer});
        frmLimitedBackup dialog;
        dialog.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(dialog.txtDatabasePath->text().toStdString(), c.folder);
        EXPECT_EQ(prompt::shown().size(), c.message ? 2u : 1u);
        if (c.message) {
            EXPECT_EQ(prompt::shown().back().text, c.message);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(frmLimitedBackupTest, SelectSubscribersMakesTheRunDatabaseAndOpensTheChooser)
{
    const std::pair<std::string, std::string> ann{"{CH-ANN-00001}", "{SUB-ANN-0001}"};
    const std::pair<std::string, std::string> bob{"{CH-BOB-00001}", "{SUB-BOB-0001}"};
    const std::string accountMismatch = "Currently logged in user is not the account associated with the KxQmMgr "
                                        "service.";
    struct Case
    {
        const char* name;
        bool messages;
        bool serviceAccountIsOurs;
        std::string folder;
        bool templatePresent;
        std::vector<std::pair<std::string, std::string>> chosen;
        bool stays;      // the dialog stays open for another try
        int chooserRuns; // how often the chooser was shown
        bool selectionDone;
        std::vector<std::string> messagePrefixes;
    };
    const Case cases[] = {
        {"two subscribers", false, false, "", true, {ann, bob}, false, 1, true, {}},
        {"messages under the core service's account", true, true, "", true, {ann}, false, 1, true, {}},
        {"messages under another account", true, false, "", true, {ann}, true, 0, false, {accountMismatch}},
        {"a folder that does not exist",
         false,
         false,
         "/missing/folder/",
         true,
         {ann},
         true,
         0,
         false,
         {"Error", "Error creating empty backup folder for backup to store data in."}},
        // Closed by its frame: the run goes on with what ObjectsToBackup holds, nothing.
        {"a chooser that chose nothing", false, false, "", true, {}, false, 1, true, {}},
        {"the same subscriber twice", false, false, "", true, {ann, ann}, false, 1, true, {}},
        // The copy's failure is shown and the chooser opens all the same; the run then
        // finds no backup database and ends without a backup.
        {"no template: the chooser cannot write",
         false,
         false,
         "",
         false,
         {ann},
         false,
         1,
         true,
         {"Error in cmdGo_Click on frmLimitedBackup:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        CreateRegistryKey(HKEY_LOCAL_MACHINE, kServiceKey);
        SetRegistryValue(HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName", kRegistryText,
                         db::Value(c.serviceAccountIsOurs ? ".\\" + objWorkStationInfo().UserName() : "OTHER\\svc"));
        if (!c.templatePresent)
            fs::remove(programFolder + "/emptydb.mdb");
        chooseSubscribers(c.chosen);
        frmLimitedBackup dialog;
        dialog.show();
        if (!c.folder.empty())
            dialog.txtDatabasePath->setText(QString::fromStdString(c.folder));
        dialog.chkIncludeMessages->setChecked(c.messages);
        dialog.cmdGo->click();

        EXPECT_EQ(dialog.isVisible(), c.stays);
        EXPECT_EQ(chooserShown, c.chooserRuns);
        EXPECT_EQ(dialog.bSelectionDone(), c.selectionDone);
        const std::vector<std::string> texts = shownTexts();
        ASSERT_EQ(texts.size(), c.messagePrefixes.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].rfind(c.messagePrefixes[i], 0), 0u) << texts[i];
        if (c.stays && c.messages) {
            EXPECT_NE(texts[0].find("KxQmMgr service account=[OTHER\\svc]"), std::string::npos);
        }
        if (c.chooserRuns == 0 && c.folder.empty()) {
            EXPECT_TRUE(runFolders().empty()) << "no run folder before the checks pass";
        }
        if (c.selectionDone && c.templatePresent) {
            // The run folder with its database in the chosen folder; the ticks handed on.
            ASSERT_EQ(runFolders().size(), 1u);
            EXPECT_EQ(fs::path(strBackupDBPath).parent_path(), runFolders()[0]);
            EXPECT_EQ(strBackupConnectString, db::ado::jetConnectString(strBackupDBPath));
            EXPECT_EQ(CountObjectsListedForBackup(BackupObjectType::Subscriber),
                      static_cast<int32_t>(std::set(c.chosen.begin(), c.chosen.end()).size()));
            EXPECT_EQ(forms::frmMain().chkIncludeSubscriberMessages->isChecked(), c.messages);
        }
    }
}

TEST_F(frmLimitedBackupTest, CancelAndTheCloseBoxAskBeforeTheProgramEnds)
{
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        frmLimitedBackup dialog;
        dialog.show();
        const auto leave = [&] {
            if (closeBox)
                dialog.close();
            else
                dialog.cmdCancel->click();
        };
        prompt::clearShown();
        prompt::scriptAnswers({prompt::Answer::No});
        leave();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Are you sure you want to quit?"});
        // The end of the program is thrown in tests; it must not pass through the
        // toolkit's event handling, so Yes is given to the handler both ways share.
        prompt::scriptAnswers({prompt::Answer::Yes});
        EXPECT_THROW(dialog.cmdCancel_Click(), ProcessExit);
        EXPECT_EQ(chooserShown, 0);
    }
}

TEST_F(frmLimitedBackupTest, WhileAnotherRunIsInProgressNoRunFolderIsMade)
{
    // Another process holds the run lock (the lock file acquireSingleInstance names): a
    // child of this test that takes it and waits to be killed, so that nothing outlives
    // the test holding the lock or its output.
    const std::string lockFile = machineFolder + "/" + App::EXEName() + "_export_run.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        const char taken = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    const bool held = ::read(ready[0], &taken, 1) == 1 && taken == 1;
    ::close(ready[0]);
    const auto endHolder = [holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    };
    if (!held) {
        endHolder();
        FAIL() << "the lock holder did not take the lock";
    }

    chooseSubscribers({{"{CH-ANN-00001}", "{SUB-ANN-0001}"}});
    frmLimitedBackup dialog;
    dialog.show();
    dialog.cmdGo->click();
    endHolder();

    EXPECT_EQ(chooserShown, 0);
    EXPECT_FALSE(dialog.bSelectionDone());
    EXPECT_TRUE(runFolders().empty()) << "a run folder made beside a run could be taken for a killed run's";
    const std::vector<std::string> texts = shownTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Another VELKAR Export run is in progress on this machine.", 0), 0u) << texts[0];
}

TEST_F(frmLimitedBackupTest, ASilentRunHasNobodyToChooseAndMakesNoBackup)
{
    bSilentMode = true;
    chooseSubscribers({{"{CH-ANN-00001}", "{SUB-ANN-0001}"}});
    EXPECT_FALSE(ShowLimitedBackupDialog());
    EXPECT_EQ(chooserShown, 0);
    EXPECT_TRUE(runFolders().empty());
}

// The dialog with the fake chooser, the rest of start-up, then the activation: the
// gathering, the counts and the driver, with the steps that export what ObjectsToBackup
// lists.
TEST_F(frmLimitedBackupTest, ALimitedBackupHoldsTheChosenSubscribersAndWhatTheyReference)
{
    makeServerDatabase("");
    db::ado::closeCachedConnections();
    demo::buildServerFixture(machineFolder + "/OlvaneDb", machineFolder, demo::DemoServerSize{12});
    demo::writeStreamFiles(streamFiles);
    const DemoServerWalk walk(machineFolder + "/OlvaneDb");
    const auto all = walk.subscribers();
    const std::vector<std::pair<std::string, std::string>> chosen = {all[0], all[3], all[7]};
    chooseSubscribers(chosen);

    frmLimitedBackup dialog;
    dialog.show();
    dialog.cmdGo->click();
    ASSERT_TRUE(dialog.bSelectionDone());
    const std::string database = strBackupDBPath;
    EXPECT_NE(runLimitedBackup(), 1) << "a backup was made";

    std::vector<ListedRow> selected;
    for (const auto& [callHandlerId, subscriberId] : chosen)
        selected.emplace_back(callHandlerId, subscriberId, 1, true);
    const std::set<ListedRow> expected = walk.gatheredFrom(selected);
    ASSERT_GT(expected.size(), selected.size()) << "the chosen subscribers reference other objects";

    auto backup = db::dao::Database::OpenDatabase(database);
    const auto column = [&](const std::string& table, const std::string& field) {
        std::multiset<std::string> values;
        auto rs = backup->OpenRecordset(table);
        for (; !rs->Eof(); rs->MoveNext())
            values.insert(rs->Fields(field).Value().toText());
        return values;
    };
    std::set<ListedRow> listed;
    {
        auto rs = backup->OpenRecordset("ObjectsToBackup");
        for (; !rs->Eof(); rs->MoveNext()) {
            const db::Value subscriber = rs->Fields("SubscriberObjectID").Value();
            listed.emplace(rs->Fields("ObjectID").Value().toText(),
                           subscriber.isNull() ? "<null>" : subscriber.toText(),
                           rs->Fields("ObjectType").Value().toLong(), rs->Fields("Selected").Value().toBool());
        }
    }
    EXPECT_EQ(listed, expected);

    const ExpectedTables tables = expectedTables(expected);
    EXPECT_EQ(column("Subscribers", "ObjectID"), tables.subscribers);
    EXPECT_EQ(column("CallHandlers", "ObjectID"), tables.callHandlers);
    EXPECT_EQ(column("Interviewers", "ObjectID"), tables.interviewers);
    EXPECT_EQ(column("NameLookupHandlers", "ObjectID"), tables.nameLookupHandlers);

    frmMain& w = forms::frmMain();
    // Subscribers, the other call handlers and interview handlers listed, as counted.
    EXPECT_EQ(w.lblMailUsersCount->text().toStdString(), std::to_string(tables.subscribers.size()));
    EXPECT_EQ(w.lblCallHandlerCount->text().toStdString(),
              std::to_string(tables.callHandlers.size() - tables.subscribers.size()));
    EXPECT_EQ(w.lblInterviewHandlerCount->text().toStdString(), std::to_string(tables.interviewers.size()));
    EXPECT_EQ(w.windowTitle(), "VELKAR Export - Limited User Backup Mode");
    w.lblRule->setVisible(true);
    w.lblRuleCount->setVisible(true);
}

// "Closing the window by its frame ... the run continues with whatever ObjectsToBackup
// holds: nothing": the real chooser closed by its frame, then the rest of the run.
TEST_F(frmLimitedBackupTest, AChooserClosedByItsFrameGoesOnWithNothingListedAndMakesItsBackup)
{
    makeServerDatabase("");
    db::ado::closeCachedConnections();
    demo::buildServerFixture(machineFolder + "/OlvaneDb", machineFolder, demo::DemoServerSize{12});
    demo::writeStreamFiles(streamFiles);
    exportProcedures().ShowBackupSubscriberChooser = ShowChooseSubscribersToBackup;
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<frmChooseSubscribersToBackup*>(w); c && c->isVisible())
                c->close();
    });

    frmLimitedBackup dialog;
    dialog.show();
    dialog.cmdGo->click();
    ASSERT_TRUE(dialog.bSelectionDone());
    EXPECT_FALSE(dialog.isVisible());
    const std::string database = strBackupDBPath;
    // A backup; its only error lines are those of the steps this test does not wire.
    EXPECT_EQ(runLimitedBackup(), 3) << logText();
    for (const std::string& line : logLinesWith("(error)"))
        EXPECT_NE(line.find("is not built into this program"), std::string::npos) << line;
    EXPECT_EQ(logLinesWith("No objects found in the ObjectsToBackup table so there is no dependency information to "
                           "be gathered...")
                  .size(),
              1u);
    EXPECT_TRUE(IsCompleteBackup(fs::path(database).parent_path().string())) << "a backup was made";
    auto backup = db::dao::Database::OpenDatabase(database);
    for (const char* table : {"ObjectsToBackup", "Subscribers"}) {
        auto rs = backup->OpenRecordset(table);
        EXPECT_EQ(rs->RecordCount(), 0) << table;
    }
}

} // namespace
