/*
 * Drives the one shared main window through its widgets and menu items and checks the values,
 * enabled states, geometry, captions and message boxes that result. The window outlives each test,
 * so the fixture puts options, hooks, language and version globals back before and after it. Boxes
 * go through the prompt layer, which records what was shown and plays back scripted answers; real
 * modal dialogs are closed by a zero timer queued before the call that opens them. Handlers mostly
 * run through toggled, textChanged or click signals, so a test must start from a different value
 * to make its step count as a change.
 */
#include "export/windows/frmMain.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/services/StringTable.h"
#include "export/services/Utilities.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmEnterPWForSecureMessages.h"
#include "export/windows/frmSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// setServerVersion writes its two numbers under this key and getVersion then picks them up, so
// both must mean the same key.
const char* const kOldLayoutKey = "Software\\Tavrel";

// The tests compare box texts whole, so a change of wording in the window has to be repeated in
// these constants.
const char* const kNotANumber = "Only numbers between 1 and 999 are allowed for the message age filter option.";
const char* const kNegative = "Negative numbers are not allowed for the message age filter option";
const char* const kDecimal = "Decimal points are now allowed in the message age filter option.";
// Expected both for a folder that does not exist and for a path that names a plain file.
const char* const kCannotConnect = "Cannot connect to this location - make sure you entered the full UNC path "
                                   "correctly and the account you're logged in as has rights to it.";
// Expected when the folder exists but a file cannot be created in it, which is a later check than
// the one behind kCannotConnect.
const char* const kNotWritable = "That's a valid UNC path however the account you are logged in as currently does "
                                 "not have write access to that location so you cannot use it for VELKAR backup "
                                 "destination.";

// The main window with its options at their design state, hidden, on a 5.0 server.
class frmMainTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the later steps use the registry and the prompt
        // record. Clearing the record comes last, so that a box caused by the resetting itself is
        // not counted against the test.
        CoreTestFixture::SetUp();
        restoreDesignState();
        setServerVersion(0x00050000, 0x00000000);
        prompt::clearShown();
    }

    void TearDown() override
    {
        w.hide();
        QApplication::processEvents();
        // A test may have called layOutForClientSize with a size the window does not have; this
        // lays the controls out again for the real client area.
        w.Form_Resize();
        // The hooks set by a test refer to its local counters, so they are emptied before another
        // test can click a button or activate the window.
        w.onExport = nullptr;
        w.onExit = nullptr;
        w.onActivate = nullptr;
        // The lookup is shared by the whole program; without this a test that ended early could
        // leave its language to the next one.
        setLanguageLookup(nullptr);
        restoreDesignState();
        // No version read, as at program start.
        iServerVersionMajor = iServerVersionMinor = iServerVersionRev = iServerVersionBuild = 0;
        bServerIsQRN = false;
        strServerVersion.clear();
        CoreTestFixture::TearDown();
    }

    // Closes the password dialog through its close box as soon as it is shown modally,
    // which leaves strSecureMessagePassword as it was. Returns where it records whether
    // the dialog was shown.
    static std::shared_ptr<bool> closePasswordDialogWhenShown()
    {
        // Held through a shared pointer because a caller may drop the result, and the timer's
        // lambda must still have somewhere to write when it fires later.
        auto shown = std::make_shared<bool>(false);
        // A zero timer fires on the next turn of an event loop, here the dialog's own loop. It
        // therefore has to be queued before the tick, since setChecked does not return until the
        // dialog is closed.
        QTimer::singleShot(0, [shown] {
            if (QApplication::activeModalWidget() == &forms::frmEnterPWForSecureMessages()) {
                *shown = true;
                // Reached just when the password dialog is the active modal widget, so a timer
                // that fires without it leaves other windows alone and the flag false.
                forms::frmEnterPWForSecureMessages().close();
            }
        });
        return shown;
    }

    // The server version as the old registry layout stores it, read by getVersion.
    static void setServerVersion(int32_t versionNumber, int32_t buildNumber)
    {
        // Each number packs two parts, the high 16 bits first. Version 0x00040000 with build
        // 0x00020064 reads as 4.0(2.100): major 4, minor 0, then 2 and 0x64 = 100.
        CreateRegistryKey(HKEY_LOCAL_MACHINE, kOldLayoutKey);
        SetRegistryValue(HKEY_LOCAL_MACHINE, kOldLayoutKey, "Version Number", kRegistryNumber,
                         db::Value(versionNumber));
        SetRegistryValue(HKEY_LOCAL_MACHINE, kOldLayoutKey, "Build Number", kRegistryNumber, db::Value(buildNumber));
        getVersion();
    }

    // Values first (with the window hidden, so no password is asked for), then the two
    // interlocks, which set the design's enabled states for unticked boxes.
    void restoreDesignState()
    {
        // Must come before the boxes are changed: with the window visible, unticking the secure
        // box would run the password handling.
        w.hide();
        for (QCheckBox* ticked :
             {w.chkIncludeSubscriberGreetings, w.chkIncludeSubscriberVoiceNames, w.chkIncludeSubscriberPrivateDLs,
              w.chkIncludeHandlerGreetings, w.chkIncludeHandlerVoiceNames})
            ticked->setChecked(true);
        for (QCheckBox* unticked : {w.chkIncludeSubscriberMessages, w.chkMessageTimeLimit, w.chkIncludeSecureMessages,
                                    w.chkIncludeDLVoiceName, w.chkIncludeDLMembershipInfo})
            unticked->setChecked(false);
        // An exclusive option button cannot be cleared by setChecked(false); choosing the "all"
        // button is what clears its "selected" partner.
        w.optIncludeMessagesForAllSubscribers->setChecked(true);
        w.optIncludeMembershipForAllLists->setChecked(true);
        w.txtLimitMessageAge->setText("60");
        // Called directly because setChecked emits toggled only when the value changes. A box that
        // was already unticked would otherwise leave the enabled states of an earlier test in
        // place.
        w.chkIncludeSubscriberMessages_Click();
        w.chkIncludeDLMembershipInfo_Click();
        w.mnuIncludeDebugInfo->setChecked(false);
        w.mnuProcSpeedMedium_Click();
        w.txtDatabasePath->clear();
        // Unticking the secure box while the window is hidden keeps the password, so it has to be
        // emptied separately.
        strSecureMessagePassword.clear();
    }

    void showWindow()
    {
        // Showing the window posts events; handling them at once means the resize and layout are
        // done before the caller reads a geometry or ticks a box.
        w.show();
        QApplication::processEvents();
    }

    // Resizes the window so that its client area has the given size in pixels.
    void setClientSize(int width, int height)
    {
        // The window is larger than its central widget by the menu bar and the like. Adding that
        // difference to the wanted size gives the window size to ask for. A result below the
        // minimum outer size would be enlarged again by Form_Resize.
        const QWidget* client = w.centralWidget();
        w.resize(width + w.width() - client->width(), height + w.height() - client->height());
        QApplication::processEvents();
    }

    // A rectangle given in twips, in pixels.
    static QRect twipsRect(int left, int top, int width, int height)
    {
        return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
    }

    // Gives the texts in the order shown, without kind or title. Comparing the whole list also
    // proves how many boxes there were.
    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }

    // Bound while the fixture object is constructed, so the window already exists when SetUp runs.
    frmMain& w = forms::frmMain();
};

