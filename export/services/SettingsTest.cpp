/*
 * Checks that the export options survive the trip from the controls into the registry and back,
 * along with the password encryption and name scrambling that trip relies on. A typical test fills
 * the controls with apply, calls SaveSettings, looks at the raw values with stored, puts the
 * controls back to kDesign, calls LoadSettings and compares capture with the expected Options. The
 * forms, the two texts strSecureMessagePassword and strManualDC and the mode flags are global, so
 * what one step leaves there is what the next step sees. Tests that need an empty registry halfway
 * call the base fixture's TearDown and SetUp themselves and then set the controls again with
 * apply.
 */
#include "export/services/Settings.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/WorkStationInfo.h"
#include "export/services/CryptComponent.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmSettings.h"
#include "platform/text/Cp1252.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <set>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace {

// Every option the settings carry, as the controls and the two texts hold them.
struct Options
{
    std::string path;
    // Both buttons of a pair are kept, not just one, because both can be off at once: that is the
    // state a hot-mode load leaves behind.
    bool messages, messagesAll, messagesSelected;
    bool voiceNames, privateLists, greetings, handlerVoiceNames, handlerGreetings, listVoiceNames, listMembers;
    bool listsAll, listsSelected;
    bool ageLimit;
    // Held as the box's text and not as a number, so that a test can enter an age no integer type
    // of the settings can take, such as 99999999999.
    std::string age;
    bool secure;
    std::string password, manualDC;
    std::string logDays, backups;
    // Three separate flags, since having no speed ticked is a state of its own that must survive
    // the round trip.
    bool restart, high, medium, low;

    // Compares every field, so a single EXPECT_EQ on capture also catches controls that changed
    // when they should not have. The values of this struct are written by position in kDesign,
    // capture and the round-trip cases; a new field has to be added at the same place in each, and
    // two neighbouring bools that are swapped still compile.
    bool operator==(const Options&) const = default;
};

// Sets a pair of option buttons to exactly the given states (both may be off).
void setPair(QRadioButton* first, bool firstOn, QRadioButton* second, bool secondOn)
{
    // While a button is auto-exclusive, Qt ignores setChecked(false) on the checked one and
    // unchecks its siblings when another is checked. Without lifting this for both buttons first,
    // the state with both off could not be reached.
    for (QRadioButton* button : {first, second})
        button->setAutoExclusive(false);
    first->setChecked(firstOn);
    second->setChecked(secondOn);
    for (QRadioButton* button : {first, second})
        button->setAutoExclusive(true);
}

// Puts a complete set of options into the live controls and the two global texts. It goes through
// the ordinary setters, so a control whose state changes runs its handlers just as it would for a
// user.
void apply(const Options& o)
{
    frmMain& w = forms::frmMain();
    frmSettings& d = forms::frmSettings();
    w.txtDatabasePath->setText(QString::fromStdString(o.path));
    w.chkIncludeSubscriberMessages->setChecked(o.messages);
    setPair(w.optIncludeMessagesForAllSubscribers, o.messagesAll, w.optIncludeMessagesForSelectedSubscribers,
            o.messagesSelected);
    w.chkIncludeSubscriberVoiceNames->setChecked(o.voiceNames);
    w.chkIncludeSubscriberPrivateDLs->setChecked(o.privateLists);
    w.chkIncludeSubscriberGreetings->setChecked(o.greetings);
    w.chkIncludeHandlerVoiceNames->setChecked(o.handlerVoiceNames);
    w.chkIncludeHandlerGreetings->setChecked(o.handlerGreetings);
    w.chkIncludeDLVoiceName->setChecked(o.listVoiceNames);
    w.chkIncludeDLMembershipInfo->setChecked(o.listMembers);
    setPair(w.optIncludeMembershipForAllLists, o.listsAll, w.optIncludeMembershipForSelectedLists, o.listsSelected);
    w.chkMessageTimeLimit->setChecked(o.ageLimit);
    w.txtLimitMessageAge->setText(QString::fromStdString(o.age));
    w.chkIncludeSecureMessages->setChecked(o.secure);
    strSecureMessagePassword = o.password; // after the box, whose unticking empties it
    strManualDC = o.manualDC;
    d.txtLogFileDays->setText(QString::fromStdString(o.logDays));
    d.txtBackupsToSave->setText(QString::fromStdString(o.backups));
    d.chkForceMessageMonitorRestart->setChecked(o.restart);
    w.mnuProcSpeedHigh->setChecked(o.high);
    w.mnuProcSpeedMedium->setChecked(o.medium);
    w.mnuProcSpeedLow->setChecked(o.low);
}

