#include "export/windows/frmSettings.h"

#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/OptionRows.h"
#include "export/services/Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <cctype>

namespace {

// The program's one dialog; null until first use and after the close box discarded it.
::frmSettings* g_dialog = nullptr;

// What one number box accepts, and how it reports.
struct NumberBox
{
    int lowest;
    int highest;
    const char* refusal;
    const char* procedure; // as the failure line names it
};

const NumberBox kLogFileDays = {5, 90, "Only numbers from 5 to 90 are allowed for this field",
                                "txtLogFileDays_Validate"};
const NumberBox kBackupsToSave = {1, 30, "Only numbers from 1 to 30 are allowed for this field",
                                  "txtBackupstoSave_Validate"};

bool accepted(const std::string& text, const NumberBox& rules)
{
    if (text.empty() || QString::fromStdString(text).size() > 2 || !vb::IsNumeric(text))
        return false;
    const int64_t value = vb::RoundHalfEven(vb::Val(text));
    return value >= rules.lowest && value <= rules.highest;
}

// The box's check: refuse (box, last accepted text back, focus back) or accept.
void validate(QLineEdit* box, std::string& lastAccepted, const NumberBox& rules)
{
    StatementGuard guard([&rules](const VbError& e) {
        prompt::MsgBox(std::string("Error in ") + rules.procedure + " on frmSettings:" + e.description);
    });
    std::string text;
    guard([&] { text = vb::Trim(box->text().toStdString()); });
    if (guard.test([&] { return !accepted(text, rules); })) {
        guard([&] { prompt::MsgBox(rules.refusal); });
        guard([&] { box->setText(QString::fromStdString(lastAccepted)); });
        // The focus is still on its way to the next control; it comes back afterwards.
        guard([&] { QTimer::singleShot(0, box, [box] { box->setFocus(Qt::OtherFocusReason); }); });
        return;
    }
    guard([&] { lastAccepted = text; });
}

// The Change handlers' trimming; the spinner follows a whole number within its range.
void trimAndFollow(QLineEdit* box, QSpinBox* upDown)
{
    const QString trimmed = QString::fromStdString(vb::Trim(box->text().toStdString()));
    if (trimmed != box->text()) {
        box->setText(trimmed); // runs the handler again with the trimmed text
        return;
    }
    bool whole = false;
    const int value = trimmed.toInt(&whole);
    if (whole && value >= upDown->minimum() && value <= upDown->maximum()) {
        const QSignalBlocker quiet(upDown);
        upDown->setValue(value);
    }
}

// A spinner shows only its arrows; the number is the box's. Its own number field is
// hidden and the spinner is exactly as wide as its frame and arrows, so that no clipped
// sliver of a number shows beside them.
void showArrowsOnly(QSpinBox* upDown)
{
    upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    upDown->setFocusPolicy(Qt::NoFocus);
    if (auto* field = upDown->findChild<QLineEdit*>())
        field->hide();
    QStyleOptionSpinBox option;
    option.initFrom(upDown);
    option.rect = QRect(QPoint(0, 0), upDown->sizeHint());
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.frame = true;
    const QStyle* style = upDown->style();
    const QRect field = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, upDown);
    const QRect arrows = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, upDown);
    upDown->setFixedWidth(field.left() + option.rect.right() - arrows.left() + 1);
}

} // namespace