// --- Message options ---

struct MessageOptionsCase
{
    // Serves as the trace label and as the text strServerVersion must hold after the two numbers
    // are read.
    const char* server;
    int32_t versionNumber;
    int32_t buildNumber;
    // This and the next two are set before the messages box is ticked; the last two fields are
    // what the secure box must show afterwards.
    bool secureTicked;
    bool timeLimitTicked;
    bool selectedChosen;
    bool secureEnabledAfter;
    // Also expected after messages are switched off again: a tick removed on an old server does
    // not come back, and one kept on a newer server stays.
    bool secureTickedAfter;
};

// The rows stand on both sides of the 5.0 limit: 4.9(9.9) is still refused although its later
// parts are high, and 5.0(0.0) is the lowest version accepted.
const MessageOptionsCase kMessageOptions[] = {
    {"4.0(2.100)", 0x00040000, 0x00020064, true, false, false, false, false},
    {"4.9(9.9)", 0x00040009, 0x00090009, false, true, true, false, false},
    {"5.0(0.0)", 0x00050000, 0x00000000, true, false, true, true, true},
    {"5.1(0.2)", 0x00050001, 0x00000002, false, true, false, true, false},
};

TEST_F(frmMainTest, MessageOptionsFollowTheMessagesTickAndTheServerVersion)
{
    for (const MessageOptionsCase& c : kMessageOptions) {
        SCOPED_TRACE(c.server);
        // Leaves the messages box unticked, so that ticking it below is a real change and runs the
        // handler.
        restoreDesignState();
        setServerVersion(c.versionNumber, c.buildNumber);
        // Stops here if the packed numbers were not read as meant, since the expectations below
        // depend on the version.
        ASSERT_EQ(strServerVersion, c.server);
        // The window is hidden in this test, so the tick is taken without a password.
        w.chkIncludeSecureMessages->setChecked(c.secureTicked);
        w.chkMessageTimeLimit->setChecked(c.timeLimitTicked);
        (c.selectedChosen ? w.optIncludeMessagesForSelectedSubscribers : w.optIncludeMessagesForAllSubscribers)
            ->setChecked(true);

        w.chkIncludeSubscriberMessages->setChecked(true);
        EXPECT_TRUE(w.optIncludeMessagesForAllSubscribers->isEnabled());
        EXPECT_TRUE(w.optIncludeMessagesForSelectedSubscribers->isEnabled());
        EXPECT_TRUE(w.chkMessageTimeLimit->isEnabled());
        // Ticking messages does not simply enable the age box: it also needs its own limit tick,
        // just as the choose button needs "selected".
        EXPECT_EQ(w.txtLimitMessageAge->isEnabled(), c.timeLimitTicked);
        EXPECT_EQ(w.cmdChooseSubscribers->isEnabled(), c.selectedChosen);
        EXPECT_EQ(w.chkIncludeSecureMessages->isEnabled(), c.secureEnabledAfter);
        EXPECT_EQ(w.chkIncludeSecureMessages->isChecked(), c.secureTickedAfter);

        // Switching messages off disables the six controls below but must not touch their values,
        // so the user's choices are there again when it is switched back on.
        w.chkIncludeSubscriberMessages->setChecked(false);
        for (QWidget* option : std::initializer_list<QWidget*>{
                 w.optIncludeMessagesForAllSubscribers, w.optIncludeMessagesForSelectedSubscribers,
                 w.cmdChooseSubscribers, w.chkMessageTimeLimit, w.txtLimitMessageAge, w.chkIncludeSecureMessages})
            EXPECT_FALSE(option->isEnabled()) << option->objectName().toStdString();
        EXPECT_EQ(w.chkMessageTimeLimit->isChecked(), c.timeLimitTicked);
        EXPECT_EQ(w.optIncludeMessagesForSelectedSubscribers->isChecked(), c.selectedChosen);
        EXPECT_EQ(w.chkIncludeSecureMessages->isChecked(), c.secureTickedAfter);
    }
}

