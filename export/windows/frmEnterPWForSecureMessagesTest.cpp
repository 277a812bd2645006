// The secure-message password dialog, driven by its controls' object names on the
// offscreen platform, and the main window's secure-message tick that shows it.

#include "export/windows/frmEnterPWForSecureMessages.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace {

// Written out again here instead of shared with the dialog, so a changed wording there fails these
// tests. The texts below append it during static initialization, which works because it is defined
// first in the same file.
const std::string kRuleTail = " You must enter a password between 8 and 20 characters that contains at least one "
                              "lower case letter, one upper case letter and at least one number.";
const std::string kMismatch = "The two passwords you entered do not match.";
const std::string kLength = "The password you entered is less than 8 characters. " + kRuleTail;
const std::string kLower = "The password you entered does not contain a lower case letter." + kRuleTail;
const std::string kUpper = "The password you entered does not contain an upper case letter." + kRuleTail;
const std::string kNumber = "The password you entered does not contain a number." + kRuleTail;
const std::string kAccepted =
    "Password accepted.  NOTE: secure messages can only be retrieved during an import using this password.";

class frmEnterPWForSecureMessagesTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // The record of shown boxes and the password are global, so an earlier test's values would
        // otherwise leak into this one.
        prompt::clearShown();
        strSecureMessagePassword.clear();
    }
    void TearDown() override
    {
        // Asking first avoids loading a dialog merely to close it. Closing leaves the password as
        // it was, so it is emptied separately afterwards.
        if (forms::frmEnterPWForSecureMessagesLoaded())
            forms::frmEnterPWForSecureMessages().close();
        QApplication::processEvents();
        strSecureMessagePassword.clear();
        CoreTestFixture::TearDown();
    }

    // Loads a new dialog when none is loaded, so a lookup after Cancel or a close works on a fresh
    // one with empty boxes.
    static frmEnterPWForSecureMessages& dialog() { return forms::frmEnterPWForSecureMessages(); }
    template <class W> static W* control(const char* name)
    {
        W* w = dialog().findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void enter(const std::string& password, const std::string& confirm)
    {
        control<QLineEdit>("txtPassword")->setText(QString::fromStdString(password));
        control<QLineEdit>("txtPasswordConfirm")->setText(QString::fromStdString(confirm));
    }
    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }
};

struct ApplyCase
{
    const char* name;
    std::string password;
    std::string confirm;
    std::string message; // the one box shown
    std::string stored;  // strSecureMessagePassword afterwards
};

// The rows with two faults fix the order of the checks: "a" and "b" are too short as well but must
// report the mismatch, and "12345678" lacks both letter cases but must report the lower case one.
// "Secre12" with 7 characters sits just under the minimum, the 20-character row exactly on the
// maximum.
const ApplyCase kApplyCases[] = {
    {"accepted", "Secret12", "Secret12", kAccepted, "Secret12"},
    {"blanks around are trimmed", "  Secret12 ", "Secret12   ", kAccepted, "Secret12"},
    {"twenty characters", "Abcdefghij1234567890", "Abcdefghij1234567890", kAccepted, "Abcdefghij1234567890"},
    {"differs in case only", "Secret12", "secret12", kMismatch, ""},
    {"match comes before length", "a", "b", kMismatch, ""},
    {"both empty", "", "", kLength, ""},
    {"blanks only", "     ", " ", kLength, ""},
    {"seven characters", "Secre12", "Secre12", kLength, ""},
    {"no lower case", "SECRET12", "SECRET12", kLower, ""},
    {"no upper case", "secret12", "secret12", kUpper, ""},
    {"no digit", "SecretPw", "SecretPw", kNumber, ""},
    {"digits only", "12345678", "12345678", kLower, ""},
    {"accented letters count",
     "\xC3\xA9t\xC3\xA9\xC3\x89T\xC3\x89"
     "12",
     "\xC3\xA9t\xC3\xA9\xC3\x89T\xC3\x89"
     "12",
     kAccepted,
     "\xC3\xA9t\xC3\xA9\xC3\x89T\xC3\x89"
     "12"},
    {"a blank inside stays", "Sec ret12", "Sec ret12", kAccepted, "Sec ret12"},
};