// The counterpart of apply: reads the same controls and texts back in the order of the fields of
// Options. Anything not in Options, such as the enabled state of the chooser buttons, has to be
// checked separately.
Options capture()
{
    const frmMain& w = forms::frmMain();
    const frmSettings& d = forms::frmSettings();
    return Options{
        w.txtDatabasePath->text().toStdString(),
        w.chkIncludeSubscriberMessages->isChecked(),
        w.optIncludeMessagesForAllSubscribers->isChecked(),
        w.optIncludeMessagesForSelectedSubscribers->isChecked(),
        w.chkIncludeSubscriberVoiceNames->isChecked(),
        w.chkIncludeSubscriberPrivateDLs->isChecked(),
        w.chkIncludeSubscriberGreetings->isChecked(),
        w.chkIncludeHandlerVoiceNames->isChecked(),
        w.chkIncludeHandlerGreetings->isChecked(),
        w.chkIncludeDLVoiceName->isChecked(),
        w.chkIncludeDLMembershipInfo->isChecked(),
        w.optIncludeMembershipForAllLists->isChecked(),
        w.optIncludeMembershipForSelectedLists->isChecked(),
        w.chkMessageTimeLimit->isChecked(),
        w.txtLimitMessageAge->text().toStdString(),
        w.chkIncludeSecureMessages->isChecked(),
        strSecureMessagePassword,
        strManualDC,
        d.txtLogFileDays->text().toStdString(),
        d.txtBackupsToSave->text().toStdString(),
        d.chkForceMessageMonitorRestart->isChecked(),
        w.mnuProcSpeedHigh->isChecked(),
        w.mnuProcSpeedMedium->isChecked(),
        w.mnuProcSpeedLow->isChecked(),
    };
}

// The design states of the controls, with a backup path as start-up sets it.
const Options kDesign = {
    "/opt/velkar\\Backups\\",
    false,
    true,
    false,
    true,
    true,
    true,
    true,
    true,
    false,
    false,
    true,
    false,
    false,
    "60",
    false,
    "",
    "",
    "30",
    "5",
    false,
    false,
    true,
    false,
};

using Stored = std::variant<std::string, int32_t>;

// Reads one value straight from the registry, past LoadSettings, so that a test sees what was
// really written. A missing value gives the text "(missing)" whichever type was asked for, so it
// never equals an expected number.
Stored stored(const char* name, int16_t type)
{
    const db::Value v = GetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, type, db::Value());
    if (v.isEmpty())
        return std::string("(missing)");
    return type == kRegistryText ? Stored(v.toText()) : Stored(v.toLong());
}

// Plants a single value without SaveSettings, including ones SaveSettings would not write. The key
// is created first because LoadSettings does nothing without it; calling this several times in a
// row builds up a set of values, as the damage test does with three.
void store(const char* name, const Stored& value)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey);
    if (const auto* text = std::get_if<std::string>(&value))
        SetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, kRegistryText, *text);
    else
        SetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, kRegistryNumber, std::get<int32_t>(value));
}

// The values that a save of the dialog group alone must leave unwritten. A new value of the main
// group has to be listed here too, or that test will not notice it being written.
const char* const kMainGroup[] = {
    "BackupPath",
    "IncludeSubscriberMessages",
    "IncludeSubscriberMessagesALL",
    "IncludeSubscriberMessagesSELECTED",
    "IncludeSubscriberVoiceNames",
    "IncludeSubscriberPrivateLists",
    "IncludeSubscriberGreetings",
    "IncludeCallHandlerVoiceNames",
    "IncludeCallHandlerGreetings",
    "IncludeDistributionListVoiceNames",
    "IncludeDistributionListMembers",
    "IncludeDLMembershipALL",
    "IncludeDLMembershipSELECTED",
    "MaxMessageAgeFilter",
    "ResourceFileIdentifier",
    "DomainControllerManualSelection",
};