TEST_F(frmMainTest, SecureTickAndPasswordSurviveMessagesOffAndOn)
{
    // The password handling works only on a visible window, so the test would prove nothing with
    // it hidden.
    showWindow();
    strSecureMessagePassword = "a good password";
    w.chkIncludeSubscriberMessages->setChecked(true);
    // The tick opens the dialog even though the password is already long enough; closing it
    // through the close box keeps that password.
    closePasswordDialogWhenShown();
    w.chkIncludeSecureMessages->setChecked(true);
    ASSERT_TRUE(w.chkIncludeSecureMessages->isChecked());

    w.chkIncludeSubscriberMessages->setChecked(false);
    EXPECT_FALSE(w.chkIncludeSecureMessages->isEnabled());
    EXPECT_TRUE(w.chkIncludeSecureMessages->isChecked());

    // No closer is queued here: switching messages on again enables the secure box without
    // changing its tick, so the dialog must not open.
    w.chkIncludeSubscriberMessages->setChecked(true);
    EXPECT_TRUE(w.chkIncludeSecureMessages->isEnabled());
    EXPECT_TRUE(w.chkIncludeSecureMessages->isChecked());
    EXPECT_EQ(strSecureMessagePassword, "a good password");
}

struct PasswordCase
{
    const char* password;
    // False means the window takes the tick back by itself and the password ends up empty.
    bool keepsTick;
};

