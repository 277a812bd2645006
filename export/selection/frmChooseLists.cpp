/*
 * Supplies what is particular to lists on top of the shared chooser window: its texts, its
 * columns, the mode table and the SQL for each mode. RunFiller turns the chosen mode number into a
 * call of an inherited filler, and the object ids found reach AddListToGrid through
 * AddObjectToGrid, which looks up one list and appends its row. cmdExit_Click turns the ticked
 * rows into the filter file at strDLFilterFile, and mode 12 reads that same file back. The
 * condition on DirectoryID stands in the fillers' queries and not in AddListToGrid, so a new mode
 * must bring it along.
 */
#include "export/selection/frmChooseLists.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/membership/ListFilterFile.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "platform/db/Ado.h"

#include <QComboBox>
#include <QLineEdit>

using namespace chooser;

namespace {

// The values are mode numbers, not positions in the combo box: kCsvFile is 6 but stands third.
// Three of the names also exist in chooser::SubscriberMode, so including SubscriberChooser.h here
// would make them ambiguous through the using directive.
enum ListMode : int {
    kAllLists = 1,
    kExtensionRange = 2,
    kCsvFile = 6,
    kDisplayNameSubString = 10,
    kFilterFile = 12,
};

const ChooserLook kLook = {
    "frmChooseLists",
    "Select Public Distribution Lists",
    "Select Distribution Lists To Backup",
    "cmbListSelectType",
    "txtExtensionRangeLow",
    "txtExtensionRangeHigh",
    "txtListsInGrid",
    "Lists in Grid",
    "&Add Lists To Grid",
    "&Apply",
    false,
    false,
    "Loading list data...",
    "lists",
};

// The first text of each column is the key that SetText, Text and ColIndex take. Alias and
// ObjectID must stay, because cmdExit_Click reads both back from the grid.
const std::vector<GridColumn> kListColumns = {
    {"Alias", "Alias", 1500, true},
    {"DisplayName", "Display Name", 2340, true},
    {"Extension", "Extension", 1020, true},
    {"ObjectID", "ObjectID", 960, false},
};

} // namespace

// The four public pointers are second names for controls the base class has already built, so the
// base must be initialised first.
frmChooseLists::frmChooseLists(QWidget* parent)
    : ChooserWindow(kLook, kListColumns, "ObjectID", parent), cmbListSelectType(m_modeList),
      txtExtensionRangeLow(m_rangeLow), txtExtensionRangeHigh(m_rangeHigh), txtListsInGrid(m_countBox)
{
    Form_Load();
}

void frmChooseLists::Form_Load()
{
    SetModes({
        {kAllLists, "All Lists", ModeInput::None},
        {kExtensionRange, "Lists with extension numbers from:", ModeInput::Range},
        {kCsvFile, "Lists referenced in this CSV file:", ModeInput::CsvFile},
        {kDisplayNameSubString, "Select lists with sub string in their display name", ModeInput::SubString},
        {kFilterFile, "Show lists in existing membership filter", ModeInput::None},
    });
    myGrid->Clear();
}

