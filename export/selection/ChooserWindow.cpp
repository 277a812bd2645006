/*
 * Builds the window that the choosers share and runs their fills. cmdView_Click empties the grid,
 * takes the mode from the list item's data and calls the derived class's RunFiller; the fillers
 * here turn a query or a file into object ids and hand each accepted id to the virtual
 * AddObjectToGrid. Events can run in the middle of a fill, so m_filling turns away a second fill,
 * the action button and closing until the first fill is over. Rows are read under a
 * StatementGuard, so a row that fails is passed over and the rest still come in. A derived class
 * has to call SetModes once the window is built.
 */
#include "export/selection/ChooserWindow.h"

#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/LoadedForms.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/selection/ChooserNumbers.h"
#include "export/selection/CsvImportFile.h"
#include "export/selection/frmProgress.h"
#include "export/services/Utilities.h"
#include "export/windows/HourGlass.h"
#include "platform/db/Ado.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <unordered_map>

namespace chooser {

namespace {

constexpr const char* kNoSubString = "You must enter a sub string or multiple sub strings seperated with ';'";
// A box that lists more lines than this ends with how many were left out.
constexpr size_t kLinesListed = 20;

// The parent goes last because the Qt constructors used here take it after their own arguments: a
// label gets (text, parent), a combo box just (parent). The parent then owns the widget, so
// nothing here deletes one.
template <class W, class... Args> W* named(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

// Object ids compare without case, as the server compares them.
std::string folded(const std::string& s)
{
    return vb::UCase(s);
}

// Clears a flag when the scope ends, however it ends.
class FlagScope
{
public:
    // The destructor writes false and not the earlier value, so two scopes on one flag must not
    // nest: the inner one would clear it while the outer still runs. cmdView_Click returns before
    // making a second one.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

// Each character is replaced by one other, so the length stays the same: "Sales, East\r\n" becomes
// "Sales; East" followed by two blanks.
std::string FilterFileText(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c == ',')
            c = ';';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// The look is copied into m_look, but its texts are plain pointers that later code reads again
// (form, progressTitle, objectsWord), so they have to outlive the window. Until SetModes runs the
// mode list is empty and no mode input has been hidden yet.
ChooserWindow::ChooserWindow(const ChooserLook& look, const std::vector<GridColumn>& columns, const char* objectKey,
                             QWidget* parent)
    : QDialog(parent), m_look(look)
{
    setObjectName(look.form);
    setWindowTitle("VELKAR Export for Olvane");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);

    frameSelectSubscribers = named<QGroupBox>(this, "frameSelectSubscribers", QString::fromUtf8(look.frameCaption));
    layout->addWidget(frameSelectSubscribers);
    auto* frameLayout = new QVBoxLayout(frameSelectSubscribers);
    Label1 = named<QLabel>(frameSelectSubscribers, "Label1", QString::fromUtf8(look.label1));
    frameLayout->addWidget(Label1);
    auto* modeRow = new QHBoxLayout();
    frameLayout->addLayout(modeRow);
    m_modeList = named<QComboBox>(frameSelectSubscribers, look.modeList);
    m_modeList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    modeRow->addWidget(m_modeList);
    m_rangeLow = named<QLineEdit>(frameSelectSubscribers, look.rangeLow);
    lblExtensionRangeTo = named<QLabel>(frameSelectSubscribers, "lblExtensionRangeTo", "To:");
    m_rangeHigh = named<QLineEdit>(frameSelectSubscribers, look.rangeHigh);
    txtCSVPath = named<QLineEdit>(frameSelectSubscribers, "txtCSVPath");
    cmdBrowseForCSV = named<QPushButton>(frameSelectSubscribers, "cmdBrowseForCSV", "Browse...");
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_rangeLow, lblExtensionRangeTo, m_rangeHigh, txtCSVPath, cmdBrowseForCSV})
        modeRow->addWidget(w);
    // Without a COS list the pointer stays null, which ModeChange and cmdView_Click both check
    // before using it.
    if (look.cosList) {
        ComSubscribersCOS = named<QComboBox>(frameSelectSubscribers, "ComSubscribersCOS");
        modeRow->addWidget(ComSubscribersCOS);
    }
    txtDisplayNameSubString = named<QLineEdit>(frameSelectSubscribers, "txtDisplayNameSubString");
    lblSubStringLabel = named<QLabel>(frameSelectSubscribers, "lblSubStringLabel", "(seperate strings with \";\")");
    modeRow->addWidget(txtDisplayNameSubString);
    modeRow->addWidget(lblSubStringLabel);
    modeRow->addStretch();
    cmdView = named<QPushButton>(frameSelectSubscribers, "cmdView", QString::fromUtf8(look.viewCaption));
    modeRow->addWidget(cmdView);