// Lengths count characters, not bytes: the umlauts take two bytes each.
const PasswordCase kPasswords[] = {
    {"", false},
    {"1234567", false},
    {"12345678", true},
    {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", false},
    {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9Fx", true},
};

TEST_F(frmMainTest, SecureTickNeedsAPasswordOfEightCharactersAndUntickingEmptiesIt)
{
    showWindow();
    w.chkIncludeSubscriberMessages->setChecked(true);
    for (const PasswordCase& c : kPasswords) {
        SCOPED_TRACE(c.password);
        // Unticking empties the password, so it has to come before the case's password is set. It
        // also makes the tick below a change.
        w.chkIncludeSecureMessages->setChecked(false);
        strSecureMessagePassword = c.password;

        // The dialog's close box keeps the password the tick then goes by.
        const auto dialogShown = closePasswordDialogWhenShown();
        // Returns after the dialog has closed and the length was checked. Seven umlauts fill 14
        // bytes yet are refused; with the "x" they make 8 characters and pass.
        w.chkIncludeSecureMessages->setChecked(true);
        EXPECT_TRUE(*dialogShown);
        EXPECT_EQ(w.chkIncludeSecureMessages->isChecked(), c.keepsTick);
        // On a refusal the handler unticks the box, and that unticking empties the password; on
        // success the text is kept exactly.
        EXPECT_EQ(strSecureMessagePassword, c.keepsTick ? c.password : "");

        // A change only in the accepted cases, where it shows that the user's own unticking
        // empties the password too.
        w.chkIncludeSecureMessages->setChecked(false);
        EXPECT_EQ(strSecureMessagePassword, "");
    }
}

TEST_F(frmMainTest, SecureTickWhileHiddenTouchesNothing)
{
    // Five characters would be refused on a visible window. Loading stored settings at start-up
    // relies on the tick being accepted here without a question.
    strSecureMessagePassword = "short";
    w.chkIncludeSecureMessages->setChecked(true);
    EXPECT_TRUE(w.chkIncludeSecureMessages->isChecked());
    EXPECT_EQ(strSecureMessagePassword, "short");
    // The other direction: unticking while hidden must not empty the password either.
    w.chkIncludeSecureMessages->setChecked(false);
    EXPECT_EQ(strSecureMessagePassword, "short");
}

struct AgeLimitCase
{
    bool messagesTicked;
    bool limitTicked;
    bool ageBoxEnabled;
};

// All four combinations of the two ticks; just one enables the age box.
const AgeLimitCase kAgeLimit[] = {
    {true, true, true},
    {true, false, false},
    {false, true, false},
    {false, false, false},
};

TEST_F(frmMainTest, AgeBoxIsEnabledOnlyWithMessagesAndTheLimitTicked)
{
    for (const AgeLimitCase& c : kAgeLimit) {
        SCOPED_TRACE(testing::Message() << c.messagesTicked << c.limitTicked);
        restoreDesignState();
        // Messages come first here, so the limit's own handler decides last: with messages off,
        // ticking the limit must not enable the box. The server version test ticks the two in the
        // opposite order.
        w.chkIncludeSubscriberMessages->setChecked(c.messagesTicked);
        w.chkMessageTimeLimit->setChecked(c.limitTicked);
        EXPECT_EQ(w.txtLimitMessageAge->isEnabled(), c.ageBoxEnabled);
    }
}

struct AgeCase
{
    const char* typed;
    const char* textAfter;
    // Also decides the count: with a text exactly one box is expected, with nullptr none.
    const char* message; // nullptr: none
};

// The rows fix the order of the checks: "." has a decimal point but is first found not to be a
// number, "-1.5" is a number and is then found negative, and only "1.5" and "7." reach the decimal
// point check.
const AgeCase kAges[] = {
    {"-5", "", kNegative},     // negative
    {"-1.5", "", kNegative},   // negative wins over the decimal point
    {" -3 ", "", kNegative},   // trimmed first, reported once
    {"1.5", "", kDecimal},     // decimal point
    {"7.", "", kDecimal},      // a bare decimal point still counts
    {"abc", "", kNotANumber},  // letters
    {"12a", "", kNotANumber},  // digits then letters
    {".", "", kNotANumber},    // no digit at all
    {"0", "0", nullptr},       // no range test here
    {"1000", "1000", nullptr}, // no range test here
    {"  42  ", "42", nullptr}, // blanks around are removed
    {"", "", nullptr},         // empty: nothing
    {"   ", "", nullptr},      // blanks only: trimmed to empty
};

TEST_F(frmMainTest, MessageAgeIsCheckedOnEveryChange)
{
    for (const AgeCase& c : kAges) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        // A valid start that differs from each typed text, so the next setText emits textChanged
        // even when the previous case left the box empty.
        w.txtLimitMessageAge->setText("60");
        prompt::clearShown();

        // Trimming or clearing writes to the box from inside its own handler, which sets off
        // textChanged again. For " -3 " the result must still be a single box, not one for each
        // pass.
        w.txtLimitMessageAge->setText(c.typed);
        EXPECT_EQ(w.txtLimitMessageAge->text().toStdString(), c.textAfter);
        if (c.message)
            EXPECT_EQ(shownTexts(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(prompt::shown().empty());
    }
}

// --- Choose buttons and membership options ---

TEST_F(frmMainTest, ChooseButtonsFollowTheirOptionButtonsWhateverTheBoxAbove)
{
    // One option group: the tick box above it, its two option buttons and the button that opens
    // the chooser.
    struct Pair
    {
        QCheckBox* box;
        QRadioButton* all;
        QRadioButton* selected;
        QPushButton* choose;
    };
    const Pair pairs[] = {
        {w.chkIncludeSubscriberMessages, w.optIncludeMessagesForAllSubscribers,
         w.optIncludeMessagesForSelectedSubscribers, w.cmdChooseSubscribers},
        {w.chkIncludeDLMembershipInfo, w.optIncludeMembershipForAllLists, w.optIncludeMembershipForSelectedLists,
         w.cmdChooseLists},
    };
    for (const Pair& p : pairs) {
        // The unticked round shows that the option buttons' handlers do not ask about the box
        // above: choosing "selected" enables the choose button even then.
        for (const bool ticked : {true, false}) {
            SCOPED_TRACE(p.choose->objectName().toStdString() + (ticked ? " ticked" : " unticked"));
            restoreDesignState();
            p.box->setChecked(ticked);
            p.selected->setChecked(true);
            // isEnabled is false under a disabled parent, so this also requires that no widget
            // around the button is disabled while the box is unticked.
            EXPECT_TRUE(p.choose->isEnabled());
            EXPECT_FALSE(p.all->isChecked());
            p.all->setChecked(true);
            EXPECT_FALSE(p.choose->isEnabled());
        }
    }
}

TEST_F(frmMainTest, MembershipOptionsFollowTheMembershipTick)
{
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected lists" : "all lists");
        restoreDesignState();
        (selected ? w.optIncludeMembershipForSelectedLists : w.optIncludeMembershipForAllLists)->setChecked(true);

        // Ticking has to work out the choose button from the chosen option: enabled for selected
        // lists, disabled for all lists.
        w.chkIncludeDLMembershipInfo->setChecked(true);
        EXPECT_TRUE(w.optIncludeMembershipForAllLists->isEnabled());
        EXPECT_TRUE(w.optIncludeMembershipForSelectedLists->isEnabled());
        EXPECT_EQ(w.cmdChooseLists->isEnabled(), selected);

        w.chkIncludeDLMembershipInfo->setChecked(false);
        EXPECT_FALSE(w.optIncludeMembershipForAllLists->isEnabled());
        EXPECT_FALSE(w.optIncludeMembershipForSelectedLists->isEnabled());
        EXPECT_FALSE(w.cmdChooseLists->isEnabled());
        // Unticking disables the options without resetting them, so the choice is kept for the
        // next tick.
        EXPECT_EQ(w.optIncludeMembershipForSelectedLists->isChecked(), selected);
    }
}

// --- Menus ---

TEST_F(frmMainTest, SpeedItemsAlwaysShowExactlyTheClickedTick)
{
    // Each click is checked against all three items, so a tick left behind on the previous speed
    // is noticed as well as a missing one.
    QAction* const items[] = {w.mnuProcSpeedHigh, w.mnuProcSpeedMedium, w.mnuProcSpeedLow};
    EXPECT_TRUE(w.mnuProcSpeedMedium->isChecked());
    // Clicking the ticked item again must keep its tick.
    for (QAction* clicked : {w.mnuProcSpeedHigh, w.mnuProcSpeedHigh, w.mnuProcSpeedLow, w.mnuProcSpeedMedium,
                             w.mnuProcSpeedMedium, w.mnuProcSpeedLow}) {
        // Outside an exclusive group, trigger() reverses the tick of a checkable action, so a
        // second click on the ticked speed would clear it unless the handler sets it again.
        clicked->trigger();
        for (QAction* item : items)
            EXPECT_EQ(item->isChecked(), item == clicked)
                << "after " << clicked->objectName().toStdString() << ": " << item->objectName().toStdString();
    }
}

TEST_F(frmMainTest, DebugItemReversesItsTickOnEachClick)
{
    // The sequence holds only if a click reverses the tick once. An action that toggled itself and
    // was then reversed by the handler as well would stay as it was.
    for (const bool expected : {true, false, true}) {
        w.mnuIncludeDebugInfo->trigger();
        EXPECT_EQ(w.mnuIncludeDebugInfo->isChecked(), expected);
    }
    // Called without a click, the handler must reverse the tick by itself: it was on after the
    // third click and is now off.
    w.mnuIncludeDebugInfo_Click();
    EXPECT_FALSE(w.mnuIncludeDebugInfo->isChecked());
}

TEST_F(frmMainTest, SettingsItemShowsTheOptionsDialogModal)
{
    QWidget* modal = nullptr;
    // Capturing by reference is enough here, because trigger() returns only after the modal dialog
    // has ended and the locals are still alive when the timer fires.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget();
        forms::frmSettings().reject();
    });
    w.mnuSettings->trigger();
    // The pointer stays null if the timer found no modal dialog, so this proves both that a dialog
    // opened and which one it was.
    EXPECT_EQ(modal, &forms::frmSettings());
    EXPECT_FALSE(forms::frmSettings().isVisible());
}

