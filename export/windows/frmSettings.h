#pragma once
// The options dialog "VELKAR Export Options": the one holder, for the whole process, of
// the three options that are not on the main window: days to keep run logs, run folders
// to keep, and the restart of the message-store monitor after the message step. The
// clean-up of logs and backups, the end of the message step and the settings read and
// write these controls directly.
//
// The program holds one dialog, forms::frmSettings(), created on first use; creation
// runs Form_Load, which reads the dialog's values from the registry. "&Save" stores
// them and hides the dialog; the close box (and Escape) discards the dialog with its
// unsaved edits, and the next use creates it again from the registry.
//
// Each number box accepts only whole numbers in its range (log days 5 to 90, backups 1
// to 30): leaving a box with anything else shows a box and puts the last accepted text
// back, so what is saved is always an accepted text. An up-down spinner beside each box
// steps its number within the range.

#include <QDialog>

#include <string>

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
    ~frmSettings() override;

    QLabel* lblOptionsLabels0;
    QLineEdit* txtLogFileDays;
    QSpinBox* upDownLogFileDays;
    QLabel* lblOptionsLabels1;
    QLineEdit* txtBackupsToSave;
    QSpinBox* upDownBackupsToSave;
    QCheckBox* chkForceMessageMonitorRestart;
    QPushButton* cmdSave;

    // --- Handlers. Each may be called directly; none of them throws.

    // Reads the dialog's values (and the main window's speed ticks) from the registry
    // through LoadSettings(true) and takes the boxes' texts as their last accepted ones.
    void Form_Load();
    // Checks the box that still has the focus (Enter presses "&Save" without moving it),
    // saves through SaveSettings(true) and hides the dialog; the values stay.
    void cmdSave_Click();
    // Trims leading and trailing blanks from the box's text on every change.
    void txtLogFileDays_Change();
    void txtBackupsToSave_Change();
    // Run when the focus leaves the box. A text that is empty, longer than 2
    // characters, not a number, or whose value rounded half to even lies outside the
    // box's range is refused: a box says "Only numbers from 5 to 90 are allowed for this
    // field" (or "from 1 to 30"), the last accepted text comes back and the focus
    // returns to the box. Otherwise the trimmed text becomes the last accepted one. A
    // failure on the way is shown as "Error in txtLogFileDays_Validate on frmSettings:"
    // (or "txtBackupstoSave_Validate") and the description, and the next step runs.
    void txtLogFileDays_Validate();
    void txtBackupsToSave_Validate();

    // The last accepted texts of the two boxes.
    const std::string& lastLogFileDays() const { return m_lastLogFileDays; }
    const std::string& lastBackupsToSave() const { return m_lastBackupsToSave; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string m_lastLogFileDays;
    std::string m_lastBackupsToSave;
};

namespace forms {
// The program's options dialog. Created, and its Form_Load run, on the first call after
// start or after the dialog was closed with its close box.
::frmSettings& frmSettings();
} // namespace forms
