/*
 * Tests the language file format at three levels: content held in memory, files written to the
 * test's program folder, and the language files in the source tree. Valid tables must survive
 * formatting and parsing unchanged, while damaged content must fail with the right error number,
 * line and fault. The shipped files are then compared with the built-in string table, which serves
 * as the reference for which ids must exist and where blanks matter.
 */
#include "export/services/LanguageFile.h"
#include "export/services/StringTable.h"
#include "export/services/modLanguage.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/VbError.h"

#include <fstream>
#include <string>

namespace {

class LanguageFileTest : public CoreTestFixture
{
protected:
    // Binary mode keeps the bytes and line ends exactly as given. The stream is a temporary, so it
    // is closed and the file complete before the path is returned.
    std::string writeText(const std::string& name, const std::string& content) const
    {
        const std::string path = programFolder + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// The VbError a parse throws, or number 0 when it passes.
VbError parseError(const std::string& content)
{
    try {
        ParseLanguageFile(content, "x.lng");
    } catch (const VbError& e) {
        return e;
    }
    // Number 0 differs from kBadLanguageFile, so content that is wrongly accepted fails the
    // callers' number check.
    return VbError(0, "");
}

TEST_F(LanguageFileTest, EscapesBlanksAndUnicodeSurviveARoundTrip)
{
    LanguageTable table;
    table.lcid = 1031;
    // Picked for what a careless parser would lose: an empty text, blanks at either end, a real
    // tab and line break, and a backslash followed by "t" that must not turn into a tab.
    table.texts = {
        {1001, "Beenden"},
        {1002, ""},
        {2006, "Fertig!  "},
        {2007, "  Fehler"},
        {2010, "a\tb\nc\\d \\t literal"},
        {2018, "Sprache \u00e4ndern \u65B0\u7D30"},
    };
    const std::string content = FormatLanguageFile(table);
    EXPECT_EQ(content.substr(0, content.find('\n')), "VELKAR language 1\t1031");
    const LanguageTable back = ParseLanguageFile(content, "x.lng");
    EXPECT_EQ(back.lcid, 1031);
    EXPECT_EQ(back.texts, table.texts);
}

TEST_F(LanguageFileTest, CommentsEmptyLinesCrLfAndAByteOrderMarkAreAccepted)
{
    // One content mixes all the tolerated variations, including an empty line and a comment after
    // the end line, the latter two ending in a bare LF.
    const LanguageTable t =
        ParseLanguageFile("\xEF\xBB\xBFVELKAR language 1\t1036\r\n# comment\r\n\r\n1001\tQuitter\r\n"
                          "end\t1\r\n\n# trailing comment\n",
                          "x.lng");
    EXPECT_EQ(t.lcid, 1036);
    ASSERT_EQ(t.texts.size(), 1u);
    EXPECT_EQ(t.texts.at(1001), "Quitter");
}

struct DamageCase
{
    // Used only as the trace label; the check itself looks for the fault text.
    const char* what;
    std::string content;
    const char* fault; // part of the description
};

TEST_F(LanguageFileTest, DamagedContentIsRefusedWithTheLineAndTheFault)
{
    const std::string head = "VELKAR language 1\t1031\n";
    // Each entry breaks one rule and keeps the rest valid where it can, so that the expected fault
    // is the first one met. The too-large case adds a full limit's worth of "#" to the header,
    // which would pass as a comment if the size were not checked first.
    const DamageCase cases[] = {
        {"empty file", "", "the file is empty"},
        {"another format", "id\ttext\n1001\tExit\nend\t1\n", "(line 1): not a language file"},
        {"header without id", "VELKAR language 1\t\nend\t0\n", "(line 1): not a language file"},
        {"header id too large", "VELKAR language 1\t70000\nend\t0\n", "(line 1): not a language file"},
        {"no tab", head + "1001 Beenden\nend\t1\n", "(line 2): no tab after the id"},
        {"id not a number", head + "10x1\tBeenden\nend\t1\n", "(line 2): the id \"10x1\" is not a number"},
        {"id zero", head + "0\tBeenden\nend\t1\n", "is not a number"},
        {"duplicate id", head + "1001\ta\n1001\tb\nend\t2\n", "(line 3): the id 1001 appears twice"},
        {"raw tab in text", head + "1001\ta\tb\nend\t1\n", "(line 2): a tab in the text"},
        {"unknown escape", head + "1001\ta\\rb\nend\t1\n", "(line 2): unknown escape \"\\r\""},
        {"lone backslash", head + "1001\tab\\\nend\t1\n", "(line 2): a backslash at the end"},
        {"control character",
         head + "1001\ta\x01"
                "b\nend\t1\n",
         "(line 2): a control character"},
        {"bad UTF-8", head + "1001\tok\n1002\t\xC3\x28\nend\t2\n", "(line 3): not UTF-8 text"},
        {"overlong UTF-8", head + "1001\t\xC0\xAF\nend\t1\n", "(line 2): not UTF-8 text"},
        {"wrong count", head + "1001\ta\nend\t2\n", "(line 3): the end line counts 2 texts but the file holds 1"},
        {"count missing", head + "1001\ta\nend\t\n", "(line 3): the end line holds no count"},
        {"no end line", head + "1001\ta\n", "the end line is missing, so the file is truncated"},
        {"text after the end", head + "1001\ta\nend\t1\n1002\tb\n", "(line 4): text after the end line"},
        {"too large", head + std::string(kMaxLanguageFileSize, '#'), "larger than 1 MB"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VbError e = parseError(c.content);
        EXPECT_EQ(e.number, kBadLanguageFile);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(e.description.rfind("The language file x.lng is damaged", 0), 0u) << e.description;
        EXPECT_NE(e.description.find(c.fault), std::string::npos) << e.description;
    }
}

// A file cut anywhere before its end line is complete is refused; only the final line
// break may go missing.
TEST_F(LanguageFileTest, EveryTruncationIsRefused)
{
    LanguageTable table;
    table.lcid = 1031;
    for (const int32_t id : builtInResIds())
        table.texts[id] = "Text \u00fc " + std::to_string(id);
    const std::string content = FormatLanguageFile(table);
    // The longest cut tried drops the line break and the last digit of the count. A count that
    // lost digits is a smaller number, as 63 becomes 6, so it cannot match the texts. Cuts further
    // up leave no end line, an end line without a count, or a broken entry.
    for (size_t length = 0; length + 1 < content.size(); ++length)
        ASSERT_EQ(parseError(content.substr(0, length)).number, kBadLanguageFile) << "cut at " << length;
    // Dropping the line break alone leaves the count whole, so this content must still parse.
    EXPECT_EQ(ParseLanguageFile(content.substr(0, content.size() - 1), "x.lng").texts, table.texts);
}

TEST_F(LanguageFileTest, ReadingAFileThatIsMissingOrTooLargeFails)
{
    try {
        ReadLanguageFile(programFolder + "/missing.lng");
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.description, "The language file " + programFolder + "/missing.lng cannot be read: Path not found");
    }
    // Twice the limit, so the reader stops part way through the file and the size fault must still
    // be the one reported.
    const std::string big =
        writeText("big.lng", "VELKAR language 1\t1031\n" + std::string(2 * kMaxLanguageFileSize, '#'));
    try {
        ReadLanguageFile(big);
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, kBadLanguageFile);
        EXPECT_NE(e.description.find("larger than 1 MB"), std::string::npos) << e.description;
    }
}

// The shipped files load, are for the language their name says, carry every id of the
// built-in table with a text, and keep the blanks that callers join texts by.
TEST_F(LanguageFileTest, ShippedFilesAreCompleteAndSound)
{
    // The code is used twice: it picks the file name, and it gives the language id that the header
    // must carry.
    for (const char* code : {"DEU", "ENU", "FRA"}) {
        SCOPED_TRACE(code);
        const LanguageTable table = ReadLanguageFile(std::string(VELKAR_SOURCE_DIR) +
                                                     "/export/services/languages/VELKARExport_" + code + ".lng");
        EXPECT_EQ(table.lcid, LanguageCodeToID(code));
        for (const int32_t id : builtInResIds()) {
            SCOPED_TRACE(id);
            // An assertion rather than an expectation, because at() on the next line would throw
            // for a missing id.
            ASSERT_EQ(table.texts.count(id), 1u);
            const std::string& text = table.texts.at(id);
            const std::string builtIn = *builtInResString(id);
            ASSERT_FALSE(text.empty());
            // One leading blank in the built-in text is enough to demand two in the translation;
            // the same holds at the end of the text below.
            if (builtIn.front() == ' ') {
                EXPECT_EQ(text.substr(0, 2), "  ");
            }
            if (builtIn.back() == ' ') {
                EXPECT_EQ(text.substr(text.size() - 2), "  ");
            }
        }
        // Every built-in id was found above, so equal sizes mean that the file holds no additional
        // ids.
        EXPECT_EQ(table.texts.size(), builtInResIds().size());
        // The two blanks in the middle must survive as well, which the checks on both ends do not
        // cover.
        EXPECT_EQ(table.texts.at(1006), "VELKAR  Export");
    }
}

// The English file is what a switch back to English loads: the built-in texts, each one.
TEST_F(LanguageFileTest, TheShippedEnglishFileIsTheBuiltInTable)
{
    // Stricter than the completeness test: here each text must equal the built-in one exactly, so
    // a change to a built-in string needs the same change in this file.
    const LanguageTable english =
        ReadLanguageFile(std::string(VELKAR_SOURCE_DIR) + "/export/services/languages/VELKARExport_ENU.lng");
    for (const int32_t id : builtInResIds())
        EXPECT_EQ(english.texts.at(id), *builtInResString(id)) << id;
}

} // namespace
