/*
 * Checks the text lookup through its public functions: exact wording, gapless id ranges, the
 * message for unknown ids and the precedence of a loaded language. Messages are read back from the
 * prompt record, so a test can check both the returned text and whether anything was shown. The
 * lookup outlives a test, so the fixture removes it at the end of each one.
 */
#include "export/services/StringTable.h"
#include "export/base/Prompt.h"
#include "export/testing/CoreTestFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

class StringTableTest : public CoreTestFixture
{
protected:
    void TearDown() override
    {
        // Without this, a lookup set by one test would still answer in the next one run in the
        // same process.
        setLanguageLookup(nullptr);
        CoreTestFixture::TearDown();
    }

    // Reduces the record to its texts, so one comparison of vectors checks number, order and
    // wording.
    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }
};

struct TextCase
{
    int32_t id;
    const char* text;
};

// Texts whose blanks and spelling are easy to get wrong; callers join them as they are.
const TextCase kTexts[] = {
    {1001, "Exit"},
    {1006, "VELKAR  Export"},
    {1020, "Working on Object #"},
    {1029, "Include Private Distribution Lists"},
    {2000, "Olvane must be running for a full export.  Click cancel to exit and start Olvane or OK to proceed with a "
           "partial export."},
    {2001, "Switch and Language infromation will be skipped."},
    {2006, "Done!  "},
    {2007, "  error(s) encountered in export process.  See log for details."},
    {2021, "Error!  Could not open the version information table in the EmptyDB.MDB file!  Make sure you haven't "
           "replaced this file with an older version.  Reinstall the export utility and try again..."},
    {2028, "Store Database at:"},
    {2033, "Check for updated version"},
};

// No lookup is set, so the texts come from the built-in table.
TEST_F(StringTableTest, BuiltInTextsAreExact)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(myLoadResString(c.id), c.text);
    }
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(StringTableTest, EveryIdOfBothRangesHasAText)
{
    for (const auto& [first, last] : {std::pair{1001, 1029}, std::pair{2000, 2033}})
        for (int32_t id = first; id <= last; ++id) {
            // ASSERT rather than EXPECT: the next line dereferences the optional, which must hold
            // a value.
            ASSERT_TRUE(builtInResString(id).has_value()) << id;
            EXPECT_FALSE(builtInResString(id)->empty()) << id;
        }
}

TEST_F(StringTableTest, UnknownIdIsReportedAndGivesAnEmptyText)
{
    // The first four ids lie directly outside the two ranges, where the binary search stops on a
    // neighbouring row or at the end.
    for (const int32_t id : {1000, 1030, 1999, 2034, 0, -1}) {
        SCOPED_TRACE(id);
        // Otherwise messages would pile up and the comparison with a single text would fail from
        // the second id on.
        prompt::clearShown();
        EXPECT_FALSE(builtInResString(id).has_value());
        EXPECT_EQ(myLoadResString(id), "");
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"error in myLoadResString: Resource with identifier '" +
                                                         std::to_string(id) + "' not found"});
    }
    // Shown, not logged.
    EXPECT_EQ(logBoxText(), "");
}

// The three ids cover a filled text, an empty one and a missing one; the last two must both fall
// back without a message.
TEST_F(StringTableTest, LoadedLanguageWinsWhereItHasANonEmptyText)
{
    setLanguageLookup([](int32_t id) -> std::optional<std::string> {
        switch (id) {
        case 1001:
            return "Beenden";
        case 1002:
            return "";
        default:
            return std::nullopt;
        }
    });
    EXPECT_EQ(myLoadResString(1001), "Beenden");
    EXPECT_EQ(myLoadResString(1002), "Browse");
    EXPECT_EQ(myLoadResString(1003), "Export Data");

    setLanguageLookup(nullptr);
    EXPECT_EQ(myLoadResString(1001), "Exit");
    EXPECT_TRUE(prompt::shown().empty());
}

} // namespace
