/*
 * Asks for a password, checks it against fixed rules and leaves the result in the global
 * strSecureMessagePassword. AskForSecureMessagePassword starts it from a tick box:
 * forms::frmEnterPWForSecureMessages creates or reuses the dialog, exec() blocks, and
 * cmdApply_Click or cmdCancel_Click sets or empties the global before the dialog ends. The pointer
 * behind loadedDialog() decides whether a dialog counts as loaded; closeEvent resets it, while a
 * successful Apply leaves it set so that the same dialog is shown again.
 */
#include "export/windows/frmEnterPWForSecureMessages.h"

#include "export/base/Globals.h"
#include "export/base/LoadedForms.h"
#include "export/base/Prompt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxPasswordLength = 20;
constexpr int kMinPasswordLength = 8;

const char* const kRuleTail = " You must enter a password between 8 and 20 characters that contains at least one "
                              "lower case letter, one upper case letter and at least one number.";

template <class W> W* named(const char* name, W* w)
{
    w->setObjectName(name);
    return w;
}

QLineEdit* passwordBox(const char* name)
{
    auto* box = named(name, new QLineEdit);
    box->setEchoMode(QLineEdit::Password);
    // The box itself enforces the upper limit, so cmdApply_Click checks only the lower one; blanks
    // count towards the 20 until they are trimmed.
    box->setMaxLength(kMaxPasswordLength);
    return box;
}

// Blanks only, as the system trims.
QString trimBlanks(const QString& text)
{
    // Stops at the first character from each side that is not a blank, so tabs and inner blanks
    // stay. "  Secret12 " gives start 2 and end 10, hence eight characters; a text of blanks only
    // gives start == end and an empty result.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u' ')
        ++start;
    while (end > start && text[end - 1] == u' ')
        --end;
    return text.mid(start, end - start);
}

QPointer<frmEnterPWForSecureMessages>& loadedDialog()
{
    static QPointer<frmEnterPWForSecureMessages> dialog;
    return dialog;
}

} // namespace

bool bContainsLowerCase(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    return s != s.toUpper();
}

bool bContainsUpperCase(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    return s != s.toLower();
}

bool bContainsNumber(const std::string& text)
{
    // The bytes of a multi-byte UTF-8 character lie outside the ASCII range, so testing byte by
    // byte cannot mistake part of a letter for a digit.
    for (char c : text)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

frmEnterPWForSecureMessages::frmEnterPWForSecureMessages(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmEnterPWForSecureMessages");
    setWindowTitle("VELKAR Export - Secure Message PW");
    setModal(true);

    lblLblInfo = named("lblLblInfo",
                       new QLabel("You have selected to backup secure messages.  You must provide a non trivial "
                                  "password that's 8 to 20 characters long, contains at least one upper case and one "
                                  "lower case letter and at least one number."));
    lblLblInfo->setWordWrap(true);
    lblEnterPW = named("lblEnterPW", new QLabel("Enter Password:"));
    txtPassword = passwordBox("txtPassword");
    lblConfirmPW = named("lblConfirmPW", new QLabel("Confirm Password:"));
    txtPasswordConfirm = passwordBox("txtPasswordConfirm");
    lblNote = named("lblNote", new QLabel("NOTE: You must use this password to be able to restore these secure "
                                          "messages!  Also note that this may increase the backup time and the CPU "
                                          "utilization during backup."));
    lblNote->setWordWrap(true);
    cmdApply = named("cmdApply", new QPushButton("&Apply"));
    cmdCancel = named("cmdCancel", new QPushButton("&Cancel"));
    // With auto-default off, Enter in a password box presses neither button.
    cmdApply->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);

    auto* entries = new QGridLayout;
    entries->addWidget(lblEnterPW, 0, 0);
    entries->addWidget(txtPassword, 0, 1);
    entries->addWidget(lblConfirmPW, 1, 0);
    entries->addWidget(txtPasswordConfirm, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdApply);
    buttons->addWidget(cmdCancel);
    // The widgets were made without a parent; adding the inner layouts to this one, which belongs
    // to the dialog, makes the dialog their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblLblInfo);
    layout->addLayout(entries);
    layout->addWidget(lblNote);
    layout->addLayout(buttons);
    setFixedWidth(420);

    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

frmEnterPWForSecureMessages::~frmEnterPWForSecureMessages()
{
    // The entries leave memory with the dialog.
    txtPassword->clear();
    txtPasswordConfirm->clear();
}

void frmEnterPWForSecureMessages::cmdApply_Click()
{
    // Emptied before the checks, so each early return below leaves no earlier password in force.
    strSecureMessagePassword.clear();
    txtPassword->setText(trimBlanks(txtPassword->text()));
    txtPasswordConfirm->setText(trimBlanks(txtPasswordConfirm->text()));
    const QString entry = txtPassword->text();
    const std::string password = entry.toStdString();

    if (entry != txtPasswordConfirm->text()) {
        prompt::MsgBox("The two passwords you entered do not match.");
        return;
    }
    // size() counts UTF-16 units, not the bytes of password: four accented letters and four plain
    // characters make 8 units and pass, though their UTF-8 form has 12 bytes.
    if (entry.size() < kMinPasswordLength) {
        prompt::MsgBox(std::string("The password you entered is less than 8 characters. ") + kRuleTail);
        return;
    }
    if (!bContainsLowerCase(password)) {
        prompt::MsgBox(std::string("The password you entered does not contain a lower case letter.") + kRuleTail);
        return;
    }
    if (!bContainsUpperCase(password)) {
        prompt::MsgBox(std::string("The password you entered does not contain an upper case letter.") + kRuleTail);
        return;
    }
    if (!bContainsNumber(password)) {
        prompt::MsgBox(std::string("The password you entered does not contain a number.") + kRuleTail);
        return;
    }
    strSecureMessagePassword = password;
    prompt::MsgBox("Password accepted.  NOTE: secure messages can only be retrieved during an import using this "
                   "password.");
    // Hiding ends exec() without a close event, so closeEvent does not run and the dialog stays
    // loaded.
    hide();
}

void frmEnterPWForSecureMessages::cmdCancel_Click()
{
    strSecureMessagePassword.clear();
    close();
}

void frmEnterPWForSecureMessages::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    MarkFormUnloaded(*this);
    // Reset now and not at destruction, which comes later: otherwise a request in between would
    // get the dialog that is about to be deleted. The comparison keeps a dialog that is not the
    // loaded one from resetting the pointer.
    if (loadedDialog() == this)
        loadedDialog() = nullptr;
    // Deferred, because the close can come from the Cancel button's click, whose handler and
    // button are still running inside this object.
    deleteLater();
}

void AskForSecureMessagePassword(QCheckBox& tick)
{
    if (tick.isChecked()) {
        forms::frmEnterPWForSecureMessages().exec();
        if (!bSecurePasswordIsSet())
            tick.setChecked(false); // runs the tick's handler again: empties the password
    } else {
        strSecureMessagePassword.clear();
    }
}

namespace forms {

::frmEnterPWForSecureMessages& frmEnterPWForSecureMessages()
{
    QPointer<::frmEnterPWForSecureMessages>& dialog = loadedDialog();
    if (!dialog)
        dialog = new ::frmEnterPWForSecureMessages;
    return *dialog;
}

bool frmEnterPWForSecureMessagesLoaded()
{
    return !loadedDialog().isNull();
}

} // namespace forms
