/*
 * Checks the code and font tables directly, and the loading of language files through
 * InitalizeLanguages. The loading tests write files into the program folder, set lCurrentLCID and
 * call InitalizeLanguages; setting the id alone loads nothing. An id of 0 makes the call take the
 * language from the user locale, any other id is used as it stands. The outcome is read from
 * lCurrentLCID, hLanguageDLL, strAvailableLanguages, the texts of myLoadResString and the prompts
 * shown. These stay in place between calls, which lets a test switch from one language to another.
 */
#include "export/services/modLanguage.h"
#include "export/base/App.h"
#include "export/base/Prompt.h"
#include "export/testing/LanguageTestFixture.h"
#include "export/windows/frmSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

class modLanguageTest : public LanguageTestFixture
{
protected:
    // The texts of the prompts in the order shown, so that one comparison checks their number,
    // order and wording.
    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }
};

struct CodeCase
{
    const char* code;
    int16_t lcid;
};

// The whole code table, both ways.
const CodeCase kCodes[] = {
    {"ENU", 1033},  {"ENG", 2057},  {"ENA", 3081},  {"ENC", 4105},  {"ENZ", 5129}, {"ENI", 6153}, {"ITA", 1040},
    {"ITS", 2064},  {"JPN", 1041},  {"NLD", 1043},  {"NLB", 2067},  {"NOR", 1044}, {"NON", 2068}, {"DEU", 1031},
    {"DES", 2055},  {"DEA", 3079},  {"DEL", 4103},  {"DEC", 5127},  {"FRA", 1036}, {"FRB", 2060}, {"FRC", 3084},
    {"FRS", 4108},  {"FRL", 5132},  {"PTB", 1046},  {"PTG", 2070},  {"ESP", 1034}, {"ESM", 2058}, {"ESN", 3082},
    {"ESG", 4106},  {"ESC", 5130},  {"ESA", 6154},  {"ESD", 7178},  {"ESV", 8202}, {"ESO", 9226}, {"ESR", 10250},
    {"ESS", 11274}, {"ESH", 18442}, {"ESI", 19466}, {"ESU", 20490},
};

TEST_F(modLanguageTest, CodeTableBothWays)
{
    // Both lookups return the first row that fits, so a code or an id entered twice in the table
    // would fail here in one of the directions.
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LanguageIDToCode(c.lcid), c.code);
        EXPECT_EQ(LanguageCodeToID(c.code), c.lcid);
    }
    // LCID 0 is English; Chinese and Korean have no code.
    EXPECT_EQ(LanguageIDToCode(0), "ENU");
    // 1028, 1042 and 2052 do have rows in the font table: the two tables cover different
    // languages, and a font does not imply a code.
    for (const int16_t lcid : {1028, 1042, 2052, 1, -1})
        EXPECT_EQ(LanguageIDToCode(lcid), "ERROR") << lcid;
    // Codes compare exactly; anything else stands for 1033.
    for (const char* code : {"deu", "Deu", "", "ERROR", "XYZ", "DEU "})
        EXPECT_EQ(LanguageCodeToID(code), 1033) << code;
}

TEST_F(modLanguageTest, DisplayNames)
{
    EXPECT_EQ(LanguageCodeToDisplayName("DEU"), "German (Germany)");
    // The lower-case code is not found and becomes 1033, hence the English name instead of an
    // error.
    EXPECT_EQ(LanguageCodeToDisplayName("deu"), "English (United States)");
    EXPECT_EQ(LanguageCodeToDisplayName("ESP"), "Spanish (Spain, Traditional Sort)");
    // Here 0 has no special meaning, unlike in LanguageIDToCode, where it gives "ENU".
    EXPECT_EQ(GetLanguageDisplayName(0), "(error)");
    EXPECT_EQ(GetLanguageDisplayName(99), "(error)");
}

struct FontCase
{
    int32_t lcid;
    int32_t charset;
    const char* faceName;
};