TEST_F(frmMainTest, SaveSettingsItemConfirms)
{
    w.mnuSaveSettings->trigger();
    // The confirmation must be the only box; an error shown while saving would add to the list and
    // fail the test.
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Settings saved"});
}

TEST_F(frmMainTest, HelpItemOpensTheHelpDocumentOrNamesIt)
{
    // The test's program folder has no help document, so this takes the branch that names the
    // expected path in a box.
    w.Help->trigger();
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{"Could not find help file at:" + programFolder + "/Help/VELKAR.htm"});
}

// --- Backup location ---

struct BrowseCase
{
    // The folder the scripted chooser returns; nullopt plays a cancel.
    std::optional<std::string> chosen;
    const char* before;
    const char* after;
};

TEST_F(frmMainTest, BrowseTakesTheChosenFolderWithATrailingSlash)
{
    // A cancel keeps the old path, a plain folder gains the slash, and one that already ends in a
    // slash does not get a second.
    const BrowseCase cases[] = {
        {std::nullopt, "/kept/", "/kept/"},
        {"/srv/backups", "/kept/", "/srv/backups/"},
        {"/srv/backups/", "", "/srv/backups/"},
    };
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("(cancel)"));
        w.txtDatabasePath->setText(c.before);
        prompt::clearShown();
        // Queued before the click, because the chooser takes its answer from the script instead of
        // waiting for a user.
        prompt::scriptTexts({c.chosen});

        w.cmdBrowseForDB->click();
        EXPECT_EQ(w.txtDatabasePath->text().toStdString(), c.after);
        // The chooser is the one box allowed; an error box from the handler would make it two.
        ASSERT_EQ(prompt::shown().size(), 1u);
        EXPECT_EQ(prompt::shown()[0].kind, "BrowseForFolder");
    }
}

