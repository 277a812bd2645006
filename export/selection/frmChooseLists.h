#pragma once
// The list chooser "VELKAR Export for Olvane" (frmChooseLists): the operator fills the
// grid with public distribution lists that are synchronised with the directory (a
// DirectoryID in vw_DistributionList) by one of five modes, ticks the ones whose
// membership step 21 is to walk, and "&Apply" writes them into the list filter file
// (strDLFilterFile). The main window's "C&hoose" shows it modeless. It has no Cancel;
// closing it by its frame writes nothing, and it never changes the main window.
//
// "&Apply" writes the file whole or not at all: when writing fails the earlier file
// stays, the failure is shown and the chooser stays open.

#include "export/selection/ChooserWindow.h"

class frmChooseLists : public chooser::ChooserWindow
{
    Q_OBJECT
public:
    // Builds the window and runs Form_Load.
    explicit frmChooseLists(QWidget* parent = nullptr);

    QComboBox* cmbListSelectType;
    QLineEdit* txtExtensionRangeLow;
    QLineEdit* txtExtensionRangeHigh;
    QLineEdit* txtListsInGrid;

    // The five modes and an empty grid.
    void Form_Load();
    // Appends a ticked row for the list: its alias as stored, display name and extension
    // trimmed, object id. A list not found exactly once is left out with a box naming the
    // id; a list already in the grid is not added again.
    void AddListToGrid(const std::string& strSystemDListObjectID);
    // Writes the ticked rows into the list filter file and unloads the chooser; without
    // a ticked row shows "No distribution lists selected for backup." and stays.
    void cmdExit_Click() override;

protected:
    void RunFiller(int mode) override;
    void AddObjectToGrid(const std::string& objectId) override { AddListToGrid(objectId); }
};

// The main window's "C&hoose": shows the chooser modeless, the open one again when it is
// open, else a new one (with an empty grid).
void ShowChooseLists();
