#pragma once
// The secure-message password dialog. Secure voice messages are stored again inside
// password-protected zips; this dialog takes that password from the operator. The main
// window shows it modally when its secure-message tick is set in the visible window, and
// reads strSecureMessagePassword when it returns (a password shorter than 8 characters
// makes it clear the tick again). The settings store keeps the password encrypted.
//
// The password is never logged; its boxes show each character as "*".
//
// The dialog is loaded on first use. Apply hides it on success, so the next showing
// still holds the last entries; Cancel and the close box unload it, so the next showing
// starts with empty boxes.

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmEnterPWForSecureMessages : public QDialog
{
    Q_OBJECT
public:
    explicit frmEnterPWForSecureMessages(QWidget* parent = nullptr);
    ~frmEnterPWForSecureMessages() override;

    QLabel* lblLblInfo;
    QLabel* lblEnterPW;
    QLineEdit* txtPassword; // masked, at most 20 characters
    QLabel* lblConfirmPW;
    QLineEdit* txtPasswordConfirm; // masked, at most 20 characters
    QLabel* lblNote;
    QPushButton* cmdApply;
    QPushButton* cmdCancel;

    // Empties strSecureMessagePassword, trims both boxes (writing the trimmed texts back),
    // then checks in this order: the two match exactly, at least 8 characters, a lower
    // case letter, an upper case letter, a digit. The first failing rule's message is
    // shown and the dialog stays open with the password empty. On success sets
    // strSecureMessagePassword, says so and hides the dialog.
    void cmdApply_Click();
    // Empties strSecureMessagePassword and unloads the dialog.
    void cmdCancel_Click();

protected:
    // The close box unloads the dialog and leaves strSecureMessagePassword as it was.
    void closeEvent(QCloseEvent* event) override;
};

// The character tests of the password rules. A text contains a lower case letter when
// upper-casing it changes it, an upper case one when lower-casing it changes it (accented
// letters count), and a number when one of its characters is a decimal digit.
bool bContainsLowerCase(const std::string& text);
bool bContainsUpperCase(const std::string& text);
bool bContainsNumber(const std::string& text);

// The secure-message tick of a window that offers it: when ticked, shows this dialog
// modally and clears the tick again unless a password was accepted; when unticked (by
// the user or by code), empties strSecureMessagePassword.
void AskForSecureMessagePassword(QCheckBox& tick);

namespace forms {
// The dialog, loaded on first use and after each unload.
::frmEnterPWForSecureMessages& frmEnterPWForSecureMessages();
// True while the dialog is loaded.
bool frmEnterPWForSecureMessagesLoaded();
} // namespace forms
