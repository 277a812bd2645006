/*
 * Fills the subscriber chooser's grid. LoadGridAndClassesOfService clears the grid and loads the
 * class of service list, which a later fill by class reads its id from. RunFiller turns the chosen
 * mode into a query, or a pair of lookups for a CSV file, and passes it to the shared helpers of
 * the chooser window. AddUserToGrid turns one subscriber id into one grid row, reading the
 * subscriber and its class from the server.
 */
#include "export/selection/SubscriberChooser.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"

#include <QComboBox>
#include <QLineEdit>

namespace chooser {

namespace {

// The first text of each entry is the key AddUserToGrid passes to SetText, so a key changed here
// must be changed there too. ObjectID is the exception: the constructor names it to the base
// window, and its value goes to AddRow.
const std::vector<GridColumn> kSubscriberColumns = {
    {"Alias", "Alias", 1500, true},
    {"DisplayName", "Display Name", 2340, true},
    {"FirstName", "First Name", 1305, true},
    {"LastName", "Last Name", 1500, true},
    {"Extension", "Extension", 1020, true},
    {"COS", "COS", 960, true},
    {"HandlerObjectID", "HandlerObjectID", 960, false},
    {"ObjectID", "ObjectID", 960, false},
};

// Reads a field as text with Null as empty. An error from the read is not caught here, so callers
// run it inside a guard.
std::string textOf(db::ado::Recordset& rs, const char* field)
{
    const db::Value v = rs.Fields(field).Value();
    return v.isNull() ? std::string() : v.toText();
}

} // namespace

// Each mode ties the number RunFiller switches on to its label and to the kind of input it needs.
// The two sub string modes ask for the same kind of input and read the same text box.
const ChooserMode SubscriberChooser::kAll = {kAllSubscribers, "All Subscribers", ModeInput::None};
const ChooserMode SubscriberChooser::kRange = {kExtensionRange,
                                               "Subscribers with extension numbers from:", ModeInput::Range};
const ChooserMode SubscriberChooser::kCsv = {kCsvFile, "Subscribers referenced in this CSV file:", ModeInput::CsvFile};
const ChooserMode SubscriberChooser::kCos = {kClassOfService,
                                             "Subscribers associated with this class of service: ", ModeInput::Cos};
const ChooserMode SubscriberChooser::kDisplayName = {
    kDisplayNameSubString, "Select subscribers with sub string in their display name", ModeInput::SubString};
const ChooserMode SubscriberChooser::kCosName = {
    kCosNameSubString, "Select subscribers with sub string in their COS name", ModeInput::SubString};

// The members set here are taken from the base window's own, which already exist because a base is
// constructed before the members of the derived class.
SubscriberChooser::SubscriberChooser(const ChooserLook& look, QWidget* parent)
    : ChooserWindow(look, kSubscriberColumns, "ObjectID", parent), cmbSubscriberSelectType(m_modeList),
      txtSubscriberExtensionRangeLow(m_rangeLow), txtSubscriberExtensionRangeHigh(m_rangeHigh),
      txtUsersInGrid(m_countBox)
{
}

void SubscriberChooser::LoadGridAndClassesOfService()
{
    // Errors in this method are shown under the name Form_Load, whichever step raised them.
    StatementGuard guard([this](const VbError& e) { ShowProcedureError("(error):", e, "Form_Load"); });
    myGrid->Clear();
    ComSubscribersCOS->clear();
    db::ado::Recordset rs;
    // A failing query has been shown; the chooser stays usable without the classes.
    if (!guard([&] { OpenServerQuery(rs, "SELECT COSObjectID as ObjectID, TextName as DisplayName FROM vw_COS"); }))
        return;
    // An empty result is treated differently from a failed query: without any class the export is
    // ended, while a failed query only leaves the list empty.
    if (NoRows(rs, guard)) {
        CloseQuietly(rs);
        ShowErrorMessage("No COS objects found in the backed up database!  Exiting...", false);
        ExitApplication(false);
        return;
    }
    ForEachRow(rs, guard, Yield::Never, [&] {
        // The guard is inside the loop so that an error concerns one class only. Both texts are
        // read before addItem is called, so a class that cannot be read adds no half-filled entry.
        guard([&] {
            // The name is what the user sees; the id travels with it as item data and is what the
            // class of service query binds.
            ComSubscribersCOS->addItem(QString::fromStdString(textOf(rs, "DisplayName")),
                                       QString::fromStdString(textOf(rs, "ObjectID")));
        });
    });
    CloseQuietly(rs);
}

// Both lookups are done before AddRow, so a subscriber or class that cannot be found gives a
// message and leaves no partly filled row in the grid.
void SubscriberChooser::AddUserToGrid(const std::string& strSubscriberObjectID)
{
    // Errors are dropped on purpose here: a field that cannot be read leaves its own cell
    // unfilled, and the remaining cells are still set.
    StatementGuard quiet([](const VbError&) {});
    db::ado::Recordset rs;
    if (!OpenOneRow(rs,
                    "SELECT Alias, FirstName, LastName, DTMFAccessID, DisplayName, CallHandlerObjectID, COSObjectID "
                    "FROM vw_Subscriber WHERE SubscriberObjectId=?",
                    db::Value(strSubscriberObjectID))) {
        prompt::MsgBox("Unable to find single subscriber by ObjectID=" + strSubscriberObjectID +
                       " in AddUserToGrid routine");
        return;
    }
    // Stays Null if the field cannot be read. A comparison with Null matches no row in SQL, so the
    // class lookup then finds nothing and the message shows an empty id.
    db::Value cosId = db::Value::null();
    quiet([&] { cosId = rs.Fields("COSObjectID").Value(); });
    db::ado::Recordset rsCos;
    if (!OpenOneRow(rsCos, "SELECT TextName as DisplayName from vw_COS WHERE COSObjectID=?", cosId)) {
        // The subscriber's recordset is still open at this point and has to be closed on this way
        // out as well.
        CloseQuietly(rs);
        prompt::MsgBox("Unable to find single COS instance by ObjectID=" + (cosId.isNull() ? "" : cosId.toText()) +
                       " in AddUsersToGrid routine");
        return;
    }
    const int row = myGrid->AddRow(strSubscriberObjectID);
    // Pairs of grid column and server field. They differ for Extension, which comes from
    // DTMFAccessID, and for HandlerObjectID, which comes from CallHandlerObjectID.
    const std::pair<const char*, const char*> cells[] = {
        {"Alias", "Alias"},       {"DisplayName", "DisplayName"}, {"FirstName", "FirstName"},
        {"LastName", "LastName"}, {"Extension", "DTMFAccessID"},  {"HandlerObjectID", "CallHandlerObjectID"},
    };
    for (const auto& cell : cells)
        quiet([&] { myGrid->SetText(row, cell.first, textOf(rs, cell.second)); });
    // Set apart from the loop because the name comes from the second recordset, where TextName is
    // returned as DisplayName.
    quiet([&] { myGrid->SetText(row, "COS", textOf(rsCos, "DisplayName")); });
    CloseQuietly(rs);
    CloseQuietly(rsCos);
}

// Each case supplies only the query, its bound values and its texts; a mode without a case does
// nothing.
void SubscriberChooser::RunFiller(int mode)
{
    switch (mode) {
    case kAllSubscribers:
        // Selects ids only. The cells of a row need the further fields that AddUserToGrid reads
        // for each id.
        AddEachRow("AddAllSubscribers",
                   "SELECT SubscriberObjectID as ObjectID from vw_Subscriber WHERE "
                   "SubscriberType IN (1,3)",
                   {}, "No subscribers found in database!");
        break;
    case kCsvFile:
        ImportCsv(
            [](const std::string& extension) {
                // The extension is looked up in vw_DTMFAccessID and led back to the subscriber
                // through ParentObjectID, whereas the grid shows the DTMFAccessID held in
                // vw_Subscriber. The number searched for can therefore differ from the one
                // displayed.
                return ObjectIds("SELECT vw_Subscriber.SubscriberObjectID, vw_DTMFAccessID.DTMFAccessID "
                                 "FROM vw_Subscriber INNER JOIN vw_DTMFAccessID "
                                 "ON vw_Subscriber.SubscriberObjectID=vw_DTMFAccessID.ParentObjectID "
                                 "WHERE vw_DTMFAccessID.DTMFAccessID=? AND SubscriberType IN (1,3)"
                                 " ORDER BY vw_Subscriber.Alias",
                                 {db::Value(extension)});
            },
            // The alias as it stands in the file: a leading blank or a quote is part of it.
            [](const std::string& alias) {
                return ObjectIds("SELECT SubscriberObjectID as ObjectID from vw_Subscriber WHERE Alias=? AND "
                                 "SubscriberType IN (1,3)",
                                 {db::Value(alias)});
            });
        break;
    case kClassOfService:
        // currentData is the id stored by LoadGridAndClassesOfService. With nothing selected it is
        // an empty value, and an empty text is bound.
        AddEachRow("AddSubscribersByCOS",
                   "SELECT SubscriberObjectID as ObjectID FROM vw_Subscriber WHERE CosObjectID=? and SubscriberType "
                   "in (1,3)",
                   {db::Value(ComSubscribersCOS->currentData().toString().toStdString())},
                   "No subscribers found associated with that COS in the database.");
        break;
    case kDisplayNameSubString:
        // The typed text is not part of the SQL: the query returns the candidates with their
        // DisplayName, and the text is handed over separately.
        AddBySubStrings("AddSubscriberbyDisplayNameSubString",
                        "SELECT SubscriberObjectID as ObjectID, DisplayName FROM vw_Subscriber WHERE SubscriberType "
                        "in (1,3)",
                        txtDisplayNameSubString->text().toStdString());
        break;
    case kCosNameSubString:
        // The class name is returned as DisplayName, the same field name as in the query above, so
        // both modes can go through AddBySubStrings.
        AddBySubStrings("AddSubscriberbyCOSNameSubString",
                        "SELECT vw_Subscriber.SubscriberObjectID as ObjectID, vw_COS.TextName as DisplayName FROM "
                        "vw_Subscriber INNER JOIN vw_COS on vw_Subscriber.COSObjectID=vw_COS.COSObjectID",
                        txtDisplayNameSubString->text().toStdString());
        break;
    case kExtensionRange:
        AddSubscribersByExtensionRange();
        break;
    case kMode12:
        RunModeTwelve();
        break;
    default:
        break;
    }
}

} // namespace chooser
