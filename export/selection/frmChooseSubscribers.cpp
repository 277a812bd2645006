/*
 * Adds to the shared subscriber chooser what differs for the message export: the mode list, the
 * range query, the reading of the filter file and the two closing buttons. The base class's
 * RunFiller sends modes 2 and 12 to the overrides here and handles the rest itself. Apply writes
 * the ticked rows to strSubscriberFilterFile, mode 12 reads them back, and Cancel looks at whether
 * that file exists to decide about the main window's tick.
 */
#include "export/selection/frmChooseSubscribers.h"

#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/messages/SubscriberFilterFile.h"

#include <QCheckBox>
#include <QComboBox>

using namespace chooser;

namespace {

const ChooserLook kLook = {
    "frmChooseSubscribers",
    "Select Subscribers",
    "Select Subscriber Mailboxes to Back Up",
    "cmbSubscriberSelectType",
    "txtSubscriberExtensionRangeLow",
    "txtSubscriberExtensionRangeHigh",
    "txtUsersInGrid",
    "Users in Grid",
    "&Add Subscribers To Grid",
    "&Apply",
    true,
    true,
    "Loading subscriber data...",
    "users",
};

} // namespace

frmChooseSubscribers::frmChooseSubscribers(QWidget* parent) : SubscriberChooser(kLook, parent)
{
    Form_Load();
}

void frmChooseSubscribers::Form_Load()
{
    SetModes({kAll,
              kRange,
              kCsv,
              kCos,
              kDisplayName,
              kCosName,
              {kMode12, "Show subscriber in existing mailbox filter", ModeInput::None}});
    LoadGridAndClassesOfService();
}

void frmChooseSubscribers::AddSubscribersByExtensionRange()
{
    AddByExtensionRange(
        "AddSubscribersByExtensionRange",
        [](double, double) {
            // Subscribers without an extension are kept in the result, unlike in the list chooser,
            // and count as 0: a range from 0 to 0 finds them along with those whose extension is
            // empty. The bounds are compared as numbers after reading.
            return std::pair<std::string, std::vector<db::Value>>(
                "SELECT SubscriberObjectID as ObjectID, DTMFAccessID FROM vw_Subscriber WHERE SubscriberType in (1,3)",
                {});
        },
        "No subscribers found in the backed up database.");
}

void frmChooseSubscribers::ParseFilterFileForSubscribers()
{
    AddFromFilterFile(
        "ParseFilterFileForSubscribers", strSubscriberFilterFile, "No existing message filter file created",
        [] {
            FilterLines lines;
            for (messages::SubscriberFilterLine& line : messages::ReadSubscriberFilterFile(strSubscriberFilterFile))
                lines.emplace_back(std::move(line.text), std::move(line.SubscriberObjectID));
            return lines;
        },
        "SELECT SubscriberObjectID FROM vw_Subscriber WHERE SubscriberType in (1,3)",
        "Error - no subscribers found in the Olvane database.");
}

void frmChooseSubscribers::cmdExit_Click()
{
    const std::vector<int> ticked = myGrid->TickedRows();
    if (ticked.empty()) {
        prompt::MsgBox("No subscribers selected for message backup.");
        return;
    }
    std::vector<messages::SubscriberFilterEntry> entries;
    entries.reserve(ticked.size());
    // Alias and extension both stand before the id, so a comma in either would shift it out of the
    // third field; "smith, j" becomes "smith; j".
    for (int row : ticked)
        entries.push_back({FilterFileText(myGrid->Text(row, "Alias")), FilterFileText(myGrid->Text(row, "Extension")),
                           myGrid->Text(row, "ObjectID")});
    try {
        messages::WriteSubscriberFilterFile(strSubscriberFilterFile, entries);
    } catch (const VbError& e) {
        // The earlier file stays as it was; the operator may try again or cancel.
        ShowProcedureError("Error ", e, "cmdExit_Click");
        return;
    }
    Unload(true);
}

void frmChooseSubscribers::cmdCancel_Click()
{
    // A click while a fill is running is ignored: the window stays open and the tick is not
    // touched.
    if (Filling())
        return;
    // A file from an earlier Apply is still a valid selection, so the tick is kept when one
    // exists.
    if (!fso::FileExists(strSubscriberFilterFile))
        optionControls().chkIncludeSubscriberMessages->setChecked(false);
    Unload(false);
}

void ShowChooseSubscribers()
{
    static QPointer<ChooserWindow> open;
    ChooserWindow::ShowModeless(open, [] { return new frmChooseSubscribers(); });
}
