#pragma once
// The dialog "DC Select": lets the operator name the domain controller that the
// membership export binds to, picked from the controllers the server's directory monitor
// uses (server view vw_ADDomain), or go back to asking the system for the domain's
// controller. The choice is strManualDC (empty = ask the system); the settings store
// keeps it as "DomainControllerManualSelection". The main window's menu entry "Manually
// Select a Domain Controller" shows it modally, made afresh each time.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class frmDCSelect : public QDialog
{
    Q_OBJECT
public:
    // Builds the dialog and runs Form_Load.
    explicit frmDCSelect(QWidget* parent = nullptr);

    QLabel* lblExplanation;
    // Column 0 "Domain" (key "Domain"), column 1 "Domain Controller" (key
    // "DomainController"); the row header is the grid's narrow vertical header.
    QTableWidget* myGrid;
    QCheckBox* chkGetDomainControllerFromWindows;
    QPushButton* cmdOK;

    // The grid's column of a key ("Domain", "DomainController"); -1 for another key.
    static int ColIndex(const char* key);

    // Fills the grid.
    void Form_Load();
    // One row per row of vw_ADDomain (DomainName, CurrentDC, each null-safe and trimmed),
    // the first selected. An empty view shows "No domain information found in the
    // vw_ADDomain view - the local system is not configured/functioning properly."; a
    // failure shows "Error in GetServers on frmDCSelect:" with its description, and
    // filling goes on.
    void GetServers();
    // The grid is available exactly while the box is unticked.
    void chkGetDomainControllerFromWindows_Click();
    // Ticked: strManualDC emptied; else the selected row's controller, or (without a
    // selected row) "You must select a domain controller first" and the dialog stays.
    // Closes the dialog when a choice was made.
    void cmdOK_Click();
};