class SettingsTest : public CoreTestFixture
{
protected:
    // The order matters: the base fixture prepares the machine first, then the controls get their
    // known state, and the list of shown boxes is emptied last so that only boxes from the test
    // itself are counted. The chooser buttons are set by hand because Options does not carry them.
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        strManualDC.clear();
        apply(kDesign);
        forms::frmMain().cmdChooseSubscribers->setEnabled(false);
        forms::frmMain().cmdChooseLists->setEnabled(false);
        prompt::clearShown();
    }

    // The forms and global texts outlive a test, so they go back to the design state here and
    // nothing, the password included, leaks into the next one.
    void TearDown() override
    {
        apply(kDesign);
        strManualDC.clear();
        CoreTestFixture::TearDown();
        // A test may have renamed the workstation; the next one sees this machine again.
        objWorkStationInfo().Refresh();
    }

    // Every text a box showed, for checking what never appears there.
    static std::string shownTexts()
    {
        // Each box adds a line break, so an empty result means that no box was shown at all; even
        // a box without text would leave "\n".
        std::string all;
        for (const prompt::Shown& box : prompt::shown())
            all += box.text + "\n";
        return all;
    }

    static void setMachineValue(const char* key, const char* name, const std::string& text)
    {
        CreateRegistryKey(HKEY_LOCAL_MACHINE, key);
        SetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryText, text);
    }
};

// One save and load. The options that come back are listed apart from those put in, because saving
// adjusts some of them: spaces round the domain controller are dropped, very short paths and
// passwords are not kept, and an unticked age limit loses its number.
struct RoundTripCase
{
    const char* label;
    Options set;
    std::vector<std::pair<const char*, Stored>> expected; // besides ResourceFileIdentifier
    // The encrypted text depends on the machine and its random parameters, so it cannot be listed
    // as an expected value; this flag asks for a check by decrypting it instead.
    bool passwordEncrypted;
    Options loaded;
};

std::vector<RoundTripCase> roundTripCases()
{
    Options on = {"/srv/velkar/backups/",
                  true,
                  false,
                  true,
                  true,
                  true,
                  true,
                  true,
                  true,
                  true,
                  true,
                  false,
                  true,
                  true,
                  "60",
                  true,
                  "Pass\u00E9 w0rd",
                  "  DC01  ",
                  "45",
                  "12",
                  true,
                  true,
                  false,
                  false};
    // "  DC01  " is trimmed on its way into the registry, so the spaces are already gone from the
    // stored value as well as from the loaded one.
    Options onLoaded = on;
    onLoaded.manualDC = "DC01";

    Options off = {"x",   false, true, false, false,     false, false, false, false, false, false, true,
                   false, false, "75", false, "1234567", "",    "5",   "30",  false, false, false, true};
    Options offLoaded = off;
    // A path of fewer than two characters is stored as a single space, and that space is what the
    // path box then shows. "x" here and "" in the third case both end up as " ".
    offLoaded.path = " ";
    offLoaded.age = kDesign.age; // an unticked limit leaves the age box as it was
    // Seven characters are one too few for a password: the marker "$7" is stored in its place, and
    // loading the marker leaves the password empty.
    offLoaded.password = "";

    Options bare = kDesign;
    bare.path = "";
    bare.secure = true;
    bare.password = "12345678";
    bare.medium = false;
    bare.low = false;
    Options bareLoaded = bare;
    bareLoaded.path = " ";

    // Two ways of writing "on" are pinned down here: check boxes are stored as 1, option buttons
    // and speed ticks as -1, and both use 0 for off. The second and third cases list only some of
    // the values, but the comparison after loading still covers all the controls.
    return {
        {"everything on",
         on,
         {{"BackupPath", "/srv/velkar/backups/"},
          {"IncludeSubscriberMessages", 1},
          {"IncludeSubscriberMessagesALL", 0},
          {"IncludeSubscriberMessagesSELECTED", -1},
          {"IncludeSubscriberVoiceNames", 1},
          {"IncludeSubscriberPrivateLists", 1},
          {"IncludeSubscriberGreetings", 1},
          {"IncludeCallHandlerVoiceNames", 1},
          {"IncludeCallHandlerGreetings", 1},
          {"IncludeDistributionListVoiceNames", 1},
          {"IncludeDistributionListMembers", 1},
          {"IncludeDLMembershipALL", 0},
          {"IncludeDLMembershipSELECTED", -1},
          {"MaxMessageAgeFilter", 60},
          {"DomainControllerManualSelection", "DC01"},
          {"LogFileDays", 45},
          {"BackupsToSave", 12},
          {"RestartMessageMonitorAfterMessageBackup", 1},
          {"ProcSpeedHigh", -1},
          {"ProcSpeedMed", 0},
          {"ProcSpeedLow", 0}},
         true,
         onLoaded},
        {"everything off, a one-character path, a 7-character password",
         off,
         {{"BackupPath", " "},
          {"IncludeSubscriberMessages", 0},
          {"IncludeSubscriberMessagesALL", -1},
          {"IncludeSubscriberMessagesSELECTED", 0},
          {"IncludeSubscriberVoiceNames", 0},
          {"IncludeDistributionListMembers", 0},
          {"IncludeDLMembershipALL", -1},
          {"IncludeDLMembershipSELECTED", 0},
          {"MaxMessageAgeFilter", 0},
          {"ResourceFileIdentifier", "$7"},
          {"DomainControllerManualSelection", ""},
          {"LogFileDays", 5},
          {"BackupsToSave", 30},
          {"RestartMessageMonitorAfterMessageBackup", 0},
          {"ProcSpeedHigh", 0},
          {"ProcSpeedMed", 0},
          {"ProcSpeedLow", -1}},
         false,
         offLoaded},
        {"an empty path, a password of exactly 8 characters, no speed ticked",
         bare,
         {{"BackupPath", " "}, {"ProcSpeedHigh", 0}, {"ProcSpeedMed", 0}, {"ProcSpeedLow", 0}},
         true,
         bareLoaded},
    };
}