// The last four rows have no font of their own. 3076 shows that the whole id is compared: it has
// the same low ten bits as 1028 and 2052 (all give 4), yet gets neither font.
const FontCase kFonts[] = {
    {1028, 136, "\u65B0\u7D30\u660E\u9AD4"},
    {1041, 128, "\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    {1042, 129, "\uAD74\uB9BC"},
    {2052, 134, "\u5B8B\u4F53"},
    {1033, 1, ""},
    {1031, 1, ""},
    {0, 1, ""},
    {3076, 1, ""},
};

TEST_F(modLanguageTest, FontTable)
{
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.lcid);
        const LanguageFont font = LanguageFontFor(c.lcid);
        EXPECT_EQ(font.charset, c.charset);
        EXPECT_EQ(font.faceName, c.faceName);
    }
}

// East Asian fonts go on, and switching back restores the toolkit's default face.
TEST_F(modLanguageTest, ControlFontsFollowTheLanguage)
{
    QLabel label("x");
    QFont bold = label.font();
    // Bold is set first to show that only the face changes: the function copies the control's
    // font, replaces the family and keeps the other attributes.
    bold.setBold(true);
    label.setFont(bold);
    // One label goes through all rows in order, so 1033 has to undo the face that 2052 left
    // behind.
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.lcid);
        lCurrentLCID = c.lcid;
        SetControlFontForLanguage(label);
        EXPECT_EQ(label.property("Charset").toInt(), c.charset);
        const QString expected = *c.faceName ? QString::fromUtf8(c.faceName) : QApplication::font(&label).family();
        EXPECT_EQ(label.font().family(), expected);
        EXPECT_TRUE(label.font().bold());
    }
}

