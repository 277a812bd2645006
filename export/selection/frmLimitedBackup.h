#pragma once
// The dialog "Limited Backup of Subscribers": a limited backup exports a few chosen
// subscribers and the objects they reference directly instead of the whole server, for
// moving a few users out of a very large installation. Start-up shows it modally when
// the program is started with "/LimitedBackup", before the settings are loaded.
//
// The operator picks the folder the run folder is made in, whether the chosen
// subscribers' voice messages (and secure messages) go into the backup, and presses
// "&Select Subscribers": the dialog makes the run folder and its backup database from
// the template, hands the message ticks to the main window, and opens the backup
// subscriber chooser (exportProcedures().ShowBackupSubscriberChooser), which writes the
// chosen subscribers into ObjectsToBackup of that database. Then the dialog hides and
// start-up marks the run as a limited backup.
//
// Controls carry the system's names as members and object names; paths use "/".

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmLimitedBackup : public QDialog
{
    Q_OBJECT
public:
    // Builds the dialog and runs Form_Load.
    explicit frmLimitedBackup(QWidget* parent = nullptr);

    QLabel* lblLblDescription;
    QLabel* lblDescription2;
    QGroupBox* frmStoreDatabaseAt;
    QLineEdit* txtDatabasePath; // read-only, always ending in "/"
    QPushButton* cmdBrowseForDB;
    QPushButton* cmdUNC;
    QCheckBox* chkIncludeMessages;
    QCheckBox* chkIncludeSecureMessages; // available only while messages are ticked, on servers from 5.0.0.0
    QPushButton* cmdGo;
    QPushButton* cmdCancel;

    // The folder box takes the main window's target box.
    void Form_Load();
    // The folder chooser; cancel changes nothing.
    void cmdBrowseForDB_Click();
    // A typed folder that exists and can be written; otherwise its message and no change.
    void cmdUNC_Click();
    // Ticked: the secure tick becomes available on servers from 5.0.0.0 on (elsewhere it
    // stays unavailable and unticked). Unticked: the secure tick is cleared and unavailable.
    void chkIncludeMessages_Click();
    // Ticked: the password dialog, modal; without an accepted password the tick is
    // cleared again. Unticked: strSecureMessagePassword is emptied.
    void chkIncludeSecureMessages_Click();
    // The account check (messages ticked), the run folder, the backup database from the
    // template, the ticks into the main window, the backup subscriber chooser; then the
    // dialog hides, and the run goes on with whatever the chooser listed in
    // ObjectsToBackup (nothing, when it was closed by its frame). A stop leaves it open
    // with its message. A run-time failure shows "Error in cmdGo_Click on
    // frmLimitedBackup:" with its description and the handler goes on.
    void cmdGo_Click();
    // Asks "Are you sure you want to quit?": Yes ends the program, No keeps the dialog.
    void cmdCancel_Click();

    // True once "Select Subscribers" completed: the chooser has been shown and is gone.
    bool bSelectionDone() const { return m_bSelectionDone; }

protected:
    // The close box is Cancel.
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_bSelectionDone = false;
};

// Start-up's limited-backup dialog: shows frmLimitedBackup modally and keeps it loaded
// (hidden) afterwards. True when the selection was done into the new backup database
// (strBackupDBPath, strBackupConnectString); false at once, with a message, in a silent
// run, which has nobody to choose.
bool ShowLimitedBackupDialog();