void frmChooseLists::RunFiller(int mode)
{
    switch (mode) {
    case kAllLists:
        AddEachRow("AddAllLists",
                   "SELECT SystemDListObjectID as ObjectID from vw_DistributionList WHERE DirectoryID IS NOT NULL", {},
                   "No public distribution lists found in database that are synced to the directory!");
        break;
    case kExtensionRange:
        AddByExtensionRange(
            "AddListByExtensionRange",
            [](double, double) {
                // The bounds are left out of the SQL because extensions are text and the range
                // compares numbers: "0201" lies within 200 to 201, yet sorts before "200" as text.
                // Lists without an extension are excluded here, since an empty one counts as 0.
                return std::pair<std::string, std::vector<db::Value>>(
                    "SELECT SystemDListObjectID as ObjectID, DTMFAccessID FROM vw_DistributionList WHERE DirectoryID "
                    "IS NOT NULL AND DTMFAccessID IS NOT NULL",
                    {});
            },
            "No public distribution lists found in the database.");
        break;
    case kCsvFile:
        // The first lookup takes the extension as exact text, so 201 does not find "0201"; the
        // second takes the trimmed alias. Bound parameters let an alias such as o'neil through
        // without quoting.
        ImportCsv(
            [](const std::string& extension) {
                return ObjectIds("SELECT SystemDListObjectID FROM vw_DistributionList WHERE DTMFAccessID=? AND "
                                 "DirectoryID IS NOT NULL ORDER BY Alias",
                                 {db::Value(extension)});
            },
            [](const std::string& alias) {
                return ObjectIds("SELECT SystemDListObjectID FROM vw_DistributionList WHERE Alias=? AND DirectoryID "
                                 "IS NOT NULL ORDER BY Alias",
                                 {db::Value(vb::Trim(alias))});
            });
        break;
    case kDisplayNameSubString:
        AddBySubStrings("AddListByDisplayNameSubString",
                        "SELECT SystemDListObjectID as ObjectID, DisplayName FROM vw_DistributionList WHERE "
                        "DirectoryID IS NOT NULL",
                        txtDisplayNameSubString->text().toStdString());
        break;
    case kFilterFile:
        AddFromFilterFile(
            "ParseFilterfileForLists", strDLFilterFile, "No existing membership filter file created",
            [] {
                FilterLines lines;
                for (std::string& line : ReadListFilterLines(strDLFilterFile)) {
                    // The id is read before the line is moved from. The whole line travels with it
                    // so that a line that adds nothing can be quoted to the operator.
                    std::optional<std::string> id = ListFilterObjectID(line);
                    lines.emplace_back(std::move(line), std::move(id));
                }
                return lines;
            },
            "SELECT SystemDListObjectID FROM vw_DistributionList WHERE DirectoryID IS NOT NULL",
            "Error - no distribution lists found in the Olvane database.");
        break;
    default:
        break;
    }
    for (const char* key : {"Alias", "DisplayName"})
        myGrid->resizeColumnToContents(myGrid->ColIndex(key));
}

void frmChooseLists::AddListToGrid(const std::string& strSystemDListObjectID)
{
    // Each call of quiet stands alone: a VbError while filling one cell is dropped, and the
    // following cells are still filled.
    StatementGuard quiet([](const VbError&) {});
    db::ado::Recordset rs;
    if (!OpenOneRow(rs, "SELECT Alias, DTMFAccessID, DisplayName FROM vw_DistributionList WHERE SystemDListObjectId=?",
                    db::Value(strSystemDListObjectID))) {
        prompt::MsgBox("Unable to find single distribution list by ObjectID=" + strSystemDListObjectID +
                       " in AddListToGrid routine");
        return;
    }
    const int row = myGrid->AddRow(strSystemDListObjectID);
    quiet([&] {
        const db::Value alias = rs.Fields("Alias").Value();
        myGrid->SetText(row, "Alias", alias.isNull() ? std::string() : alias.toText());
    });
    quiet([&] { myGrid->SetText(row, "DisplayName", strAvoidNull(rs, "DisplayName")); });
    quiet([&] { myGrid->SetText(row, "Extension", strAvoidNull(rs, "DTMFAccessID")); });
    CloseQuietly(rs);
}

void frmChooseLists::cmdExit_Click()
{
    const std::vector<int> ticked = myGrid->TickedRows();
    if (ticked.empty()) {
        prompt::MsgBox("No distribution lists selected for backup.");
        return;
    }
    std::vector<ListFilterEntry> entries;
    entries.reserve(ticked.size());
    // FilterFileText keeps the alias to one comma-separated field: "a,b" is written as "a;b", so
    // the id stays in the second field.
    for (int row : ticked)
        entries.push_back({FilterFileText(myGrid->Text(row, "Alias")), myGrid->Text(row, "ObjectID")});
    try {
        WriteListFilterFile(strDLFilterFile, entries);
    } catch (const VbError& e) {
        // The earlier file stays as it was; the operator may try again or close.
        ShowProcedureError("Error ", e, "cmdExit_Click");
        return;
    }
    Unload(true);
}

void ShowChooseLists()
{
    // The QPointer becomes null when the window is destroyed, so a later call does not reach a
    // dead chooser.
    static QPointer<ChooserWindow> open;
    ChooserWindow::ShowModeless(open, [] { return new frmChooseLists(); });
}
