#pragma once
// The backup subscriber chooser "VELKAR Export for Olvane" (frmChooseSubscribersToBackup)
// of a limited backup: the operator fills the grid as in the subscriber chooser (with
// "Archived Mailboxes" in place of the filter file, offered when the server has any),
// ticks the subscribers to back up, and "&Backup" lists each one in ObjectsToBackup of
// the run's backup database (strBackupDBPath). It never reads or writes the subscriber
// filter file and never touches the main window.
//
// "&Backup" lists each ticked subscriber on its own: a database fault while one is
// checked, looked up or added is shown, leaves that one out (counted in
// lChosenSubscribersNotListed, so the run reports it) and the others are still listed.
// A subscriber that the server no longer holds is left out with a box naming it; each
// subscriber is listed once. The chooser is unloaded at the end however many were listed.

#include "export/selection/SubscriberChooser.h"

class frmChooseSubscribersToBackup : public chooser::SubscriberChooser
{
    Q_OBJECT
public:
    // Builds the window and runs Form_Load.
    explicit frmChooseSubscribersToBackup(QWidget* parent = nullptr);

    // The modes ("Archived Mailboxes" second when the server has an archived mailbox),
    // the grid emptied, the classes of service read.
    void Form_Load();
    // Sets strBackupConnectString to the backup database and lists every ticked
    // subscriber in ObjectsToBackup, then unloads the chooser. Without a ticked row shows
    // "No subscribers selected for backup." and stays.
    void cmdExit_Click() override;
    // Asks "Are you sure you want to quit?": Yes ends the program, No keeps the chooser.
    void cmdCancel_Click() override;

    // The number of ticked subscribers that "&Backup" found listed in ObjectsToBackup
    // afterwards; 0 until it succeeded, and after a close by the frame.
    int SubscribersWritten() const { return m_written; }

protected:
    void AddSubscribersByExtensionRange() override;
    void RunModeTwelve() override { AddarchivedMailboxes(); }
    void ClosedByFrame() override { m_written = 0; }

private:
    void AddarchivedMailboxes();

    int m_written = 0;
};

// Shows the backup subscriber chooser modally and returns when it is gone: the number of
// chosen subscribers listed in ObjectsToBackup, 0 when it was closed by its frame. A
// confirmed "&Cancel" ends the program.
int ShowChooseSubscribersToBackup();