struct UncCase
{
    const char* name;
    // nullopt is a cancel and "" an empty answer. The handler has to treat both as no change,
    // without a complaint.
    std::optional<std::string> typed;
    std::string after;   // the box's text afterwards
    const char* message; // nullptr: none
};

TEST_F(frmMainTest, UncPathMustBeAnExistingWritableFolder)
{
    const std::string share = programFolder + "/share";
    fs::create_directories(share);
    // This path exists on disk, so a test for mere existence would accept it; the case shows that
    // it must be a folder.
    const std::string file = writeFile("not-a-folder", 10);
    const std::string kept = "/kept/";
    const UncCase cases[] = {
        {"cancel", std::nullopt, kept, nullptr},
        {"empty answer", "", kept, nullptr},
        {"missing folder", programFolder + "/missing", kept, kCannotConnect},
        {"a file", file, kept, kCannotConnect},
        {"folder", share, share + "/", nullptr},
        {"folder with slash", share + "/", share + "/", nullptr},
    };
    for (const UncCase& c : cases) {
        SCOPED_TRACE(c.name);
        w.txtDatabasePath->setText(QString::fromStdString(kept));
        prompt::clearShown();
        prompt::scriptTexts({c.typed});

        w.cmdUNC->click();
        EXPECT_EQ(w.txtDatabasePath->text().toStdString(), c.after);
        // Guards the reads of entry 0 below, since a failed ASSERT ends the test instead of
        // reading past the end of the list.
        ASSERT_GE(prompt::shown().size(), 1u);
        EXPECT_EQ(prompt::shown()[0].kind, "InputBox");
        EXPECT_EQ(prompt::shown()[0].text, "UNC Path");
        EXPECT_EQ(prompt::shown()[0].title, "Full UNC Path to Import Location");
        if (c.message) {
            ASSERT_EQ(prompt::shown().size(), 2u);
            EXPECT_EQ(prompt::shown()[1].text, c.message);
        } else {
            EXPECT_EQ(prompt::shown().size(), 1u);
        }
        // Override cursors stack up, so each way out of the handler, refusals and cancel included,
        // must remove any it has set.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // No probe file is left behind in an accepted folder.
        EXPECT_FALSE(fs::exists(share + "/temp.test.txt"));
    }
}

