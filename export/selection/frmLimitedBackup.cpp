/*
 * Prepares a limited backup: the operator picks a folder and the message options, and cmdGo_Click
 * makes the run folder, copies an empty database to strBackupDBPath and opens the subscriber
 * chooser on it. The order there matters, since the run lock must be held before the folder exists
 * and the connection string set before the chooser writes. ShowLimitedBackupDialog reuses one
 * hidden dialog between calls and tells its caller through bSelectionDone() whether the selection
 * step was passed. Closing the window is treated as Cancel.
 */
#include "export/selection/frmLimitedBackup.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/run/BackupFolders.h"
#include "export/run/ExportData.h"
#include "export/run/ExportSteps.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/modCommon.h"
#include "export/windows/BackupLocationPrompts.h"
#include "export/windows/frmEnterPWForSecureMessages.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kForm = "frmLimitedBackup";

// Returns the widget with its own type, so a member can be created, named and assigned in one
// expression.
template <class W> W* named(const char* name, W* w)
{
    w->setObjectName(name);
    return w;
}

QLabel* wrapped(const char* name, const char* text)
{
    auto* label = named(name, new QLabel(QString::fromUtf8(text)));
    label->setWordWrap(true);
    return label;
}

} // namespace

frmLimitedBackup::frmLimitedBackup(QWidget* parent) : QDialog(parent)
{
    setObjectName(kForm);
    setWindowTitle("Limited Backup of Subscribers");
    setModal(true);

    lblLblDescription = wrapped(
        "lblLblDescription",
        "This mode backs up only a chosen subset of subscribers, which saves time when a few users are moving out of "
        "a very large installation.  The backup does not include everything in the directory: only the chosen users "
        "and the call handlers, interviewers, subscribers, schedules and name lookup handlers they reference "
        "directly.  Use this mode in special circumstances only.");
    lblDescription2 = wrapped("lblDescription2", "Messages are backed up either for all of the chosen users or for "
                                                 "none of them.  You choose the users after pressing the \"Select "
                                                 "Subscribers\" button.");
    frmStoreDatabaseAt = named("frmStoreDatabaseAt", new QGroupBox("Folder to Store Data:"));
    txtDatabasePath = named("txtDatabasePath", new QLineEdit);
    txtDatabasePath->setReadOnly(true);
    cmdBrowseForDB = named("cmdBrowseForDB", new QPushButton("&Browse"));
    cmdUNC = named("cmdUNC", new QPushButton("&UNC"));
    chkIncludeMessages = named("chkIncludeMessages", new QCheckBox("Include messages for selected subscribers"));
    chkIncludeSecureMessages = named("chkIncludeSecureMessages", new QCheckBox("Include secure messages"));
    // Off until messages are included and the server version allows it; chkIncludeMessages_Click
    // switches it.
    chkIncludeSecureMessages->setEnabled(false);
    cmdGo = named("cmdGo", new QPushButton("&Select Subscribers"));
    cmdCancel = named("cmdCancel", new QPushButton("&Cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them; here a button has to be pressed on purpose.
    for (QPushButton* button : {cmdBrowseForDB, cmdUNC, cmdGo, cmdCancel})
        button->setAutoDefault(false);

    auto* folder = new QHBoxLayout(frmStoreDatabaseAt);
    folder->addWidget(txtDatabasePath, 1);
    folder->addWidget(cmdBrowseForDB);
    folder->addWidget(cmdUNC);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdGo);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblLblDescription);
    layout->addWidget(lblDescription2);
    layout->addWidget(frmStoreDatabaseAt);
    layout->addWidget(chkIncludeMessages);
    layout->addWidget(chkIncludeSecureMessages);
    layout->addLayout(buttons);
    setFixedWidth(520);

    connect(cmdBrowseForDB, &QPushButton::clicked, this, [this] { cmdBrowseForDB_Click(); });
    connect(cmdUNC, &QPushButton::clicked, this, [this] { cmdUNC_Click(); });
    // toggled, unlike clicked, is also emitted when code changes the tick, and
    // chkIncludeMessages_Click relies on that when it clears the secure box.
    connect(chkIncludeMessages, &QCheckBox::toggled, this, [this] { chkIncludeMessages_Click(); });
    connect(chkIncludeSecureMessages, &QCheckBox::toggled, this, [this] { chkIncludeSecureMessages_Click(); });
    connect(cmdGo, &QPushButton::clicked, this, [this] { cmdGo_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    Form_Load();
}

void frmLimitedBackup::Form_Load()
{
    // Read once, when the dialog is built. As the dialog is kept, a later showing starts with the
    // folder it was left with.
    txtDatabasePath->setText(forms::frmMain().txtDatabasePath->text());
}

void frmLimitedBackup::cmdBrowseForDB_Click()
{
    BrowseForBackupFolder(*txtDatabasePath, this, kForm);
}

void frmLimitedBackup::cmdUNC_Click()
{
    AskForUNCBackupFolder(*txtDatabasePath);
}

void frmLimitedBackup::chkIncludeMessages_Click()
{
    if (chkIncludeMessages->isChecked() && bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0)) {
        chkIncludeSecureMessages->setEnabled(true);
        return;
    }
    // Clearing the tick runs its handler, which empties the password.
    chkIncludeSecureMessages->setChecked(false);
    chkIncludeSecureMessages->setEnabled(false);
}

void frmLimitedBackup::chkIncludeSecureMessages_Click()
{
    AskForSecureMessagePassword(*chkIncludeSecureMessages);
}

void frmLimitedBackup::cmdGo_Click()
{
    // Each guarded step below reports its own fault in a box, and the procedure then goes on with
    // the next.
    StatementGuard guard(
        [](const VbError& e) { prompt::MsgBox("Error in cmdGo_Click on frmLimitedBackup:" + e.description); });
    // The dialog is reused, so a true left by an earlier use would otherwise outlast the early
    // returns below.
    m_bSelectionDone = false;

    if (chkIncludeMessages->isChecked()) {
        std::string details;
        if (guard.test([&] { return !bIsLoggedInAccountKxQmMgrServiceAccount(details); })) {
            ShowErrorMessage("Currently logged in user is not the account associated with the KxQmMgr service. Be "
                             "sure you are logged in as the account associated with the KxQmMgr service if you wish "
                             "to include messages in the backup.  Either uncheck the option to include messages to "
                             "continue or exit VELKAR, log in as the correct account and try again.\r\n" +
                                 details,
                             false);
            return;
        }
    }

    // The new run folder stays incomplete while subscribers are chosen: the run lock,
    // taken before it is made, keeps another run from removing it as a killed run's.
    if (!bAcquireRunLock())
        return;
    if (guard.test([&] { return !GenerateBackupDataFileName(txtDatabasePath->text().toStdString()); })) {
        ShowErrorMessage("Error creating empty backup folder for backup to store data in.  Make sure you have rights "
                         "to write to that location and there is room on the partition",
                         false);
        return;
    }
    guard([] {
        // The copy further down does not overwrite, so a database already standing at this path
        // would make it fail.
        if (fso::FileExists(strBackupDBPath))
            fso::DeleteFile(strBackupDBPath);
    });
    // The main window is still hidden, so its own tick handlers ask for no password.
    guard([&] {
        frmMain& w = forms::frmMain();
        w.chkIncludeSubscriberMessages->setChecked(chkIncludeMessages->isChecked());
        w.chkIncludeSecureMessages->setChecked(chkIncludeSecureMessages->isChecked());
    });
    guard([] { fso::CopyFile(App::Path() + "/emptydb.mdb", strBackupDBPath, false); });
    // The chooser's writers reach ObjectsToBackup of the new database through this.
    guard([] { strBackupConnectString = db::ado::jetConnectString(strBackupDBPath); });

    // Whatever the chooser listed (nothing, when it was closed by its frame), the run
    // goes on with what ObjectsToBackup holds.
    guard([&] {
        // The chooser is reached through a table of procedures, and an entry that is not set is
        // skipped.
        if (const auto& chooser = exportProcedures().ShowBackupSubscriberChooser)
            chooser();
    });
    // Set just here, past the returns above, so it stays false while the lock or the folder could
    // not be had. Hiding the dialog ends its exec() but keeps the object for the next use.
    m_bSelectionDone = true;
    hide();
}

void frmLimitedBackup::cmdCancel_Click()
{
    ExitApplication(true);
}

void frmLimitedBackup::closeEvent(QCloseEvent* event)
{
    // The dialog never closes by itself: quitting is Cancel's business.
    event->ignore();
    // The event is ignored before the question is asked: if the operator answers No, this call
    // returns and the dialog must still be open.
    cmdCancel_Click();
}

bool ShowLimitedBackupDialog()
{
    // Tested before the dialog is built, so a silent run neither creates this window nor waits in
    // exec().
    if (bSilentMode) {
        ShowErrorMessage("A limited backup needs an operator to choose its subscribers, so it cannot run silently.",
                         false);
        return false;
    }
    // Loaded once and kept, hidden, after it has been used.
    static QPointer<frmLimitedBackup> dialog;
    // QPointer turns null by itself if the dialog is destroyed, and a new one is made then.
    if (!dialog)
        dialog = new frmLimitedBackup;
    dialog->exec();
    return dialog->bSelectionDone();
}