frmSettings::frmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSettings");
    setWindowTitle("VELKAR Export Options");
    auto* layout = new QGridLayout(this);
    // The boxes' first numbers and the spinners' ranges are those of the options.
    const OptionRow& logFileDays = *OptionRowOf(&OptionControls::txtLogFileDays);
    const OptionRow& backupsToSave = *OptionRowOf(&OptionControls::txtBackupsToSave);

    lblOptionsLabels0 = new QLabel("Days to keep log files around:");
    lblOptionsLabels0->setObjectName("lblOptionsLabels0");
    txtLogFileDays = new QLineEdit(QString::number(logFileDays.designValue));
    txtLogFileDays->setObjectName("txtLogFileDays");
    upDownLogFileDays = new QSpinBox;
    upDownLogFileDays->setObjectName("upDownLogFileDays");
    upDownLogFileDays->setRange(logFileDays.lowest, logFileDays.highest);
    upDownLogFileDays->setValue(logFileDays.designValue);

    lblOptionsLabels1 = new QLabel("Number of backup folders to save:");
    lblOptionsLabels1->setObjectName("lblOptionsLabels1");
    txtBackupsToSave = new QLineEdit(QString::number(backupsToSave.designValue));
    txtBackupsToSave->setObjectName("txtBackupsToSave");
    upDownBackupsToSave = new QSpinBox;
    upDownBackupsToSave->setObjectName("upDownBackupsToSave");
    upDownBackupsToSave->setRange(backupsToSave.lowest, backupsToSave.highest);
    upDownBackupsToSave->setValue(backupsToSave.designValue);

    chkForceMessageMonitorRestart = new QCheckBox("Restart message store monitor service after export of messages");
    chkForceMessageMonitorRestart->setObjectName("chkForceMessageMonitorRestart");
    chkForceMessageMonitorRestart->setChecked(
        OptionRowOf(&OptionControls::chkForceMessageMonitorRestart)->designValue != 0);
    cmdSave = new QPushButton("&Save");
    cmdSave->setObjectName("cmdSave");

    layout->addWidget(lblOptionsLabels0, 0, 0);
    layout->addWidget(txtLogFileDays, 0, 1);
    layout->addWidget(upDownLogFileDays, 0, 2);
    layout->addWidget(lblOptionsLabels1, 1, 0);
    layout->addWidget(txtBackupsToSave, 1, 1);
    layout->addWidget(upDownBackupsToSave, 1, 2);
    layout->addWidget(chkForceMessageMonitorRestart, 2, 0, 1, 3);
    layout->addWidget(cmdSave, 3, 0, 1, 3, Qt::AlignRight);

    for (QSpinBox* upDown : {upDownLogFileDays, upDownBackupsToSave})
        showArrowsOnly(upDown);
    for (QLineEdit* box : {txtLogFileDays, txtBackupsToSave}) {
        box->setMaximumWidth(fontMetrics().horizontalAdvance("0000") + 16);
        box->installEventFilter(this);
    }

    connect(txtLogFileDays, &QLineEdit::textChanged, this, &frmSettings::txtLogFileDays_Change);
    connect(txtBackupsToSave, &QLineEdit::textChanged, this, &frmSettings::txtBackupsToSave_Change);
    // A step of a spinner puts its number, always within the range, into the box.
    connect(upDownLogFileDays, &QSpinBox::valueChanged, this, [this](int value) {
        m_lastLogFileDays = std::to_string(value);
        txtLogFileDays->setText(QString::number(value));
    });
    connect(upDownBackupsToSave, &QSpinBox::valueChanged, this, [this](int value) {
        m_lastBackupsToSave = std::to_string(value);
        txtBackupsToSave->setText(QString::number(value));
    });
    connect(cmdSave, &QPushButton::clicked, this, &frmSettings::cmdSave_Click);
    cmdSave->setDefault(true);

    OptionControls& c = optionControls();
    c.txtLogFileDays = txtLogFileDays;
    c.txtBackupsToSave = txtBackupsToSave;
    c.chkForceMessageMonitorRestart = chkForceMessageMonitorRestart;
}

void frmSettings::Form_Load()
{
    m_lastLogFileDays = std::to_string(OptionRowOf(&OptionControls::txtLogFileDays)->designValue);
    m_lastBackupsToSave = std::to_string(OptionRowOf(&OptionControls::txtBackupsToSave)->designValue);
    LoadSettings(true);
    m_lastLogFileDays = txtLogFileDays->text().toStdString();
    m_lastBackupsToSave = txtBackupsToSave->text().toStdString();
}

void frmSettings::cmdSave_Click()
{
    if (txtLogFileDays->hasFocus())
        txtLogFileDays_Validate();
    else if (txtBackupsToSave->hasFocus())
        txtBackupsToSave_Validate();
    SaveSettings(true);
    hide();
}

void frmSettings::txtLogFileDays_Change()
{
    trimAndFollow(txtLogFileDays, upDownLogFileDays);
}

void frmSettings::txtBackupsToSave_Change()
{
    trimAndFollow(txtBackupsToSave, upDownBackupsToSave);
}

void frmSettings::txtLogFileDays_Validate()
{
    validate(txtLogFileDays, m_lastLogFileDays, kLogFileDays);
}

void frmSettings::txtBackupsToSave_Validate()
{
    validate(txtBackupsToSave, m_lastBackupsToSave, kBackupsToSave);
}

bool frmSettings::eventFilter(QObject* watched, QEvent* event)
{
    // The check runs when the focus moves to another control of the dialog, not when
    // another window (a box, a menu) takes it for a while.
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            reason != Qt::MenuBarFocusReason) {
            if (watched == txtLogFileDays)
                txtLogFileDays_Validate();
            else if (watched == txtBackupsToSave)
                txtBackupsToSave_Validate();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmSettings::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closed without "&Save": the edits go with the dialog, and the next use reads the
    // registry again.
    if (g_dialog == this)
        g_dialog = nullptr;
    deleteLater();
}

frmSettings::~frmSettings()
{
    OptionControls& c = optionControls();
    if (c.txtLogFileDays == txtLogFileDays) {
        c.txtLogFileDays = nullptr;
        c.txtBackupsToSave = nullptr;
        c.chkForceMessageMonitorRestart = nullptr;
    }
}

void frmSettings::keyPressEvent(QKeyEvent* event)
{
    // Escape closes as the close box does; the edits are not kept without "&Save".
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace forms {

::frmSettings& frmSettings()
{
    // The pointer is stored before Form_Load runs: loading the settings asks for the
    // dialog again and must find this one.
    if (g_dialog == nullptr) {
        g_dialog = new ::frmSettings;
        g_dialog->Form_Load();
    }
    return *g_dialog;
}

} // namespace forms