TEST_F(frmMainTest, UncPathThatCannotBeWrittenIsRefused)
{
    // As root a folder's write bit stops nothing, but no one can create files in /proc.
    if (bFolderIsWritable("/proc/"))
        GTEST_SKIP() << "/proc takes files on this system";
    w.txtDatabasePath->setText("/kept/");
    // This folder exists, so it passes the first check and is refused only when the handler tries
    // to write to it.
    prompt::scriptTexts({"/proc"});
    w.cmdUNC_Click();
    EXPECT_EQ(w.txtDatabasePath->text().toStdString(), "/kept/");
    ASSERT_EQ(prompt::shown().size(), 2u);
    EXPECT_EQ(prompt::shown()[1].text, kNotWritable);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// --- Layout ---

TEST_F(frmMainTest, WindowSnapsBackToTheMinimumOuterSize)
{
    showWindow();
    // 9510 twips are 634 pixels and 9840 are 656.
    const int minWidth = twipsToPixels(frmMain::kMinimumOuterWidth);
    const int minHeight = twipsToPixels(frmMain::kMinimumOuterHeight);
    // Too small both ways, too narrow, too low, and finally 674 x 686, which is above the minimum
    // and must be left alone.
    const struct
    {
        int width;
        int height;
    } sizes[] = {{200, 150}, {200, 900}, {900, 150}, {minWidth + 40, minHeight + 30}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        w.resize(s.width, s.height);
        QApplication::processEvents();
        // resize sets the size without the window frame, while the minimum counts the frame. With
        // a frame of 2 pixels a side, 200 becomes 204 and snaps to 634, but 674 gives 678 and
        // stays.
        EXPECT_EQ(w.frameGeometry().width(), std::max(minWidth, s.width + w.frameGeometry().width() - w.width()));
        EXPECT_EQ(w.frameGeometry().height(), std::max(minHeight, s.height + w.frameGeometry().height() - w.height()));
    }
}

// The design client area is narrower than the smallest window once a frame thinner than
// 4 pixels a side (the offscreen platform's is 2) is added, so the layout step is run
// for it directly.
TEST_F(frmMainTest, DesignClientSizeGivesTheDesignLayout)
{
    // Works without showing or resizing the window, which is why TearDown lays it out again for
    // its real size.
    w.layOutForClientSize(frmMain::kDesignClientWidth, frmMain::kDesignClientHeight);
    EXPECT_EQ(w.frmDatabaseCounts->geometry(), twipsRect(120, 60, 3315, 3195));
    EXPECT_EQ(w.frmOptions->geometry(), twipsRect(3540, 60, 5715, 4875));
    EXPECT_EQ(w.frmStoreDatabaseAt->geometry(), twipsRect(120, 5040, 9135, 735));
    // Positions count from the parent, so the path box and its two buttons are measured inside the
    // location frame, not from the window's corner.
    EXPECT_EQ(w.txtDatabasePath->geometry(), twipsRect(60, 300, 7215, 285));
    EXPECT_EQ(w.cmdBrowseForDB->geometry(), twipsRect(7350, 300, 855, 315));
    EXPECT_EQ(w.cmdUNC->geometry(), twipsRect(8280, 300, 735, 315));
    EXPECT_EQ(w.frmProgress->geometry(), twipsRect(120, 5880, 9135, 3195));
    // Just the corner is compared; the size follows the client area and is checked in the next
    // test.
    EXPECT_EQ(w.txtLogOutput->geometry().topLeft(), twipsRect(120, 780, 0, 0).topLeft());
    // The buttons' top follows the client height: 9780 - 540.
    EXPECT_EQ(w.cmdExport->geometry(), twipsRect(120, 9240, 1455, 495));
    EXPECT_EQ(w.cmdExit->geometry(), twipsRect(8280, 9240, 1035, 495));
    EXPECT_EQ(w.lblMailUsersCount->geometry().left(), twipsToPixels(2340));
    EXPECT_EQ(w.lblTotalCount->geometry().width(), twipsToPixels(615));
}

TEST_F(frmMainTest, ClientSizeDrivesFramesLogBoxAndButtons)
{
    showWindow();
    // Each size is above the minimum of 634 x 656, so none is enlarged. The last is smaller than
    // the one before it, which shows that the layout shrinks as well as grows.
    const struct
    {
        int width;
        int height;
    } clients[] = {{640, 660}, {1000, 900}, {700, 800}};
    for (const auto& c : clients) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        setClientSize(c.width, c.height);
        // Stops if the window did not take the size, for example on a small screen, as the sums
        // below would then start from the wrong client area.
        ASSERT_EQ(w.centralWidget()->size(), QSize(c.width, c.height));
        const int SW = pixelsToTwips(c.width);
        const int SH = pixelsToTwips(c.height);
        const auto twipsOf = [](int pixels) { return pixelsToTwips(pixels); };
        // The offsets subtracted here and below are multiples of 15, so the comparison in twips is
        // exact. For 640 pixels SW is 9600, and 9600 - 1110 = 8490 twips puts the button at pixel
        // 566.
        EXPECT_EQ(twipsOf(w.cmdExit->x()), SW - 1110);
        EXPECT_EQ(twipsOf(w.cmdBrowseForDB->x()), SW - 2040);
        EXPECT_EQ(twipsOf(w.cmdUNC->x()), SW - 1110);
        EXPECT_EQ(twipsOf(w.frmStoreDatabaseAt->width()), SW - 255);
        EXPECT_EQ(twipsOf(w.frmProgress->width()), SW - 255);
        EXPECT_EQ(twipsOf(w.frmOptions->width()), SW - 3675);
        EXPECT_EQ(twipsOf(w.txtDatabasePath->width()), SW - 2175);
        EXPECT_EQ(twipsOf(w.txtLogOutput->width()), SW - 405);
        EXPECT_EQ(twipsOf(w.cmdExit->y()), SH - 540);
        EXPECT_EQ(w.cmdExport->y(), w.cmdExit->y());
        // The height gives way from the bottom: 660 pixels are 9900 twips, and 9900 - 6585 = 3315
        // twips leave a frame 221 pixels high.
        EXPECT_EQ(twipsOf(w.frmProgress->height()), SH - 6585);
        EXPECT_EQ(twipsOf(w.txtLogOutput->height()), SH - 7425);
        // What the rules leave alone keeps its design place.
        EXPECT_EQ(w.frmDatabaseCounts->geometry(), twipsRect(120, 60, 3315, 3195));
        EXPECT_EQ(w.chkIncludeSubscriberMessages->geometry(), twipsRect(240, 1140, 4500, 255));
    }
}