    myGrid = new ChooserGrid(columns, objectKey, this);
    layout->addWidget(myGrid, 1);

    auto* bottom = new QHBoxLayout();
    layout->addLayout(bottom);
    m_countBox = named<QLineEdit>(this, look.countBox, "0");
    m_countBox->setReadOnly(true);
    m_countBox->setMaximumWidth(70);
    lblTotalGridRows = named<QLabel>(this, "lblTotalGridRows", QString::fromUtf8(look.countLabel));
    cmdSelectAll = named<QPushButton>(this, "cmdSelectAll", "&Select All");
    cmdUnselectAll = named<QPushButton>(this, "cmdUnselectAll", "&deSelect All");
    cmdExit = named<QPushButton>(this, "cmdExit", QString::fromUtf8(look.exitCaption));
    bottom->addWidget(m_countBox);
    bottom->addWidget(lblTotalGridRows);
    bottom->addStretch();
    bottom->addWidget(cmdSelectAll);
    bottom->addWidget(cmdUnselectAll);
    bottom->addWidget(cmdExit);
    if (look.cancelButton) {
        cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
        bottom->addWidget(cmdCancel);
        connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    }
    cmdHelp = named<QPushButton>(this, "cmdHelp", "&Help");
    bottom->addWidget(cmdHelp);
    // Qt makes push buttons in a dialog auto-default, so Enter in a range box or the path box
    // would press one of them. Turning this off keeps Enter from starting a fill or the action
    // button.
    for (QPushButton* b : {cmdView, cmdSelectAll, cmdUnselectAll, cmdExit, cmdHelp, cmdBrowseForCSV})
        b->setAutoDefault(false);
    if (cmdCancel)
        cmdCancel->setAutoDefault(false);