TEST_F(SettingsTest, EveryValueTravelsThroughTheRegistryAndBack)
{
    // The cases share one registry, so each save also has to replace what the case before left
    // there; the "$7" of the second case, for example, overwrites the encrypted password of the
    // first.
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.label);
        apply(c.set);
        SaveSettings(false);
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(stored(name, std::holds_alternative<int32_t>(value) ? kRegistryNumber : kRegistryText), value)
                << name;
        const Stored secret = stored("ResourceFileIdentifier", kRegistryText);
        if (c.passwordEncrypted) {
            const std::string hex = std::get<std::string>(secret);
            // Loading takes only a text of more than seven characters for a password, so a shorter
            // cipher text would be lost on the way back.
            EXPECT_GT(hex.size(), 7u);
            EXPECT_EQ(hex.find(c.set.password), std::string::npos);
            EXPECT_EQ(strDecryptSecurePassword(hex), c.set.password);
        }

        // Without this reset the controls would still hold the saved options, and the comparison
        // would pass even if LoadSettings read nothing.
        apply(kDesign);
        LoadSettings(false);
        EXPECT_EQ(capture(), c.loaded);
        EXPECT_EQ(shownTexts(), "");
        // Searching for an empty text would succeed at position 0 and fail the check, so an empty
        // password is replaced by a control character.
        EXPECT_EQ(logBoxText().find(c.set.password.empty() ? "\x01" : c.set.password), std::string::npos);
    }
}

// What the secure-messages box must show for a given stored text. The box follows the length of
// that text alone, while the password itself must be empty in all of these cases.
struct StoredSecretCase
{
    const char* label;
    std::string stored;
    bool ticked;
};

TEST_F(SettingsTest, OnlyAStoredTextOfMoreThanSevenCharactersIsAPassword)
{
    // Produces well-formed cipher text under a key that is not this workstation's, which is harder
    // to tell from a real password than plain garbage.
    CryptComponent other;
    other.setAlgorithmName("rijndael");
    other.setKeySize(256);
    other.setSecretKey("another workstation");
    other.setCharset("ISO 8859-1");
    other.setEncoding("hex");
    const StoredSecretCase cases[] = {
        {"the marker", "$7", false},
        {"nothing", "", false},
        {"seven characters", "ABCDEF0", false},
        {"eight characters of garbage", "ZZZZZZZZ", true},
        {"hexadecimal garbage", "00112233445566778899AABBCCDDEEFF", true},
        {"encrypted under another key", other.Encrypt("secret-password"), true},
    };
    for (const StoredSecretCase& c : cases) {
        SCOPED_TRACE(c.label);
        strSecureMessagePassword = "previous";
        // The box starts in the opposite state, so the expectation below holds only if
        // LoadSettings really set it.
        forms::frmMain().chkIncludeSecureMessages->setChecked(!c.ticked);
        store("ResourceFileIdentifier", c.stored);
        LoadSettings(false);
        EXPECT_EQ(forms::frmMain().chkIncludeSecureMessages->isChecked(), c.ticked);
        EXPECT_EQ(strSecureMessagePassword, "");
    }
    EXPECT_EQ(shownTexts(), "") << "a password that does not decrypt is no error";
}