TEST_F(modLanguageTest, WithoutLanguageFilesTheBuiltInTextsServe)
{
    setUserLocale("de_DE.UTF-8");
    // 0 is what makes InitalizeLanguages ask for the user's language; with any other value the
    // locale set above would have no effect.
    lCurrentLCID = 0;
    InitalizeLanguages();
    EXPECT_EQ(lCurrentLCID, 1031);
    EXPECT_EQ(hLanguageDLL, 0);
    EXPECT_EQ(strAvailableLanguages, std::vector<std::string>{""});
    EXPECT_EQ(myLoadResString(1001), "Exit");
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(modLanguageTest, TheUserLanguageFileIsLoadedAndMissingOrEmptyTextsFallBack)
{
    writeLanguageFile("DEU", 1031, {{1001, "Beenden"}, {1002, ""}, {1006, "VELKAR  Export (DE)"}});
    setUserLocale("de_DE.UTF-8");
    lCurrentLCID = 0;
    InitalizeLanguages();
    EXPECT_EQ(lCurrentLCID, 1031);
    // Only the sign is checked. The handle is a counter that resetLanguageForTesting does not set
    // back, so its value depends on the loads made earlier in the process.
    EXPECT_GT(hLanguageDLL, 0);
    EXPECT_EQ(strAvailableLanguages, std::vector<std::string>{"DEU"});
    EXPECT_EQ(myLoadResString(1001), "Beenden");
    EXPECT_EQ(myLoadResString(1002), "Browse");      // empty in the file
    EXPECT_EQ(myLoadResString(1003), "Export Data"); // missing from the file
    EXPECT_TRUE(prompt::shown().empty());

    // Another language without a file: the old one is let go, the built-in texts serve.
    lCurrentLCID = 1040;
    InitalizeLanguages();
    EXPECT_EQ(hLanguageDLL, 0);
    EXPECT_EQ(myLoadResString(1001), "Exit");
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(modLanguageTest, LongTextsAreCutTo1199Characters)
{
    // 1,198 letters and a character outside the basic plane (two UTF-16 units) at the
    // cut: it goes whole, not half.
    const std::string surrogate = "\U0001F600";
    // The second text has 1198 + 2 + 1 = 1201 units. Cutting at 1199 leaves the first half of the
    // pair at the end, which is then removed, giving 1198. The third text is exactly at the limit
    // and must come back whole.
    writeLanguageFile("DEU", 1031,
                      {{1001, std::string(1300, 'a')},
                       {1002, std::string(1198, 'b') + surrogate + "c"},
                       {1003, std::string(1199, 'd')}});
    lCurrentLCID = 1031;
    InitalizeLanguages();
    EXPECT_EQ(myLoadResString(1001), std::string(1199, 'a'));
    EXPECT_EQ(myLoadResString(1002), std::string(1198, 'b'));
    EXPECT_EQ(myLoadResString(1003), std::string(1199, 'd'));
}

TEST_F(modLanguageTest, LanguageFilesAreListedByNameWithoutRegardToCase)
{
    // Listing looks at names only, so the content "x" does no harm; no file exists for 1033, the
    // language loaded here. "VELKARExport_XYZLNG" passes because only the last three letters are
    // tested, not the dot: its last seven characters are "_XYZLNG", which gives "_XY". The sort
    // goes by character value, so capitals come before small letters and "velkarexport_ita.LNG"
    // comes last.
    for (const char* name :
         {"VELKARExport_FRA.lng", "velkarexport_ita.LNG", "VELKARExport_deu.lng", "VELKARExport_XYZLNG",
          "Other_DEU.lng", "VELKARExport.lng", "VELKARExport_DEU.lng.bak", "VELKARExport_DEU.dll"})
        writeProgramFile(name, "x");
    lCurrentLCID = 1033;
    InitalizeLanguages();
    // Name order; the code is the three characters before the last four, as spelt.
    EXPECT_EQ(strAvailableLanguages, (std::vector<std::string>{"FRA", "_XY", "deu", "ita"}));
}

// A file found without regard to case, as the system's own lookup would.
TEST_F(modLanguageTest, AFileWhoseNameDiffersInCaseIsLoaded)
{
    // On a file system that respects case the exact name is not found, and the file turns up only
    // in the search through the folder.
    writeProgramFile("velkarexport_deu.LNG", FormatLanguageFile({1031, {{1001, "Beenden"}}}));
    lCurrentLCID = 1031;
    InitalizeLanguages();
    EXPECT_EQ(myLoadResString(1001), "Beenden");
    EXPECT_EQ(strAvailableLanguages, std::vector<std::string>{"deu"});
}

// An unknown language: code "ERROR", no file, built-in texts, but that language's fonts.
TEST_F(modLanguageTest, AUserLanguageWithoutCodeKeepsTheTextsButTakesItsFonts)
{
    setUserLocale("zh_TW.UTF-8");
    lCurrentLCID = 0;
    InitalizeLanguages();
    // The locale gives 1028, whose code is "ERROR". The file looked for is therefore
    // VELKARExport_ERROR.lng, which does not exist, and that counts as a missing file, not as a
    // failure.
    EXPECT_EQ(lCurrentLCID, 1028);
    EXPECT_EQ(hLanguageDLL, 0);
    EXPECT_EQ(myLoadResString(1001), "Exit");
    frmMain& w = forms::frmMain();
    EXPECT_EQ(w.cmdExit->font().family(), QString::fromUtf8("\u65B0\u7D30\u660E\u9AD4"));
    EXPECT_EQ(w.cmdExit->property("Charset").toInt(), 136);
    // Other loaded windows get the fonts too.
    EXPECT_EQ(forms::frmSettings().cmdSave->property("Charset").toInt(), 136);
    EXPECT_TRUE(prompt::shown().empty());
}

// At start-up a damaged file of the user's language is reported and the built-in texts
// serve; the file is still listed.
TEST_F(modLanguageTest, ADamagedFileAtStartUpIsReportedAndTheBuiltInTextsServe)
{
    // The line for 1001 is complete, yet its text must not appear later: a file is used whole or
    // not at all.
    writeProgramFile("VELKARExport_DEU.lng", "VELKAR language 1\t1031\n1001\tBeenden\n1002\tDurch");
    setUserLocale("de_DE.UTF-8");
    lCurrentLCID = 0;
    InitalizeLanguages();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Error in InitalizeLanguages: The language file " + programFolder +
                                                     "/VELKARExport_DEU.lng is damaged: the end line is missing, so "
                                                     "the file is truncated"});
    EXPECT_EQ(logBoxText(), ""); // shown, not logged
    // No language was settled before, so there is none to return to and the id stays at the user's
    // language.
    EXPECT_EQ(lCurrentLCID, 1031);
    EXPECT_EQ(hLanguageDLL, 0);
    EXPECT_EQ(myLoadResString(1001), "Exit");
    // Each step of InitalizeLanguages is guarded by itself, so the listing still runs after the
    // load has thrown.
    EXPECT_EQ(strAvailableLanguages, std::vector<std::string>{"DEU"});
}