    connect(m_modeList, &QComboBox::currentIndexChanged, this, [this] { ModeChange(); });
    connect(cmdView, &QPushButton::clicked, this, [this] { cmdView_Click(); });
    connect(cmdBrowseForCSV, &QPushButton::clicked, this, [this] { cmdBrowseForCSV_Click(); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { cmdSelectAll_Click(); });
    connect(cmdUnselectAll, &QPushButton::clicked, this, [this] { cmdUnselectAll_Click(); });
    // The filling check sits in the connection, not in cmdExit_Click, so it covers every derived
    // action button; a direct call of cmdExit_Click goes past it.
    connect(cmdExit, &QPushButton::clicked, this, [this] {
        if (!m_filling)
            cmdExit_Click();
    });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    resize(760, 480);
}

// Each item carries a list of two numbers, the mode number first and its ModeInput second;
// ModeNumber, ModeChange and cmdView_Click rely on that order.
void ChooserWindow::SetModes(const std::vector<ChooserMode>& modes)
{
    {
        // A combo box chooses its first item by itself when one is added to an empty list. Signals
        // are blocked so that this does not run ModeChange half way, and the index goes back to -1
        // so that choosing item 0 afterwards is a real change.
        const QSignalBlocker quiet(m_modeList);
        m_modeList->clear();
        for (const ChooserMode& m : modes)
            m_modeList->addItem(QString::fromUtf8(m.text), QVariant::fromValue(QList<int>{m.number, int(m.input)}));
        m_modeList->setCurrentIndex(-1);
    }
    m_modeList->setCurrentIndex(0);
    // With no modes the index stays at -1 and no signal comes, so this direct call is what hides
    // the inputs. With modes it repeats the work of the signal, which changes nothing.
    ModeChange();
}

int ChooserWindow::ModeNumber() const
{
    const QList<int> data = m_modeList->currentData().value<QList<int>>();
    return data.isEmpty() ? 0 : data.front();
}

// Choosing the item that is already current gives no signal from Qt; its inputs are then showing
// already, so nothing has to be redone.
bool ChooserWindow::ChooseMode(int mode)
{
    for (int i = 0; i < m_modeList->count(); ++i) {
        if (m_modeList->itemData(i).value<QList<int>>().value(0) == mode) {
            m_modeList->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// An item without data counts as ModeInput::None, which hides every input. Each group is shown or
// hidden by its own comparison, so the result does not depend on which mode was chosen before.
void ChooserWindow::ModeChange()
{
    const QList<int> data = m_modeList->currentData().value<QList<int>>();
    const auto input = data.size() > 1 ? ModeInput(data[1]) : ModeInput::None;
    auto show = [](std::initializer_list<QWidget*> widgets, bool shown) {
        for (QWidget* w : widgets)
            if (w)
                w->setVisible(shown);
    };
    show({m_rangeLow, lblExtensionRangeTo, m_rangeHigh}, input == ModeInput::Range);
    show({txtCSVPath, cmdBrowseForCSV}, input == ModeInput::CsvFile);
    show({ComSubscribersCOS}, input == ModeInput::Cos);
    show({txtDisplayNameSubString, lblSubStringLabel}, input == ModeInput::SubString);
}

void ChooserWindow::cmdView_Click()
{
    if (m_filling)
        return;
    // Has to be set before the first DoEvents, as a click handled there could otherwise start a
    // second fill on the same grid. Its destructor clears the flag on every way out, including the
    // rethrown ProcessExit.
    const FlagScope filling(m_filling);
    StatementGuard quiet([](const VbError&) {});
    frmProgress& progress = forms::frmProgress();
    if (m_look.progressTitle) {
        quiet([&] {
            progress.labelOf->setText("of ");
            // Centred across the chooser and 200 pixels below its top: a chooser at x 100 and 760
            // wide puts a 300 wide progress window at 100 + 380 - 150 = 330.
            progress.move(x() + width() / 2 - progress.width() / 2, y() + 200);
            progress.frameMainTitle->setTitle(QString::fromUtf8(m_look.progressTitle));
            progress.labelOf->setVisible(true);
            progress.labelTotal->setVisible(true);
            progress.lblCount->setText("0");
            progress.labelTotal->clear();
        });
    }
    HourGlass pointer;
    pointer.on();
    myGrid->Clear();
    // Paired with the call after the try block. The catch-all below makes sure that call is
    // reached, except when ProcessExit passes through.
    myGrid->SuspendDrawing(true);
    vb::DoEvents();

    // Read after DoEvents, so a mode change that was still waiting in the event queue counts for
    // this fill.
    const QList<int> data = m_modeList->currentData().value<QList<int>>();
    const auto input = data.size() > 1 ? ModeInput(data[1]) : ModeInput::None;
    try {
        // These refusals come after the grid was emptied, so a missing COS or substring leaves an
        // empty grid and a count of 0, not the rows of the last fill. With no mode chosen nothing
        // runs and no box appears.
        if (input == ModeInput::Cos && ComSubscribersCOS && ComSubscribersCOS->currentText().isEmpty())
            prompt::MsgBox("You must first select a COS");
        else if (input == ModeInput::SubString && txtDisplayNameSubString->text().isEmpty())
            prompt::MsgBox(kNoSubString);
        else if (!data.isEmpty())
            RunFiller(data.front());
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        // The fillers guard their own statements; what still escapes ends this fill only.
    }

    myGrid->SuspendDrawing(false);
    m_countBox->setText(QString::number(myGrid->rowCount()));
    // Hidden only if ProgressBegin showed it during this fill; modes that never call ProgressBegin
    // leave the window alone.
    if (m_progressShown)
        progress.hide();
    m_progressShown = false;
}

// A total below 1 shows no window. m_progressShown then stays false and each ProgressStep of the
// fill returns at once, so fillers may call both without checking the look.
void ChooserWindow::ProgressBegin(int total)
{
    if (!m_look.progressTitle || total < 1)
        return;
    frmProgress& progress = forms::frmProgress();
    progress.labelTotal->setText(QString::fromStdString(vb::Str(total)));
    // A topmost window: shown, it stands over the chooser.
    progress.show();
    m_progressShown = true;
}

// AddObjectToGrid returns nothing, so the row count before and after tells whether it added a row.
// An object that adds none leaves both the counter and the progress window as they were.
void ChooserWindow::addCounted(const std::string& objectId, int& added)
{
    const int rows = myGrid->rowCount();
    AddObjectToGrid(objectId);
    if (myGrid->rowCount() > rows)
        ProgressStep(++added);
}

void ChooserWindow::ProgressStep(int added)
{
    if (!m_progressShown)
        return;
    frmProgress& progress = forms::frmProgress();
    progress.lblCount->setText(QString::number(added));
    // repaint draws at once, where update would wait for the event loop, which a filler may not
    // reach between rows.
    progress.repaint();
}

void ChooserWindow::cmdBrowseForCSV_Click()
{
    StatementGuard quiet([](const VbError&) {});
    quiet([&] {
        const std::string chosen =
            prompt::GetOpenFileName(this, "Select CSV File", "/", txtCSVPath->text().toStdString(), "All Files (*)");
        // A text of three characters such as "C:\" is too short to be taken, so the path in the
        // box stays.
        if (QString::fromStdString(chosen).size() > 3)
            txtCSVPath->setText(QString::fromStdString(chosen));
    });
}

void ChooserWindow::cmdSelectAll_Click()
{
    myGrid->TickAll(true);
}

void ChooserWindow::cmdUnselectAll_Click()
{
    myGrid->TickAll(false);
}

void ChooserWindow::cmdHelp_Click()
{
    LaunchHelp(this);
}

void ChooserWindow::ShowProcedureError(const char* prefix, const VbError& e, const std::string& procedure) const
{
    prompt::MsgBox(ErrorLine(prefix, e, FormTail(procedure, m_look.form)));
}

// The procedure name is captured by value, but the window through this, so a guard must not
// outlive the window it came from. The fillers keep theirs as locals.
StatementGuard ChooserWindow::ProcedureGuard(const std::string& procedure) const
{
    return StatementGuard([this, procedure](const VbError& e) { ShowProcedureError("Error ", e, procedure); });
}

// Nothing is caught here: a failing query goes to the caller, which decides whether to report it
// (AddFromFilterFile) or to treat it as nothing found (a lookup under ImportCsv's quiet guard).
// Null ids are left out.
std::vector<std::string> ChooserWindow::ObjectIds(const std::string& sql, const std::vector<db::Value>& parameters)
{
    db::ado::Recordset rs;
    OpenServerQuery(rs, sql, parameters);
    std::vector<std::string> ids;
    for (; !rs.Eof(); rs.MoveNext()) {
        const db::Value id = rs.Fields(0).Value();
        if (!id.isNull())
            ids.push_back(id.toText());
    }
    rs.Close();
    return ids;
}

// On true the record set stays open on its row for the caller to read and close. A failing query
// leaves found at 0 and so ends like an empty one, with no message.
bool ChooserWindow::OpenOneRow(db::ado::Recordset& rs, const std::string& sql, const db::Value& id)
{
    int found = 0;
    try {
        OpenServerQuery(rs, sql, {id});
        found = rs.RecordCount();
    } catch (const VbError&) {
    }
    if (found != 1)
        CloseQuietly(rs);
    return found == 1;
}

// Rows are taken one by one, each under the guard, so a fault in one row is reported and the next
// row still gets its turn. The adding itself stands outside the guard; what it throws ends the
// whole fill in cmdView_Click.
void ChooserWindow::AddEachRow(const std::string& procedure, const std::string& sql,
                               const std::vector<db::Value>& parameters, const std::string& noRows,
                               const RowTest& admits)
{
    StatementGuard guard = ProcedureGuard(procedure);
    db::ado::Recordset rs;
    guard([&] { OpenServerQuery(rs, sql, parameters); });
    if (NoRows(rs, guard)) {
        if (!noRows.empty())
            prompt::MsgBox(noRows);
        CloseQuietly(rs);
        return;
    }
    // If the record count cannot be had, the progress window just does not appear and the rows are
    // still added.
    guard([&] { ProgressBegin(rs.RecordCount()); });
    int added = 0;
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        std::string id;
        bool admitted = false;
        // The test runs before the id is read, and a fault in either one leaves the row out.
        // Without a test every row is admitted.
        if (guard([&] {
                admitted = !admits || admits(rs);
                id = rs.Fields("ObjectID").Value().toText();
            }) &&
            admitted)
            addCounted(id, added);
        // A failed move leaves the record set where it was, so going on could read the same row
        // without end.
        if (!guard([&] { rs.MoveNext(); }))
            break;
    }
    CloseQuietly(rs);
}

void ChooserWindow::AddByExtensionRange(const std::string& procedure, const RangeQuery& query,
                                        const std::string& noRows)
{
    std::string refusal;
    const std::optional<ExtensionRange> range =
        ReadExtensionRange(m_rangeLow->text().toStdString(), m_rangeHigh->text().toStdString(), &refusal);
    if (!range) {
        prompt::MsgBox(refusal);
        return;
    }
    // The query may return more than the range, as the server compares texts; the test on each row
    // decides by number. For 100 to 200, "0150" reads as 150 and is added, while "12#3" reads as
    // 12 and is not.
    const auto [sql, parameters] = query(range->low, range->high);
    AddEachRow(procedure, sql, parameters, noRows, [&](db::ado::Recordset& rs) {
        return range->Contains(ExtensionValue(rs.Fields("DTMFAccessID").Value()));
    });
}

// The pieces are cut once, then every row's name is tried against them in order. This filler never
// calls ProgressBegin, so it runs without the progress window.
void ChooserWindow::AddBySubStrings(const std::string& procedure, const std::string& sql, const std::string& text)
{
    std::vector<std::string> pieces;
    // For "smi; ;jones" the first cut ends at 3 and gives "smi", the second is the blank at 4 and
    // is dropped, and the third starts at 6, finds no semicolon and gives "jones". An empty piece
    // must not stay, because it would be contained in every name.
    for (size_t start = 0;;) {
        const size_t semicolon = text.find(';', start);
        const std::string piece =
            vb::Trim(text.substr(start, semicolon == std::string::npos ? semicolon : semicolon - start));
        if (!piece.empty())
            pieces.push_back(piece);
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    if (pieces.empty())
        return;

    StatementGuard guard = ProcedureGuard(procedure);
    db::ado::Recordset rs;
    guard([&] { OpenServerQuery(rs, sql); });
    if (NoRows(rs, guard)) {
        CloseQuietly(rs);
        return;
    }
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        guard([&] {
            const db::Value name = rs.Fields("DisplayName").Value();
            // Leaves only the lambda, so a row without a name is passed over and the loop moves
            // on.
            if (name.isNull())
                return;
            const std::string displayName = name.toText();
            for (const std::string& piece : pieces) {
                if (vb::ContainsNoCase(displayName, piece)) {
                    AddObjectToGrid(rs.Fields("ObjectID").Value().toText());
                    // One matching piece is enough; without the break a name that holds two pieces
                    // would be handed to AddObjectToGrid twice.
                    break;
                }
            }
        });
        if (!guard([&] { rs.MoveNext(); }))
            break;
    }
    CloseQuietly(rs);
}

// Looks up each row by extension first and by alias only if that found nothing. The number added
// is the growth of the grid since the start, so an object that adds no row does not count in the
// summary.
void ChooserWindow::ImportCsv(const Lookup& byExtension, const Lookup& byAlias)
{
    const int before = myGrid->rowCount();
    int lines = 0;
    // Takes lines by reference and reads the grid when called, so the same lambda reports 0 lines
    // after a file that could not be used and the full numbers at the end.
    auto summary = [&] {
        prompt::MsgBox("Import complete. " + vb::Str(lines) + " lines read in from text file, " +
                       vb::Str(myGrid->rowCount() - before) + " " + m_look.objectsWord + " added to grid.");
    };
    const CsvImportFile file = ReadCsvImportFile(txtCSVPath->text().toStdString());
    if (file.status == CsvImportFile::Status::CannotOpen) {
        prompt::MsgBox("Error - Could not open CSV file");
        summary();
        return;
    }
    if (file.status == CsvImportFile::Status::BadHeader) {
        prompt::MsgBox("Error - CSV File is not formatted correctly.  Review the help file for details on format "
                       "constraints.");
        summary();
        return;
    }
    std::vector<std::string> unmatched;
    StatementGuard quiet([](const VbError&) {});
    for (const CsvImportRow& row : file.rows) {
        vb::DoEvents();
        // Counted before the blank check, so blank lines are part of the lines read but are
        // neither looked up nor listed as unmatched.
        ++lines;
        if (row.blank)
            continue;
        std::vector<std::string> found;
        // A lookup that fails is swallowed and leaves found empty, so the alias is still tried. If
        // both fail, the row is listed like one that matches nobody.
        if (row.extension)
            quiet([&] { found = byExtension(*row.extension); });
        if (found.empty() && row.alias)
            quiet([&] { found = byAlias(*row.alias); });
        for (const std::string& id : found) {
            AddObjectToGrid(id);
            vb::DoEvents();
        }
        // Judged by what the lookups found, not by the rows added: an id that was found but gave
        // no new row is not listed.
        if (found.empty())
            unmatched.push_back("line" + vb::Str(row.lineNumber) + ": " + row.text);
    }
    summary();
    ReportUnmatched(unmatched, "CSV file");
}

// Checks run from cheap to costly: the file exists, its lines can be read, then the server is
// asked for candidates. The grid is emptied first, so each early return leaves it empty.
void ChooserWindow::AddFromFilterFile(const std::string& procedure, const std::string& path, const std::string& noFile,
                                      const std::function<FilterLines()>& readLines, const std::string& candidatesSql,
                                      const std::string& noCandidates)
{
    myGrid->Clear();
    StatementGuard guard = ProcedureGuard(procedure);
    if (guard.test([&] { return !fso::FileExists(path); })) {
        prompt::MsgBox(noFile);
        return;
    }
    FilterLines lines;
    if (!guard([&] { lines = readLines(); }))
        return;
    std::vector<std::string> candidates;
    // A failing query is reported by the guard and leaves the list empty, so the box for no
    // candidates follows it.
    guard([&] { candidates = ObjectIds(candidatesSql, {}); });
    if (candidates.empty()) {
        prompt::MsgBox(noCandidates);
        return;
    }
    // The candidates by their ids without case; a line adds the candidate as the server
    // holds it.
    std::unordered_map<std::string, std::string> known;
    // emplace keeps the first entry, so of two ids that differ only in case the earlier one in the
    // query stands.
    for (const std::string& id : candidates)
        known.emplace(folded(id), id);

    HourGlass pointer;
    pointer.on();
    int counted = 0;
    int added = 0;
    std::vector<std::string> unmatched;
    for (size_t i = 0; i < lines.size(); ++i) {
        ++counted;
        const auto& [text, id] = lines[i];
        if (text.empty())
            continue;
        // A line with no id goes straight to end() and is treated like an id that is no candidate.
        const auto candidate = id ? known.find(folded(*id)) : known.end();
        if (candidate == known.end()) {
            // Index 0 is the line after the header, so line numbers start at 2 and match what an
            // editor shows.
            unmatched.push_back("line" + vb::Str(static_cast<int64_t>(i) + 2) + ": " + text);
            continue;
        }
        // A candidate that gives no new row is neither counted as added nor listed as unmatched.
        const int rows = myGrid->rowCount();
        AddObjectToGrid(candidate->second);
        if (myGrid->rowCount() > rows)
            ++added;
        vb::DoEvents();
    }
    // The hourglass ends before the summary, as the box waits for the user.
    pointer.off();
    prompt::MsgBox(vb::Str(counted) + " lines read from filter file, " + vb::Str(added) + " " + m_look.objectsWord +
                   " added to grid");
    ReportUnmatched(unmatched, "filter file");
}

void ChooserWindow::ReportUnmatched(const std::vector<std::string>& lines, const std::string& source) const
{
    if (lines.empty())
        return;
    std::string text = "These lines of the " + source + " name nothing that could be added to the grid:";
    // With 23 lines the first 20 are listed and the tail counts 3 more; with exactly 20 there is
    // no tail.
    for (size_t i = 0; i < lines.size() && i < kLinesListed; ++i)
        text += "\n" + lines[i];
    if (lines.size() > kLinesListed)
        text += "\n... and" + vb::Str(static_cast<int64_t>(lines.size() - kLinesListed)) + " more";
    prompt::MsgBox(text);
}

void ChooserWindow::ShowModeless(QPointer<ChooserWindow>& open, const std::function<ChooserWindow*()>& make)
{
    // Both checks are needed: the QPointer turns null once the window is deleted, but delete on
    // close happens later through the event loop, so for a while a closed window still exists and
    // must not be shown again.
    if (!open || open->Unloaded()) {
        open = make();
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
    open->m_modeList->setFocus();
}

void ChooserWindow::Unload(bool accepted)
{
    // Set before close(), which runs closeEvent at once; there it keeps the result from being
    // overwritten with Rejected and ClosedByFrame from running.
    m_unloading = true;
    setResult(accepted ? QDialog::Accepted : QDialog::Rejected);
    close();
}

// QDialog's own reject hides the dialog without a close event, so Escape would get past the check
// on m_filling and past ClosedByFrame.
void ChooserWindow::reject()
{
    // Escape closes the window as its frame does.
    close();
}

// Does not pass the event on to QDialog::closeEvent, which would call reject() on a visible dialog
// and so close() again. During a fill the event is ignored and the window stays.
void ChooserWindow::closeEvent(QCloseEvent* e)
{
    if (m_filling) {
        e->ignore();
        return;
    }
    // m_unloaded keeps ClosedByFrame from running again when a window that is already closed gets
    // another close event.
    if (!m_unloading && !m_unloaded) {
        setResult(QDialog::Rejected);
        ClosedByFrame();
    }
    // Hiding ends a modal run of the window; a modeless one goes when it is deleted on close.
    m_unloaded = true;
    MarkFormUnloaded(*this);
    e->accept();
}

} // namespace chooser