TEST(SecurePasswordTest, LengthCountsCharactersNotBytes)
{
    // The limit lies between 7 and 8 characters, counted as whole code points. The last row tells
    // this apart from the other ways of counting: the one symbol plus six letters make 10 bytes
    // and 8 UTF-16 units, either of which would pass, but only 7 characters.
    const struct
    {
        const char* password;
        bool set;
    } cases[] = {
        {"", false},
        {"abcdefg", false},
        {"abcdefgh", true},
        {"\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4", false}, // 7 characters in 14 bytes
        {"\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6", true},
        {"\U0001F512abcdef", false}, // 7 characters, one of them beyond 16 bits
    };
    for (const auto& c : cases) {
        strSecureMessagePassword = c.password;
        EXPECT_EQ(bSecurePasswordIsSet(), c.set) << c.password;
    }
    // This test runs without the SettingsTest fixture, so nothing else here would empty the global
    // password.
    strSecureMessagePassword.clear();
}

TEST_F(SettingsTest, TheDialogGroupAloneStillSetsTheChooserButtons)
{
    // Saved with the whole main group, so the registry holds main-window values that differ from
    // those set further down. If the dialog-only load read any of them, the comparison would show
    // it.
    Options saved = kDesign;
    saved.logDays = "60";
    saved.backups = "9";
    saved.restart = true;
    saved.high = true;
    saved.medium = false;
    apply(saved);
    SaveSettings(false);

    // The main window now asks for chosen subscribers and all lists; nothing of it is read.
    Options current = kDesign;
    current.path = "/elsewhere/";
    current.messages = true;
    current.messagesAll = false;
    current.messagesSelected = true;
    // Selected lists are chosen while membership itself is off. The list chooser must then be
    // disabled, which shows that the option button alone does not decide it.
    current.listMembers = false;
    current.listsAll = false;
    current.listsSelected = true;
    current.password = "keep-this-one";
    apply(current);
    frmMain& w = forms::frmMain();
    // Both buttons start out opposite to what is expected after the load, so a load that left them
    // alone would fail.
    w.cmdChooseSubscribers->setEnabled(false);
    w.cmdChooseLists->setEnabled(true);

    LoadSettings(true);
    Options expected = current;
    expected.logDays = "60";
    expected.backups = "9";
    expected.restart = true;
    expected.high = true;
    expected.medium = false;
    EXPECT_EQ(capture(), expected);
    EXPECT_TRUE(w.cmdChooseSubscribers->isEnabled());
    EXPECT_FALSE(w.cmdChooseLists->isEnabled()) << "membership is not included";

    // Saving the dialog group into a fresh registry writes its six values only.
    CoreTestFixture::TearDown();
    CoreTestFixture::SetUp();
    apply(expected);
    SaveSettings(true);
    for (const char* name : kMainGroup)
        EXPECT_EQ(stored(name, kRegistryText), Stored(std::string("(missing)"))) << name;
    EXPECT_EQ(stored("LogFileDays", kRegistryNumber), Stored(60));
    EXPECT_EQ(stored("ProcSpeedHigh", kRegistryNumber), Stored(-1));
}