// fault is only a fragment of the message, as the common beginning is checked separately. content
// is a std::string because one row gets it from FormatLanguageFile and must own it.
struct BadFileCase
{
    const char* what;
    std::string content;
    const char* fault;
};

// Switching to a damaged file, or to one made for another language, changes nothing:
// the language in use stays current with its texts.
TEST_F(modLanguageTest, SwitchingToADamagedFileLeavesTheLanguageInUse)
{
    copyShippedLanguage("FRA");
    lCurrentLCID = 1036;
    InitalizeLanguages();
    // Everything below checks that nothing changed, which means something only if French was
    // really loaded.
    ASSERT_EQ(myLoadResString(1001), "Quitter");
    // Each successful load takes a new number, so an equal handle later proves that the French
    // table was neither replaced nor loaded again.
    const int32_t handle = hLanguageDLL;

    // The last row is a sound file under the wrong name: it says 1036 inside, while 1031 is asked
    // for. The literal with \x7F is split because the E after it is a hex digit and would be read
    // as part of the escape.
    const BadFileCase cases[] = {
        {"truncated", "VELKAR language 1\t1031\n1001\tBeenden\n", "is damaged: the end line is missing"},
        {"bad escape", "VELKAR language 1\t1031\n1001\tBeen\\xden\nend\t1\n", "is damaged (line 2): unknown escape"},
        {"not a language file",
         "\x7F"
         "ELF binary",
         "is damaged"},
        {"another language", FormatLanguageFile({1036, {{1001, "Quitter"}}}), "is for language 1036, not for 1031"},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        prompt::clearShown();
        writeProgramFile("VELKARExport_DEU.lng", c.content);
        // Set in every round, because the failed switch of the round before put it back to 1036.
        lCurrentLCID = 1031;
        InitalizeLanguages();
        ASSERT_EQ(prompt::shown().size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message.
        EXPECT_EQ(prompt::shown()[0].text.rfind(
                      "Error in InitalizeLanguages: The language file " + programFolder + "/VELKARExport_DEU.lng ", 0),
                  0u);
        EXPECT_NE(prompt::shown()[0].text.find(c.fault), std::string::npos) << prompt::shown()[0].text;
        EXPECT_EQ(lCurrentLCID, 1036);
        EXPECT_EQ(hLanguageDLL, handle);
        EXPECT_EQ(myLoadResString(1001), "Quitter");
        EXPECT_EQ(strAvailableLanguages, (std::vector<std::string>{"DEU", "FRA"}));
    }
}

// A folder that cannot be listed: reported, and the list stays empty.
TEST_F(modLanguageTest, AnUnreadableProgramFolderIsReported)
{
    App::overridePathForTesting(programFolder + "/missing");
    lCurrentLCID = 1033;
    InitalizeLanguages();
    // The search for the language file also fails on this folder but takes that as no file, so
    // only the listing reports and there is one message.
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Error in InitalizeLanguages: Path not found"});
    // The list is cleared before the folder is read, and the single empty element is added only
    // after a reading that worked. An unreadable folder thus leaves no element, an empty folder
    // one.
    EXPECT_TRUE(strAvailableLanguages.empty());
    App::overridePathForTesting(programFolder);
}

} // namespace
