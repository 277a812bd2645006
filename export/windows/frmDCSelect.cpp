/*
 * Lists the domains and their controllers read from the server and turns the operator's choice
 * into strManualDC. The constructor builds the controls and fills the grid at once, so messages
 * about a failed or empty query come before the dialog is shown. After that the check box only
 * switches the grid on and off, and OK alone writes strManualDC; closing the dialog in another way
 * leaves the earlier choice in place.
 */
#include "export/windows/frmDCSelect.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "platform/db/Ado.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

// Loading comes last because it writes into the grid. The dialog does not read strManualDC: it
// opens with the box unticked and the first row selected, whatever was chosen before.
frmDCSelect::frmDCSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDCSelect");
    setWindowTitle("DC Select");
    auto* layout = new QVBoxLayout(this);

    lblExplanation = new QLabel(
        "The list below shows every domain controller that the directory monitor is configured to attach to.  You "
        "can choose one of them to be used for walking Active Directory to get public distribution list membership "
        "information.  Alternatively, check the \"Ask Windows for domain controller\" box to return to the default "
        "behavior of getting the closest domain controller.",
        this);
    lblExplanation->setObjectName("lblExplanation");
    lblExplanation->setWordWrap(true);
    layout->addWidget(lblExplanation);

    myGrid = new QTableWidget(0, 2, this);
    myGrid->setObjectName("myGrid");
    myGrid->setHorizontalHeaderLabels({"Domain", "Domain Controller"});
    myGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single selection, cmdOK_Click needs to look only at the first selected range.
    myGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    myGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    myGrid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(myGrid);

    chkGetDomainControllerFromWindows = new QCheckBox("Ask Windows for domain controller", this);
    chkGetDomainControllerFromWindows->setObjectName("chkGetDomainControllerFromWindows");
    layout->addWidget(chkGetDomainControllerFromWindows);

    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    layout->addWidget(cmdOK, 0, Qt::AlignRight);

    // The toggled signal also fires when code changes the box, so the grid follows in that case
    // too.
    connect(chkGetDomainControllerFromWindows, &QCheckBox::toggled, this,
            [this] { chkGetDomainControllerFromWindows_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    Form_Load();
}

int frmDCSelect::ColIndex(const char* key)
{
    if (std::strcmp(key, "Domain") == 0)
        return 0;
    if (std::strcmp(key, "DomainController") == 0)
        return 1;
    return -1;
}

void frmDCSelect::Form_Load()
{
    GetServers();
}

void frmDCSelect::GetServers()
{
    // Each step run through the guard reports its own failure, and the steps after it still run.
    StatementGuard guard(
        [](const VbError& e) { prompt::MsgBox("Error in GetServers on frmDCSelect:" + e.description); });
    myGrid->setRowCount(0);
    // Painting is held back while rows are added. Each way out of the method has to switch it on
    // again, the early return included.
    myGrid->setUpdatesEnabled(false);

    db::ado::Recordset rs;
    guard([&] { OpenServerQuery(rs, "SELECT CurrentDC, DomainName FROM vw_ADDomain"); });
    if (NoRows(rs, guard)) {
        myGrid->setUpdatesEnabled(true);
        prompt::MsgBox("No domain information found in the vw_ADDomain view - the local system is not "
                       "configured/functioning properly.");
        return;
    }
    ForEachRow(rs, guard, Yield::Never, [&] {
        // The count before the insertion is the index of the new row. The items are created
        // outside the guards, so a field that fails leaves an empty cell, and the other field is
        // still filled.
        const int row = myGrid->rowCount();
        myGrid->insertRow(row);
        myGrid->setItem(row, ColIndex("Domain"), new QTableWidgetItem());
        myGrid->setItem(row, ColIndex("DomainController"), new QTableWidgetItem());
        guard([&] {
            myGrid->item(row, ColIndex("Domain"))->setText(QString::fromStdString(strAvoidNull(rs, "DomainName")));
        });
        guard([&] {
            myGrid->item(row, ColIndex("DomainController"))
                ->setText(QString::fromStdString(strAvoidNull(rs, "CurrentDC")));
        });
    });
    CloseQuietly(rs);
    myGrid->resizeColumnToContents(ColIndex("Domain"));
    myGrid->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    myGrid->setUpdatesEnabled(true);
    // Lets OK work at once with the first controller.
    myGrid->selectRow(0);
}

void frmDCSelect::chkGetDomainControllerFromWindows_Click()
{
    // Disabling the grid keeps its selection, so unticking the box brings the earlier row back
    // into use.
    myGrid->setEnabled(!chkGetDomainControllerFromWindows->isChecked());
}

void frmDCSelect::cmdOK_Click()
{
    if (chkGetDomainControllerFromWindows->isChecked()) {
        strManualDC.clear();
    } else {
        const QList<QTableWidgetSelectionRange> ranges = myGrid->selectedRanges();
        // Returning without accept keeps the dialog open and strManualDC unchanged.
        if (ranges.isEmpty() || myGrid->rowCount() == 0) {
            prompt::MsgBox("You must select a domain controller first");
            return;
        }
        // A domain whose controller is NULL has an empty cell, so choosing it stores "", the same
        // value as ticking the box.
        const QTableWidgetItem* cell = myGrid->item(ranges.front().topRow(), ColIndex("DomainController"));
        strManualDC = cell ? cell->text().toStdString() : std::string();
    }
    accept();
}
