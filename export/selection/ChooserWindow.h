#pragma once
// What the subscriber chooser, the backup subscriber chooser and the list chooser share:
// the window with its mode list and mode inputs, the grid with its ticks, "Select All"
// and "deSelect All", the fill that empties the grid and runs the chosen mode's filler,
// the progress window, and the fillers that work the same way in every chooser (all
// objects of a query, an extension range, a CSV import, substrings of a name, the lines
// of a filter file). Each chooser gives its modes, its queries, the way it adds one
// object's row, and what its action button and its close do.
//
// A fill lets the window's events run; while it runs, a second fill, the action button,
// Cancel and the close box do nothing, so nothing acts on a grid that is still changing.

#include "export/selection/ChooserGrid.h"

#include "platform/db/Value.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatementGuard;
namespace db::ado {
class Recordset;
}
struct VbError;

namespace chooser {

// The input a mode shows beside the mode list.
enum class ModeInput { None, Range, CsvFile, Cos, SubString };

struct ChooserMode
{
    int number; // the item's data
    const char* text;
    ModeInput input;
};

// The names and captions that differ between the choosers.
struct ChooserLook
{
    const char* form;         // the window's name, also in error texts
    const char* frameCaption; // frameSelectSubscribers
    const char* label1;       // Label1
    const char* modeList;     // the mode list's name
    const char* rangeLow;     // the range boxes' names
    const char* rangeHigh;
    const char* countBox;      // the box with the number of rows
    const char* countLabel;    // lblTotalGridRows
    const char* viewCaption;   // cmdView
    const char* exitCaption;   // cmdExit
    bool cancelButton;         // cmdCancel "&Cancel"
    bool cosList;              // ComSubscribersCOS
    const char* progressTitle; // the progress window's title during a fill; nullptr: no progress window
    const char* objectsWord;   // "users" or "lists", in the summaries
};

// The lines of a filter file after its header, each with the object id it names.
using FilterLines = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ChooserWindow : public QDialog
{
    Q_OBJECT
public:
    QGroupBox* frameSelectSubscribers;
    QLabel* Label1;
    QLabel* lblExtensionRangeTo;
    QLineEdit* txtCSVPath;
    QPushButton* cmdBrowseForCSV;
    QComboBox* ComSubscribersCOS = nullptr; // only in the subscriber choosers
    QLineEdit* txtDisplayNameSubString;
    QLabel* lblSubStringLabel;
    ChooserGrid* myGrid;
    QLabel* lblTotalGridRows;
    QPushButton* cmdView;
    QPushButton* cmdSelectAll;
    QPushButton* cmdUnselectAll;
    QPushButton* cmdExit;
    QPushButton* cmdCancel = nullptr; // not in the list chooser
    QPushButton* cmdHelp;

    // The mode number of the chosen item of the mode list; 0 when none is chosen.
    int ModeNumber() const;
    // Chooses the item of a mode number (which runs the mode change); false when the
    // list has no such mode.
    bool ChooseMode(int mode);

    // The mode change: hides every mode input, then shows the chosen mode's.
    void ModeChange();
    // Empties the grid and fills it by the chosen mode; the number of rows goes into the
    // count box.
    void cmdView_Click();
    // The file chooser for the CSV file; a name longer than three characters becomes
    // the path, anything else keeps the earlier one.
    void cmdBrowseForCSV_Click();
    void cmdSelectAll_Click();
    void cmdUnselectAll_Click();
    void cmdHelp_Click();
    // The action button ("&Apply" or "&Backup") and Cancel; see each chooser.
    virtual void cmdExit_Click() = 0;
    virtual void cmdCancel_Click() {}

    // Shows a modeless chooser with the focus on its mode list: the open one again, or
    // (none open, or the last one unloaded) a new one that make builds, deleted on close.
    static void ShowModeless(QPointer<ChooserWindow>& open, const std::function<ChooserWindow*()>& make);

    // True while a fill runs.
    bool Filling() const { return m_filling; }
    // True once the chooser unloaded itself or was closed.
    bool Unloaded() const { return m_unloaded; }

protected:
    ChooserWindow(const ChooserLook& look, const std::vector<GridColumn>& columns, const char* objectKey,
                  QWidget* parent);

    QComboBox* m_modeList;
    QLineEdit* m_rangeLow;
    QLineEdit* m_rangeHigh;
    QLineEdit* m_countBox;

    // Fills the mode list with the modes, in order, and chooses the first.
    void SetModes(const std::vector<ChooserMode>& modes);

    // The chosen mode's filler. Modes whose input is empty never reach it.
    virtual void RunFiller(int mode) = 0;
    // Adds one object's row through its own queries (AddUserToGrid, AddListToGrid).
    virtual void AddObjectToGrid(const std::string& objectId) = 0;
    // What closing the window by its frame means to the chooser; nothing by default.
    virtual void ClosedByFrame() {}

    // Shows "<prefix><number> (<description>) in procedure <procedure> of Form <form>".
    void ShowProcedureError(const char* prefix, const VbError& e, const std::string& procedure) const;
    // A statement guard that reports through ShowProcedureError with the prefix "Error ".
    StatementGuard ProcedureGuard(const std::string& procedure) const;

    // --- The fillers every chooser uses; each reports its faults as the procedure's.

    // Adds every object of a query's column "ObjectID" in query order, with the progress
    // window; a query without rows shows noRows.
    // admits (when given) decides for each row whether its object is added.
    using RowTest = std::function<bool(db::ado::Recordset&)>;
    void AddEachRow(const std::string& procedure, const std::string& sql, const std::vector<db::Value>& parameters,
                    const std::string& noRows, const RowTest& admits = nullptr);
    // Reads the range boxes (refused with its message), runs the query that sql gives for
    // the range, and adds the "ObjectID" of every row whose "DTMFAccessID" lies in the
    // range as a number, with the progress window; no row shows noRows.
    using RangeQuery = std::function<std::pair<std::string, std::vector<db::Value>>(double low, double high)>;
    void AddByExtensionRange(const std::string& procedure, const RangeQuery& query, const std::string& noRows);
    // Adds every candidate of the query (columns "ObjectID" and "DisplayName") whose name
    // holds one of the ";"-separated pieces of text, without regard to case; no message
    // when none does.
    void AddBySubStrings(const std::string& procedure, const std::string& sql, const std::string& text);
    // Imports the CSV file of txtCSVPath: per row the objects byExtension finds, else
    // those byAlias finds, then the summary. Rows that add nobody are listed in a box of
    // their own after the summary, so no line is dropped without a word.
    using Lookup = std::function<std::vector<std::string>(const std::string&)>;
    void ImportCsv(const Lookup& byExtension, const Lookup& byAlias);
    // Adds the objects a filter file's lines name, when they are among the candidates
    // (column 0 of the query), then the summary. Lines that add nobody are listed after it.
    void AddFromFilterFile(const std::string& procedure, const std::string& path, const std::string& noFile,
                           const std::function<FilterLines()>& readLines, const std::string& candidatesSql,
                           const std::string& noCandidates);

    // Unloads the chooser (its work is done): closes it without ClosedByFrame.
    void Unload(bool accepted);

    // Progress of the fillers (nothing without a progress window).
    void ProgressBegin(int total);
    void ProgressStep(int added);
    // Adds an object's row and, when a row was added, counts it on the progress window.
    void addCounted(const std::string& objectId, int& added);

    // Opens a server query for one object's row; true when it returned exactly one row.
    // Otherwise (no row, several, or a failing query) the record set is closed and false.
    static bool OpenOneRow(db::ado::Recordset& rs, const std::string& sql, const db::Value& id);

    // The object ids of column "ObjectID" (or the first column) of a server query.
    static std::vector<std::string> ObjectIds(const std::string& sql, const std::vector<db::Value>& parameters);

    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void ReportUnmatched(const std::vector<std::string>& lines, const std::string& source) const;

    ChooserLook m_look;
    bool m_filling = false;
    bool m_unloading = false;
    bool m_unloaded = false;
    bool m_progressShown = false;
};

// A text as a filter file may hold it: a comma would shift the fields its readers
// count, and a line break would end the line, so each becomes ";" or a blank.
std::string FilterFileText(const std::string& text);

} // namespace chooser
