/*
 * Fills and reads the choosers' table, a QTableWidget whose columns are found by key. The
 * constructor puts two fixed columns before the caller's and keeps all keys in column order in
 * m_keys, which ColIndex searches for Text and SetText. AddRow gives every cell an item, and the
 * other methods rely on that. Ticks live only in the check state of column 1, so TickedRows reads
 * them afresh on each call.
 */
#include "export/selection/ChooserGrid.h"

#include "export/base/VbRuntime.h"

#include <QHeaderView>

namespace chooser {

namespace {

constexpr int kSelectedColumn = 1;
constexpr int kFirstTextColumn = 2;

// 15 twips make a pixel at 96 dpi, and adding 7 rounds to the nearest: 270 gives 18 and 255 gives
// 17.
int twipsToPixels(int twips)
{
    return (twips + 7) / 15;
}

} // namespace

ChooserGrid::ChooserGrid(const std::vector<GridColumn>& textColumns, const char* objectKey, QWidget* parent)
    : QTableWidget(parent), m_objectKey(objectKey)
{
    setObjectName("myGrid");
    std::vector<GridColumn> columns = {{"", "", 270, false}, {"Selected", "", 255, true}};
    columns.insert(columns.end(), textColumns.begin(), textColumns.end());
    setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const GridColumn& c : columns) {
        m_keys.push_back(c.key);
        headers << QString::fromUtf8(c.header);
    }
    setHorizontalHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        setColumnWidth(i, twipsToPixels(columns[i].widthTwips));
        setColumnHidden(i, !columns[i].shown);
    }
    verticalHeader()->setVisible(false);
    // A text stands on one line, whole: a column grows to its longest text (SetText).
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    // Stops typing into cells. The tick still flips, as that hangs on the item's
    // ItemIsUserCheckable flag.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(this, &QTableWidget::cellClicked, this, &ChooserGrid::cellClicked_);
}

int ChooserGrid::ColIndex(const std::string& key) const
{
    // Starts at 1, so the hidden number column is never found by a key. If a key stands twice, the
    // first column wins.
    for (size_t i = 1; i < m_keys.size(); ++i)
        if (vb::EqualsNoCase(m_keys[i], key))
            return static_cast<int>(i);
    return -1;
}

void ChooserGrid::Clear()
{
    setRowCount(0);
}

int ChooserGrid::AddRow(const std::string& objectId)
{
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) {
        // The table takes ownership of the item in setItem.
        auto* item = new QTableWidgetItem();
        item->setFlags(c == kSelectedColumn ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsEnabled);
        setItem(row, c, item);
    }
    // The number the row had when it was added, counting the header as row 0.
    item(row, 0)->setText(QString::number(row + 1));
    SetTicked(row, true);
    SetText(row, m_objectKey, objectId);
    return row;
}

std::string ChooserGrid::Text(int row, const std::string& key) const
{
    // An unknown key gives column -1, for which item returns null, so the result is an empty text
    // just as for a row out of range.
    const QTableWidgetItem* cell = item(row, ColIndex(key));
    return cell ? cell->text().toStdString() : std::string();
}

void ChooserGrid::SetText(int row, const std::string& key, const std::string& text)
{
    QTableWidgetItem* cell = item(row, ColIndex(key));
    if (cell == nullptr)
        return;
    cell->setText(QString::fromStdString(text));
    const int column = cell->column();
    if (!isColumnHidden(column)) {
        // The hint covers the text with the cell's margins. Columns only grow: a shorter text or
        // Clear does not narrow them again.
        const int needed = sizeHintForIndex(indexFromItem(cell)).width();
        if (needed > columnWidth(column))
            setColumnWidth(column, needed);
    }
}

bool ChooserGrid::Ticked(int row) const
{
    const QTableWidgetItem* cell = item(row, kSelectedColumn);
    return cell && cell->checkState() == Qt::Checked;
}

void ChooserGrid::SetTicked(int row, bool ticked)
{
    if (QTableWidgetItem* cell = item(row, kSelectedColumn))
        cell->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void ChooserGrid::TickAll(bool ticked)
{
    for (int row = 0; row < rowCount(); ++row)
        SetTicked(row, ticked);
}

std::vector<int> ChooserGrid::TickedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row)
        if (Ticked(row))
            rows.push_back(row);
    return rows;
}

// This is a plain switch and does not count calls, so one resume ends any number of suspends.
void ChooserGrid::SuspendDrawing(bool suspended)
{
    setUpdatesEnabled(!suspended);
    if (!suspended)
        viewport()->update();
}

void ChooserGrid::cellClicked_(int row, int column)
{
    // The tick column flips itself; a click on a text cell flips its row's tick.
    if (row >= 0 && column >= kFirstTextColumn)
        SetTicked(row, !Ticked(row));
    // Leaves no current cell behind, so no cell stays marked as the current one after a click.
    setCurrentCell(-1, -1);
}

} // namespace chooser