TEST_F(SettingsTest, HotModeNeitherWritesNorReadsAndSetsItsFixedChoice)
{
    Options inRegistry = kDesign;
    inRegistry.voiceNames = inRegistry.greetings = inRegistry.privateLists = false;
    inRegistry.listMembers = inRegistry.messages = true;
    inRegistry.logDays = "90";
    apply(inRegistry);
    SaveSettings(false);
    // The whole registry file is compared, so even a value written outside the settings key would
    // be noticed.
    const std::string registryBefore = readFile(machineFolder + "/registry.db");

    // Differs from the registry in path, age, days of logs and speed. Had hot mode read the
    // registry, the days of logs would come back as 90 and not stay at 20.
    Options current = inRegistry;
    current.path = "/target/hot.mdb";
    current.ageLimit = true;
    current.age = "14";
    current.logDays = "20";
    current.high = true;
    current.medium = false;
    apply(current);
    bHotMode = true;
    SaveSettings(false);
    SaveSettings(true);
    EXPECT_EQ(readFile(machineFolder + "/registry.db"), registryBefore);

    // Built from the current state, since hot mode leaves the path, the age limit, the days of
    // logs and the other fields not named here as they were.
    Options fixed = current;
    fixed.voiceNames = fixed.privateLists = fixed.greetings = true;
    fixed.handlerVoiceNames = fixed.handlerGreetings = fixed.listVoiceNames = true;
    fixed.listMembers = false;
    fixed.messagesAll = fixed.messagesSelected = false;
    fixed.messages = false;
    fixed.high = fixed.medium = false;
    fixed.low = true;
    for (bool formOnly : {false, true}) {
        // Set again for each round, because the first load has already turned the controls into
        // the fixed choice and the second would have nothing left to prove.
        apply(current);
        LoadSettings(formOnly);
        EXPECT_EQ(capture(), fixed) << formOnly;
    }
    // The checks above are EXPECT and not ASSERT, so a failure does not leave the test before the
    // flag is cleared.
    bHotMode = false;
}

