/*
 * Lets the operator choose the subscribers of a limited backup and lists them in the backup
 * database. Form_Load settles which modes are offered and loads the grid; the mode procedures then
 * fill it with rows from the server. cmdExit_Click takes the ticked rows, asks the server again
 * for each subscriber's current data and writes it to ObjectsToBackup.
 * ShowChooseSubscribersToBackup wraps this in one modal call, so strBackupDBPath must name the
 * backup database before it is called.
 */
#include "export/selection/frmChooseSubscribersToBackup.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/run/ObjectsToBackup.h"
#include "export/selection/ChooserNumbers.h"
#include "platform/db/Ado.h"

#include <QComboBox>

using namespace chooser;

namespace {

const ChooserLook kLook = {
    "frmChooseSubscribersToBackup",
    "Select Subscribers",
    "Select Subscribers to Back Up",
    "cmbSubscriberSelectType",
    "txtSubscriberExtensionRangeLow",
    "txtSubscriberExtensionRangeHigh",
    "txtUsersInGrid",
    "Users in Grid",
    "&Add Subscribers To Grid",
    "&Backup",
    true,
    true,
    nullptr,
    "users",
};

const ChooserMode kArchived = {kMode12, "Archived Mailboxes", ModeInput::None};

} // namespace

frmChooseSubscribersToBackup::frmChooseSubscribersToBackup(QWidget* parent) : SubscriberChooser(kLook, parent)
{
    setModal(true);
    Form_Load();
}

void frmChooseSubscribersToBackup::Form_Load()
{
    StatementGuard guard([this](const VbError& e) { ShowProcedureError("(error):", e, "Form_Load"); });
    std::vector<ChooserMode> modes = {kAll};
    // A count that fails is shown, and the archived mailboxes are offered all the same.
    bool archived = true;
    db::ado::Recordset rs;
    guard([&] {
        OpenServerQuery(rs, "SELECT count(*) from vw_subscriber where subscribertype=0 and callhandlerobjectid IS "
                            "NOT NULL");
        archived = rs.Fields(0).Value().toDouble() > 0;
    });
    // Stands outside the guarded step, so the recordset is closed too when the count query or the
    // read of its field failed halfway.
    CloseQuietly(rs);
    if (archived)
        modes.push_back(kArchived);
    // Added after the optional entry, which keeps Archived Mailboxes second: the numbers run 1,
    // 12, 2, 6, 7, 10, 11 with it and 1, 2, 6, 7, 10, 11 without.
    modes.insert(modes.end(), {kRange, kCsv, kCos, kDisplayName, kCosName});
    SetModes(modes);
    LoadGridAndClassesOfService();
}

void frmChooseSubscribersToBackup::AddSubscribersByExtensionRange()
{
    // The server narrows the rows by every access id of a subscriber (alternate
    // extensions too), comparing zero-padded texts; each row is then tested as a number.
    AddByExtensionRange(
        "AddSubscribersByExtensionRange",
        [](double low, double high) {
            // Padding to twenty characters makes text order agree with number order: 0100 and 100
            // become the same text, which lies between the padded 99 and 101. DISTINCT works on
            // the pair of subscriber and access id, so a subscriber with the ids 120 and 130 comes
            // back twice for 120 to 130.
            return std::pair<std::string, std::vector<db::Value>>(
                "SELECT DISTINCT vw_Subscriber.SubscriberObjectID as ObjectID, vw_DTMFAccessID.DTMFAccessID "
                "FROM vw_Subscriber INNER JOIN vw_DTMFAccessID "
                "ON vw_Subscriber.SubscriberObjectID=vw_DTMFAccessID.ParentObjectID WHERE Subscribertype in (1,3) "
                "AND right('00000000000000000000' + vw_dtmfaccessid.DtmfAccessId,20) between ? and ?",
                {db::Value(PaddedLowerBound(low)), db::Value(PaddedUpperBound(high))});
        },
        "No subscribers found in the backed up database.");
}

void frmChooseSubscribersToBackup::AddarchivedMailboxes()
{
    // Uses the same two conditions as the count in Form_Load, so a count above zero there means
    // rows here.
    AddEachRow("AddarchivedMailboxes",
               "SELECT Alias, SubscriberObjectID as ObjectID from vw_Subscriber WHERE SubscriberType=0 AND "
               "CallHandlerObjectID IS NOT NULL ORDER BY Alias",
               {}, "");
}

void frmChooseSubscribersToBackup::cmdExit_Click()
{
    const std::vector<int> ticked = myGrid->TickedRows();
    if (ticked.empty()) {
        prompt::MsgBox("No subscribers selected for backup.");
        return;
    }
    strBackupConnectString = db::ado::jetConnectString(strBackupDBPath);

    // Each ticked subscriber gets one complete row or none: a fault while it is checked,
    // looked up or added is shown and leaves that one out, and the others are still listed.
    StatementGuard guard = ProcedureGuard("cmdExit_Click");
    int listed = 0;
    int notListed = 0;
    for (int row : ticked) {
        const std::string id = myGrid->Text(row, "ObjectID");
        db::ado::Recordset rs;
        const bool done = guard([&] {
            // A second ticked row of the same subscriber ends here: it counts as listed but adds
            // no row, so two ticked rows of one subscriber give a count of 2 and one row.
            if (bSubscriberIsListedForBackup(id)) {
                ++listed;
                return;
            }
            // The call handler and the alias come from the server again, not from the grid.
            OpenServerQuery(rs, "SELECT CallHandlerObjectID, Alias from vw_subscriber where SubscriberObjectID=?",
                            {db::Value(id)});
            const int found = rs.RecordCount();
            std::string callHandler;
            std::string alias;
            if (found == 1) {
                callHandler = strAvoidNull(rs, "CallHandlerObjectID");
                alias = strAvoidNull(rs, "Alias");
            }
            CloseQuietly(rs);
            if (found != 1) {
                // Not a fault to the guard: done stays true, so this subscriber raises neither
                // listed nor notListed.
                prompt::MsgBox("Could not find subscriber in local database using ObjectID=" + id);
                return;
            }
            AddChosenSubscriberForBackup(callHandler, id, alias);
            ++listed;
        });
        // A fault skipped the close inside the step, so it is made up for here.
        if (!done) {
            CloseQuietly(rs);
            ++notListed;
        }
    }
    lChosenSubscribersNotListed += notListed;
    m_written = listed;
    Unload(true);
}

void frmChooseSubscribersToBackup::cmdCancel_Click()
{
    if (Filling())
        return;
    ExitApplication(true);
}

int ShowChooseSubscribersToBackup()
{
    frmChooseSubscribersToBackup chooser;
    chooser.exec();
    return chooser.SubscribersWritten();
}