TEST_F(frmEnterPWForSecureMessagesTest, ApplyChecksTheRulesInOrderAndShowsTheFirstFailure)
{
    // All cases run on one dialog, as Apply does not unload it; after a failed case it is still
    // open and show() changes nothing.
    for (const ApplyCase& c : kApplyCases) {
        SCOPED_TRACE(c.name);
        prompt::clearShown();
        // A value that no case expects, so an empty password afterwards proves that the failed
        // Apply cleared it.
        strSecureMessagePassword = "earlier";
        dialog().show();
        enter(c.password, c.confirm);

        QTest::mouseClick(control<QPushButton>("cmdApply"), Qt::LeftButton);

        EXPECT_EQ(shownTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(strSecureMessagePassword, c.stored);
        EXPECT_EQ(dialog().isVisible(), c.message != kAccepted) << "stays open after a failed rule";
        // Read back to show that the trimmed text was written into the box. trimmed() strips other
        // white space too, but these cases have only blanks at the ends.
        EXPECT_EQ(control<QLineEdit>("txtPassword")->text().toStdString(),
                  QString::fromStdString(c.password).trimmed().toStdString());
    }
}

TEST_F(frmEnterPWForSecureMessagesTest, BoxesAreMaskedAndTakeTwentyCharacters)
{
    dialog().show();
    for (const char* name : {"txtPassword", "txtPasswordConfirm"}) {
        auto* box = control<QLineEdit>(name);
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << name;
        box->clear();
        // Types 23 characters as key events; the last three, XYZ, must be dropped by the box
        // itself.
        QTest::keyClicks(box, "Abcdefghij1234567890XYZ");
        EXPECT_EQ(box->text(), "Abcdefghij1234567890") << name;
        // Compared with 20 copies of its own first character, as the mask character depends on the
        // style.
        EXPECT_EQ(box->displayText(), QString(20, box->displayText().at(0))) << "only mask characters are shown";
        EXPECT_FALSE(box->displayText().contains('A'));
    }
    EXPECT_EQ(dialog().windowTitle(), "VELKAR Export - Secure Message PW");
    EXPECT_EQ(control<QPushButton>("cmdApply")->text(), "&Apply");
    EXPECT_EQ(control<QPushButton>("cmdCancel")->text(), "&Cancel");
    EXPECT_EQ(control<QLabel>("lblEnterPW")->text(), "Enter Password:");
}

TEST_F(frmEnterPWForSecureMessagesTest, ApplyKeepsTheEntriesCancelAndTheCloseBoxDiscardThem)
{
    dialog().show();
    enter("Secret12", "Secret12");
    QTest::mouseClick(control<QPushButton>("cmdApply"), Qt::LeftButton);
    ASSERT_EQ(strSecureMessagePassword, "Secret12");
    dialog().show();
    EXPECT_EQ(control<QLineEdit>("txtPassword")->text(), "Secret12") << "Apply only hides";

    QTest::mouseClick(control<QPushButton>("cmdCancel"), Qt::LeftButton);
    EXPECT_EQ(strSecureMessagePassword, "") << "Cancel always empties the password";
    EXPECT_FALSE(forms::frmEnterPWForSecureMessagesLoaded());
    // control() loads the new dialog here, so this must come after the check that none is loaded.
    EXPECT_EQ(control<QLineEdit>("txtPassword")->text(), "") << "the next showing starts empty";

    // A password set from outside, with different valid entries in the boxes: closing must neither
    // take over the entries nor empty the password.
    strSecureMessagePassword = "Unchanged1";
    dialog().show();
    enter("Other123", "Other123");
    dialog().close();
    EXPECT_EQ(strSecureMessagePassword, "Unchanged1") << "the close box leaves the password as it was";
    EXPECT_FALSE(forms::frmEnterPWForSecureMessagesLoaded());
}

struct CharacterCase
{
    const char* text;
    bool lower, upper, number;
};

TEST_F(frmEnterPWForSecureMessagesTest, CharacterTests)
{
    const CharacterCase cases[] = {
        {"", false, false, false},        {"abc", true, false, false},      {"ABC", false, true, false},
        {"123-+", false, false, true},    {"\xC3\xA4", true, false, false}, // a with umlaut
        {"\xC3\x84", false, true, false}, {"a1B", true, true, true},
    };
    for (const CharacterCase& c : cases) {
        EXPECT_EQ(bContainsLowerCase(c.text), c.lower) << c.text;
        EXPECT_EQ(bContainsUpperCase(c.text), c.upper) << c.text;
        EXPECT_EQ(bContainsNumber(c.text), c.number) << c.text;
    }
}

TEST_F(frmEnterPWForSecureMessagesTest, TheMainWindowsTickShowsTheDialogAndKeepsTheTickOnlyWithAPassword)
{
    frmMain& w = forms::frmMain();
    // Shown first, because the tick's handler returns early while the window is not visible.
    w.show();
    // Set before the secure box is enabled below, since this tick's handler sets that box's
    // enabled state from the version.
    w.chkIncludeSubscriberMessages->setChecked(true);
    w.chkIncludeSecureMessages->setChecked(false);
    // Enabled as on a server that has secure messages.
    w.chkIncludeSecureMessages->setEnabled(true);

    struct Step
    {
        const char* name;
        const char* password; // nullptr: Cancel
        bool ticked;
        std::string stored;
    };
    const Step steps[] = {
        {"applied", "Secret12", true, "Secret12"},
        {"cancelled", nullptr, false, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // In the second step this unticks the box that the first step left ticked, which also
        // empties the password, so the click below ticks it in both steps.
        w.chkIncludeSecureMessages->setChecked(false);
        bool shownModal = false;
        // Queued before the click, since click() does not return until the dialog ends: the timer
        // fires inside the dialog's own event loop and presses a button there.
        QTimer::singleShot(0, [&] {
            shownModal = QApplication::activeModalWidget() == &dialog();
            if (s.password) {
                enter(s.password, s.password);
                control<QPushButton>("cmdApply")->click();
            } else {
                control<QPushButton>("cmdCancel")->click();
            }
        });

        w.chkIncludeSecureMessages->click();

        EXPECT_TRUE(shownModal);
        EXPECT_EQ(w.chkIncludeSecureMessages->isChecked(), s.ticked);
        EXPECT_EQ(strSecureMessagePassword, s.stored);
    }
    // Hidden before the tick is cleared, so that the tick's handler does nothing. The window is
    // shared by the whole process and must not carry a tick into later tests.
    w.hide();
    w.chkIncludeSecureMessages->setChecked(false);
}

} // namespace
