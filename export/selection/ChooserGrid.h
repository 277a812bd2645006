#pragma once
// The grid of the choosers (myGrid): one row per candidate object, with a tick that says
// whether it is chosen. Column 0 is hidden and holds the row's number when it was added,
// column 1 ("Selected") is the tick, the others hold the object's texts, found by their
// keys without regard to case. Only the tick can be changed by the user: clicking it
// flips it in place, and a click on any text cell of a row flips that row's tick too.
//
// Rows are counted from 0 here (the window toolkit's header is no row). Rows are never
// de-duplicated: an object added twice (a CSV file that names it twice, a subscriber
// found by two of its access ids) stands in two rows, and its id is written once for
// each ticked row.

#include <QTableWidget>

#include <string>
#include <vector>

namespace chooser {

// One text column: its key, header text, width in twips and whether it is shown.
struct GridColumn
{
    const char* key;
    const char* header;
    int widthTwips;
    bool shown;
};

class ChooserGrid : public QTableWidget
{
    Q_OBJECT
public:
    // Columns 0 (row number) and 1 ("Selected") come first by themselves; textColumns
    // follow from column 2. objectKey names the column that holds an object's id.
    ChooserGrid(const std::vector<GridColumn>& textColumns, const char* objectKey, QWidget* parent);

    // The column of a key, without regard to case; -1 for an unknown key.
    int ColIndex(const std::string& key) const;

    // Removes every row.
    void Clear();
    // Appends a ticked row for the object, its number in column 0; returns the row.
    int AddRow(const std::string& objectId);

    std::string Text(int row, const std::string& key) const;
    // Sets the text of a cell; a shown column widens to show it whole, on one line.
    void SetText(int row, const std::string& key, const std::string& text);
    bool Ticked(int row) const;
    void SetTicked(int row, bool ticked);
    // Ticks or unticks every row.
    void TickAll(bool ticked);
    // The ticked rows, top to bottom.
    std::vector<int> TickedRows() const;

    // Suspends and resumes drawing for the length of a fill.
    void SuspendDrawing(bool suspended);

private:
    void cellClicked_(int row, int column);

    std::vector<std::string> m_keys;
    std::string m_objectKey;
};

} // namespace chooser
