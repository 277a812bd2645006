#pragma once
// The options dialog "VELKAR Export Options": the one holder, for the whole process, of
// the three options that are not on the main window: days to keep run logs, run folders
// to keep, and the restart of the message-store monitor after the message step.
//
// The program holds one dialog, forms::frmSettings(), created on first use.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class frmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit frmSettings(QWidget* parent = nullptr);

    QLabel* lblOptionsLabels0;
    QLineEdit* txtLogFileDays;
    QSpinBox* upDownLogFileDays;
    QLabel* lblOptionsLabels1;
    QLineEdit* txtBackupsToSave;
    QSpinBox* upDownBackupsToSave;
    QCheckBox* chkForceMessageMonitorRestart;
    QPushButton* cmdSave;
};

namespace forms {
::frmSettings& frmSettings();
} // namespace forms