TEST_F(SettingsTest, WithoutTheKeyNothingChangesAndTheNextSaveCreatesIt)
{
    Options current = kDesign;
    current.listMembers = true;
    current.password = "kept-password";
    current.secure = true;
    apply(current);
    LoadSettings(false);
    LoadSettings(true);
    EXPECT_EQ(capture(), current);
    EXPECT_FALSE(bRegistryKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));

    SaveSettings(false);
    ASSERT_TRUE(bRegistryKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(stored("IncludeDistributionListMembers", kRegistryNumber), Stored(1));
    // The file holds the encrypted password and the parameters of its key, so only its owner may
    // read or write it. The mask drops the file-type bits that stat returns together with the
    // permissions.
    struct stat st = {};
    ASSERT_EQ(stat((machineFolder + "/registry.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(shownTexts(), "");
}

struct IdentityCase
{
    const char* label;
    const char* key;
    const char* name;
    const char* value;
};

// Each row changes one of the names that the password's key is built from. The settings stay in
// place, so only the key differs between the two loads.
TEST_F(SettingsTest, APasswordSavedOnAnotherWorkstationDoesNotComeBack)
{
    const IdentityCase cases[] = {
        {"computer renamed", "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
         "RENAMED-PC"},
        {"another domain", "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "Domain", "OTHERDOMAIN"},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.label);
        CoreTestFixture::TearDown(); // a fresh machine for each case
        CoreTestFixture::SetUp();
        // The workstation object keeps the names it has read, so it must be refreshed after the
        // new machine is set up and again after a name is changed; otherwise the old names would
        // still go into the key.
        objWorkStationInfo().Refresh();
        Options o = kDesign;
        o.secure = true;
        o.password = "Secret-Password";
        apply(o);
        SaveSettings(false);
        apply(kDesign);
        LoadSettings(false);
        // An ASSERT, because the second half means something only if the password could be read
        // back before the name changed.
        ASSERT_EQ(strSecureMessagePassword, "Secret-Password") << "the same workstation reads it back";

        setMachineValue(c.key, c.name, c.value);
        objWorkStationInfo().Refresh();
        apply(kDesign);
        LoadSettings(false);
        EXPECT_TRUE(forms::frmMain().chkIncludeSecureMessages->isChecked()) << "ticked all the same";
        EXPECT_EQ(strSecureMessagePassword, "");
    }
    EXPECT_EQ(shownTexts(), "");
}

struct DamageCase
{
    const char* label;
    const char* name;
    Stored value;
    // Starts with a space of its own, so the full message has two spaces between "Error" and the
    // number.
    const char* error; // the number and description in the error line
};

TEST_F(SettingsTest, DamagedValuesLeaveTheirControlsAsTheyWereAndSaySo)
{
    // The values are wrong in type or in range. "30" would be a valid number of days but is stored
    // as text; 100000 is beyond the 16-bit limit of 32767; -294967296 is what 4000000000 becomes
    // in a signed 32-bit value; -1 means "on" for an option button but is no valid check-box
    // state.
    const DamageCase cases[] = {
        {"text for a check box", "IncludeSubscriberVoiceNames", std::string("abc"), " 380 (Invalid property value"},
        {"a check box state of 7", "IncludeCallHandlerGreetings", 7, " 380 (Invalid property value"},
        {"an age beyond 16 bits", "MaxMessageAgeFilter", 100000, " 6 (Overflow"},
        {"text for the age", "MaxMessageAgeFilter", std::string("abc"), " 6 (Overflow"},
        {"text for the days of logs", "LogFileDays", std::string("30"), " 380 (Invalid property value"},
        {"no backups kept", "BackupsToSave", 0, " 380 (Invalid property value"},
        {"a huge number of backups", "BackupsToSave", -294967296, " 380 (Invalid property value"},
        {"a dialog check box of -1", "RestartMessageMonitorAfterMessageBackup", -1, " 380 (Invalid property value"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        prompt::clearShown();
        Options before = kDesign;
        // The limit is ticked with an age other than the design's 60, so the two age cases can
        // show that both the tick and the number stay when the stored age is refused.
        before.ageLimit = true;
        before.age = "21";
        apply(before);
        store("MaxMessageAgeFilter", 21);
        store(c.name, c.value);
        store("IncludeDistributionListVoiceNames", 1); // a sound value beside it still loads
        LoadSettings(false);
        Options expected = before;
        expected.listVoiceNames = true;
        EXPECT_EQ(capture(), expected);
        // Exactly one box: the damaged value is reported once and the others load in silence. The
        // ASSERT also guards the access to the first element below.
        ASSERT_EQ(prompt::shown().size(), 1u);
        EXPECT_EQ(prompt::shown()[0].text,
                  std::string("Error ") + c.error + ") in procedure LoadSettings of Module Module1");
        // Put the damaged value right again for the next case.
        CoreTestFixture::TearDown();
        CoreTestFixture::SetUp();
    }
}

TEST_F(SettingsTest, FailuresWhileSavingAreShownAndTheOtherValuesAreStillWritten)
{
    Options o = kDesign;
    o.ageLimit = true;
    // Far beyond the 32-bit maximum of 2147483647, so turning the text into a number fails before
    // anything can be written for the age.
    o.age = "99999999999";
    o.secure = true;
    o.password = "Secret-Password";
    apply(o);
    SaveSettings(false);
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Error  6 (Overflow) in procedure SaveSettings of Module Module1");
    EXPECT_EQ(stored("MaxMessageAgeFilter", kRegistryNumber), Stored(std::string("(missing)")));
    // One value written before the age and one written after it, so the error neither undid the
    // earlier work nor stopped the later.
    EXPECT_EQ(stored("IncludeSubscriberGreetings", kRegistryNumber), Stored(1));
    EXPECT_EQ(stored("ProcSpeedLow", kRegistryNumber), Stored(0));

    // A machine whose registry cannot be written: the key cannot be made, nothing is written.
    CoreTestFixture::TearDown();
    CoreTestFixture::SetUp();
    // A valid age, so that the locked registry is the only failure left to report.
    o.age = "30";
    apply(o);
    // Without write permission on the folder no registry file can be created in it. The root
    // account is not held back by these bits, so this part needs an ordinary account.
    ASSERT_EQ(chmod(machineFolder.c_str(), 0500), 0);
    bSilentMode = false;
    SaveSettings(false);
    // Given back before the first ASSERT, which could otherwise end the test with the folder still
    // locked.
    chmod(machineFolder.c_str(), 0700);
    // One box for the key and none for the single values, since without the key no value is tried.
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text,
              "Error  1001 (Unable to create the registry key) in procedure SaveSettings of Module Module1");
    EXPECT_FALSE(bRegistryKeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(shownTexts().find("Secret-Password"), std::string::npos);
}

TEST_F(SettingsTest, ScramblingMixesEachNameWithTheInstallationsParameters)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, kKeyParametersKey);
    const auto number = [](const char* name, int32_t n) {
        SetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, name, kRegistryNumber, n);
    };
    // With fixed parameters the results can be worked out by hand. Each multiplier is the key
    // modulo a prime plus the offset of the same number: 1000003 leaves 2, 79, 88 and 37 for the
    // four primes, and adding 1, 2, 3 and 4 gives the multipliers named below.
    number("NumericKey", 1000003);
    number("Prime1", 101);
    number("Prime2", 103);
    number("Prime3", 107);
    number("Prime4", 109);
    for (int32_t i = 1; i <= 4; ++i)
        number(("Offset" + std::to_string(i)).c_str(), i);
    number("TrailingNumber", 77);
    SetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, "Separator", kRegistryText, "|");

    // Multipliers 3, 81, 91 and 41.
    const struct
    {
        std::string text;
        std::string ansi; // the result's codes
    } cases[] = {
        {"", ""}, {"Q", "Q"}, {"AB", "\x41\xC0"}, {"jdoe", "\xAA\x6D\xB5\xF0"}, {"ZORVA", "\x7D\xDA\x5D\xA4\xF2"},
    };
    // The result is UTF-8, where codes above 127 take more than one byte; converting it to the
    // ANSI code page gives one byte per character, comparable with the codes listed.
    for (const auto& c : cases)
        EXPECT_EQ(platform::utf8ToCp1252(strScrambleKeyPart(c.text, 1000003)), c.ansi) << c.text;
    // A character outside the code page counts as "?"; the length stays.
    EXPECT_EQ(strScrambleKeyPart("a\u4E00b", 1000003), strScrambleKeyPart("a?b", 1000003));
    // Counted through QString because size() on the UTF-8 text would count bytes, and mixed
    // characters may take several.
    EXPECT_EQ(QString::fromStdString(strScrambleKeyPart("Zorva Systems", 99)).length(), 13);
}

TEST_F(SettingsTest, KeyParametersAreMadeOnceAndKept)
{
    // Returns the parameters in a fixed order that the index arithmetic below depends on: the key
    // at 0, primes at 1 to 4, offsets at 5 to 8, the trailing number at 9 and the separator at 10.
    const auto read = [] {
        std::vector<std::string> values;
        for (const char* name : {"NumericKey", "Prime1", "Prime2", "Prime3", "Prime4", "Offset1", "Offset2", "Offset3",
                                 "Offset4", "TrailingNumber"})
            values.push_back(
                GetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, name, kRegistryNumber, db::Value()).toText());
        values.push_back(
            GetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, "Separator", kRegistryText, db::Value()).toText());
        return values;
    };
    // The registry has no parameters yet, so this first encryption has to make them.
    const std::string hex = strEncryptSecurePassword("Secret-Password");
    ASSERT_FALSE(hex.empty());
    const std::vector<std::string> made = read();
    ASSERT_EQ(made.size(), 11u);
    EXPECT_GT(std::stoll(made[0]), 0);
    std::set<std::string> primes(made.begin() + 1, made.begin() + 5);
    EXPECT_EQ(primes.size(), 4u) << "four different primes";
    for (size_t i = 1; i < 5; ++i) {
        const int prime = std::stoi(made[i]);
        EXPECT_TRUE(prime > 100 && prime < 1000) << prime;
        // Trial division up to the square root is enough; for a number below 1000 that means
        // divisors up to 31.
        for (int d = 2; d * d <= prime; ++d)
            EXPECT_NE(prime % d, 0) << prime;
        // The offset belonging to prime i sits four places further on: prime 1 at index 1 has its
        // offset at index 5.
        const int offset = std::stoi(made[i + 4]);
        EXPECT_TRUE(offset >= 1 && offset <= 9) << offset;
    }
    ASSERT_EQ(made[10].size(), 1u);
    EXPECT_TRUE(made[10][0] > ' ' && made[10][0] < 127);

    EXPECT_EQ(strDecryptSecurePassword(hex), "Secret-Password");
    EXPECT_FALSE(strEncryptSecurePassword("Another-Password").empty());
    EXPECT_EQ(read(), made) << "kept, not made again";

    // Parameters that do not hold (two equal primes) are made anew; the old cipher text is lost.
    SetRegistryValue(HKEY_LOCAL_MACHINE, kKeyParametersKey, "Prime2", kRegistryNumber, std::stoi(made[1]));
    // Encryption must go on working with the newly made set, not fail on the damaged one.
    EXPECT_FALSE(strEncryptSecurePassword("Secret-Password").empty());
    EXPECT_NE(read(), made);
    EXPECT_EQ(strEncryptSecurePassword(""), "");
    EXPECT_EQ(strDecryptSecurePassword(""), "");
}

} // namespace