TEST_F(frmMainTest, WindowPaints)
{
    showWindow();
    w.txtLogOutput->append("VELKAR Export run log");
    // Renders the window with its children into a pixmap, so the check does not depend on what the
    // screen shows.
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), w.size());
    const std::string path = programFolder + "/frmMain.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    EXPECT_GT(fs::file_size(path), 0u);

    // Painted controls give many colours; an unpainted window is one or two.
    const QImage image = shot.toImage();
    // Looking at each third pixel in both directions is enough to meet the controls and reads
    // about a ninth of the picture.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
}

// --- Captions and hooks ---

TEST_F(frmMainTest, CaptionsComeFromTheStringTable)
{
    w.frmMain_Auto_Init();
    // The captions are copied while the array is built, so frmMain_Auto_Init has to run before it.
    // An "&" in an expected text marks the shortcut letter and is part of the caption.
    const struct
    {
        QString actual;
        const char* expected;
    } captions[] = {
        {w.windowTitle(), "VELKAR  Export"},
        {w.frmOptions->title(), "Options"},
        {w.chkIncludeSubscriberPrivateDLs->text(), "Include Private Distribution Lists"},
        {w.chkIncludeSubscriberVoiceNames->text(), "Include Voice Names"},
        {w.chkIncludeHandlerGreetings->text(), "Include Greetings"},
        {w.chkIncludeHandlerVoiceNames->text(), "Include Voice Names"},
        {w.chkIncludeSubscriberGreetings->text(), "Include Greetings"},
        {w.lblHandlers->text(), "Call Handlers"},
        {w.lblSubscribers->text(), "Subscribers"},
        {w.frmStoreDatabaseAt->title(), "Store Database at:"},
        {w.cmdBrowseForDB->text(), "Browse"},
        {w.cmdExit->text(), "Exit"},
        {w.frmProgress->title(), "Progress"},
        {w.frmDatabaseCounts->title(), "Database Counts"},
        {w.lblTotal->text(), "Total:"},
        {w.lblVoiceMailUsers->text(), "Voice Mail Users:"},
        {w.lblDistributionLists->text(), "Distribution Lists:"},
        {w.lblCallHandlers->text(), "Call Handlers:"},
        {w.cmdExport->text(), "E&xport Data"},
        {w.Help->text(), "Help"},
        {w.About->text(), "About"},
        {w.mnuCheckForUpdatedVersion->text(), "Check for updated version"},
        // Design captions stay.
        {w.cmdUNC->text(), "&UNC"},
        {w.lblInterviewHandlers->text(), "Interview Handlers:"},
        {w.chkIncludeSubscriberMessages->text(), "Include Voice Messages"},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.actual.toStdString(), c.expected);
    // A caption that could not be set is passed over silently, so a box here would mean that the
    // rule was broken.
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(frmMainTest, CaptionsFollowALoadedLanguage)
{
    // Knows just two captions. For other ids it returns nullopt, and the built-in text is used, as
    // the unchanged "Browse" shows.
    setLanguageLookup([](int32_t id) -> std::optional<std::string> {
        if (id == 1001)
            return "Beenden";
        if (id == 1025)
            return "Optionen";
        return std::nullopt;
    });
    w.frmMain_Auto_Init();
    EXPECT_EQ(w.cmdExit->text().toStdString(), "Beenden");
    EXPECT_EQ(w.frmOptions->title().toStdString(), "Optionen");
    EXPECT_EQ(w.cmdBrowseForDB->text().toStdString(), "Browse");
    // Dropping the lookup does not change captions already set; the second frmMain_Auto_Init does,
    // and it also leaves the shared window in English for later tests.
    setLanguageLookup(nullptr);
    w.frmMain_Auto_Init();
    EXPECT_EQ(w.cmdExit->text().toStdString(), "Exit");
}

TEST_F(frmMainTest, ButtonsCloseBoxAndActivationReachTheHooks)
{
    // Without hooks nothing happens.
    w.cmdExport->click();
    // The hooks are still empty here, and calling an empty std::function would throw, so the
    // handlers have to test them first.
    w.cmdExit->click();

    int exports = 0, exits = 0, activations = 0;
    w.onExport = [&] { ++exports; };
    w.onExit = [&] { ++exits; };
    w.onActivate = [&] { ++activations; };
    // Another window takes the focus first, so that the main window's activation is a change.
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation is granted by the window system a little later, so the test waits until the other
    // window really has it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    showWindow();
    w.activateWindow();
    // The hook runs from the event loop rather than from activateWindow, and the test asks for at
    // least one call, not an exact number.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations > 0; }));
    other.hide();

    w.cmdExport->click();
    EXPECT_EQ(exports, 1);
    w.cmdExit->click();
    EXPECT_EQ(exits, 1);

    // close() returns false because the window refuses the close event and runs onExit instead.
    // That is the second exit after the click on the button, and the window must still be visible.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(exits, 2);
    EXPECT_TRUE(w.isVisible());
    // Neither way of leaving may start an export, so the count stays at the one click.
    EXPECT_EQ(exports, 1);
}

} // namespace
