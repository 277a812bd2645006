/*
 * Builds the options dialog as a grid of two number rows, a check box and a Save button, all with
 * start values set in code. Each number has both a text box and a spin box, and nothing here
 * connects the two, so code that changes one has to update the other.
 */
#include "export/core/frmSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

frmSettings::frmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSettings");
    setWindowTitle("VELKAR Export Options");
    auto* layout = new QGridLayout(this);

    lblOptionsLabels0 = new QLabel("Days to keep log files around:");
    lblOptionsLabels0->setObjectName("lblOptionsLabels0");
    txtLogFileDays = new QLineEdit("30");
    txtLogFileDays->setObjectName("txtLogFileDays");
    upDownLogFileDays = new QSpinBox;
    upDownLogFileDays->setObjectName("upDownLogFileDays");
    // From here on setValue is held within 5 to 90, so 120 would become 90. The text box beside it
    // has no such limit.
    upDownLogFileDays->setRange(5, 90);
    upDownLogFileDays->setValue(30);

    lblOptionsLabels1 = new QLabel("Number of backup folders to save:");
    lblOptionsLabels1->setObjectName("lblOptionsLabels1");
    txtBackupsToSave = new QLineEdit("5");
    txtBackupsToSave->setObjectName("txtBackupsToSave");
    upDownBackupsToSave = new QSpinBox;
    upDownBackupsToSave->setObjectName("upDownBackupsToSave");
    upDownBackupsToSave->setRange(1, 30);
    upDownBackupsToSave->setValue(5);

    chkForceMessageMonitorRestart = new QCheckBox("Restart message store monitor service after export of messages");
    chkForceMessageMonitorRestart->setObjectName("chkForceMessageMonitorRestart");
    cmdSave = new QPushButton("&Save");
    cmdSave->setObjectName("cmdSave");

    layout->addWidget(lblOptionsLabels0, 0, 0);
    layout->addWidget(txtLogFileDays, 0, 1);
    layout->addWidget(upDownLogFileDays, 0, 2);
    layout->addWidget(lblOptionsLabels1, 1, 0);
    layout->addWidget(txtBackupsToSave, 1, 1);
    layout->addWidget(upDownBackupsToSave, 1, 2);
    layout->addWidget(chkForceMessageMonitorRestart, 2, 0, 1, 3);
    layout->addWidget(cmdSave, 3, 2);
}

namespace forms {

::frmSettings& frmSettings()
{
    // Never deleted, so its destructor cannot run after the application object is gone. The first
    // call needs a QApplication.
    static ::frmSettings* dialog = new ::frmSettings;
    return *dialog;
}

} // namespace forms
