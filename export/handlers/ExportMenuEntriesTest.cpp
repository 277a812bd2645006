/*
 * Checks which menu entries ExportMenuEntries picks and in what form it stores them. The tests
 * fill vw_MenuEntry through addEntry and addConfiguredEntry, run the step once, and read
 * MenuEntries back through entries(). Besides the rows they compare the run log, including the
 * debug lines that depend on a menu switch of the main form, and the progress texts. The
 * full-export test and the hot-mode test mirror each other: unconfigured keys, padding and Nulls
 * are treated differently in the two modes.
 */
#include "export/handlers/ExportMenuEntries.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/ProgressRecorder.h"
#include "export/testing/RuleTestFixture.h"
#include "export/windows/frmMain.h"

#include <QAction>
#include <QLabel>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Expected rows list their values in this order. The alias comes first, so the sorted result is
// grouped by key before owner: "0" of P1, P3 and S1 precedes "2" of S1.
const std::vector<std::string> kColumns = {
    "Alias",  "Action",        "ConversationName", "DestinationObjectID", "DestinationObjectIDType",
    "Locked", "ParentObjectID"};

class ExportMenuEntriesTest : public RuleTestFixture
{
protected:
    // A menu key of the handler; unconfigured (action 0, not locked) unless changed.
    void addEntry(const std::string& parent, const std::string& key, const Literals& changes = {}) const
    {
        addRow("vw_MenuEntry",
               {{"MenuEntryObjectID", sqlText("ME-" + parent + "-" + key)},
                {"ParentObjectID", sqlText(parent)},
                {"Alias", sqlText(key)},
                {"Action", "0"},
                {"ConversationName", "NULL"},
                {"DestinationObjectID", "NULL"},
                {"DestinationObjectIDType", "NULL"},
                {"Locked", "0"}},
               changes);
    }
    // A key with action 2 and a destination, which the full export must take.
    void addConfiguredEntry(const std::string& parent, const std::string& key, const Literals& changes = {}) const
    {
        Literals configured = {{"Action", "2"},
                               {"ConversationName", "'PHGreeting'"},
                               {"DestinationObjectID", "'OPERATOR'"},
                               {"DestinationObjectIDType", "3"}};
        // The changes go behind the defaults, so a column may occur twice and the later value
        // counts: {"Action", "4"} follows {"Action", "2"}, and the test below expects 4.
        configured.insert(configured.end(), changes.begin(), changes.end());
        addEntry(parent, key, configured);
    }

    Rows entries() const { return rowsOf("MenuEntries", kColumns, true); }
};

TEST_F(ExportMenuEntriesTest, FullExportCopiesTheConfiguredKeysOfMailboxSubscribersAndSystemHandlers)
{
    // Without this switch the step writes none of the [debug] lines counted at the end.
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    addSystemHandler("S1");
    addConfiguredEntry("S1", "0");
    addEntry("S1", "1");                    // unconfigured: left out
    addEntry("S1", "2", {{"Locked", "1"}}); // locked only
    addConfiguredEntry("S1", "3", {{"Action", "4"}, {"Locked", "1"}});
    addConfiguredEntry("S1", "4", {{"ConversationName", "' PHTransfer  '"}}); // kept as returned
    addEntry("S1", "5", {{"Action", "1"}});                                   // Nulls stay Null
    // Each subscriber has one configured and one unconfigured key, so both conditions are tested
    // together: P1 and P3 contribute key "0" alone, P0 and P10 nothing.
    for (const int type : {0, 1, 3, 10}) {
        const std::string id = "P" + std::to_string(type);
        addSubscriber(id, type);
        addConfiguredEntry(id, "0");
        addEntry(id, "1");
    }
    addConfiguredEntry("GONE", "0"); // its handler was deleted
    ProgressRecorder progress;

    ExportMenuEntries();

    // Five keys of S1 and one each of P1 and P3. Key "2" has action 0 and is here because it is
    // locked.
    const Rows expected = {
        {"0", "2", "PHGreeting", "OPERATOR", "3", "False", "P1"},
        {"0", "2", "PHGreeting", "OPERATOR", "3", "False", "P3"},
        {"0", "2", "PHGreeting", "OPERATOR", "3", "False", "S1"},
        {"2", "0", "<null>", "<null>", "<null>", "True", "S1"},
        {"3", "4", "PHGreeting", "OPERATOR", "3", "True", "S1"},
        {"4", "2", " PHTransfer  ", "OPERATOR", "3", "False", "S1"},
        {"5", "1", "<null>", "<null>", "<null>", "False", "S1"},
    };
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(logLinesWith("configured menu entries found"),
              std::vector<std::string>{"       7 configured menu entries found in the local database - exporting"});
    // The percentage is cut off, not rounded: row 2 of 7 is 28.57 and shows 28, row 6 is 85.71 and
    // shows 85.
    EXPECT_EQ(progress.shownTexts(),
              (std::vector<std::string>{"[ 14% complete]", "[ 28% complete]", "[ 42% complete]", "[ 57% complete]",
                                        "[ 71% complete]", "[ 85% complete]", "[ 100% complete]"}));
    EXPECT_EQ(logLinesWith("[debug]     processing menu entry:").size(), 7u);
    EXPECT_EQ(logLinesWith("[debug]     processed menu entry:").size(), 7u);
    // Key "5" has Null in its conversation and destination columns; its closing line shows that
    // writing it ran through to the end.
    EXPECT_EQ(logLinesWith("[debug]     processed menu entry:5").size(), 1u);
    for (const char* line : {"[debug] opening local menu entry repository in MDB file",
                             "[debug] opened local menu entry repository in MDB file", "[debug] opening menu entries",
                             "[debug] opened menu entries"})
        EXPECT_EQ(logLinesWith(line).size(), 1u) << line;
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

TEST_F(ExportMenuEntriesTest, WithoutDebugInfoNoDebugLineIsWritten)
{
    addSystemHandler("S1");
    addConfiguredEntry("S1", "0");
    ExportMenuEntries();
    // Proves that the step did its work, so the absence of debug lines below is not due to an
    // export that never ran.
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_TRUE(logLinesWith("[debug]").empty());
}

TEST_F(ExportMenuEntriesTest, HotModeExportsEveryKeyOfTheChosenHandlersTrimmed)
{
    bHotMode = true;
    addSystemHandler("S1");
    // Padded on both sides, unlike the expected row: hot mode trims these two columns.
    addConfiguredEntry("S1", "0", {{"ConversationName", "' PHTransfer '"}, {"DestinationObjectID", "' OPERATOR '"}});
    addEntry("S1", "1"); // unconfigured, Nulls: stored as empty texts
    addSubscriber("P0", 0);
    addEntry("P0", "#");
    addSystemHandler("S2");
    addConfiguredEntry("S2", "0");
    addSystemHandler("S3"); // no keys at all
    // The quote belongs to the id. The key must still be found, which works because the id is
    // passed as a query parameter.
    addSystemHandler("Q'1");
    addConfiguredEntry("Q'1", "0");
    addConfiguredEntry("GONE", "0");

    listObject("S1", 3, true);
    listObject("P0", 1, true);  // a subscriber whose type the full export leaves out
    listObject("S2", 3, false); // a dependency only
    listObject("S3", 3, true);
    // The entry exists, but the inner join with vw_callhandler finds no handler for it, so this id
    // ends in the warning like a handler without keys.
    listObject("GONE", 3, true); // its handler was deleted
    // As a parameter this text equals no id. Inside the SQL text it would select the keys of all
    // handlers.
    listObject("S1' OR '1'='1", 3, true);
    listObject("Q'1", 3, true);
    // S2 is now listed twice, once unchosen and once under type 5, and neither entry may export
    // its key.
    listObject("S2", 5, true); // another kind of object
    ProgressRecorder progress;

    ExportMenuEntries();

    // DestinationObjectIDType stays Null in the rows of "#" and "1", while the two text columns
    // beside it become empty texts. It is not a NullSafeText field.
    const Rows expected = {
        {"#", "0", "", "", "<null>", "False", "P0"},
        {"0", "2", "PHGreeting", "OPERATOR", "3", "False", "Q'1"},
        {"0", "2", "PHTransfer", "OPERATOR", "3", "False", "S1"},
        {"1", "0", "", "", "<null>", "False", "S1"},
    };
    EXPECT_EQ(entries(), expected);
    // Six lines for eight list entries: the two of S2 are filtered out before the loop starts.
    EXPECT_EQ(
        logLinesWith("        Exporting menu keys for:"),
        (std::vector<std::string>{
            "        Exporting menu keys for:listed S1", "        Exporting menu keys for:listed P0",
            "        Exporting menu keys for:listed S3", "        Exporting menu keys for:listed GONE",
            "        Exporting menu keys for:listed S1' OR '1'='1", "        Exporting menu keys for:listed Q'1"}));
    const std::string none = "(warning) No configured menu entry values found in database for hot mode handler with "
                             "alias=listed ";
    EXPECT_EQ(logLinesWith("(warning)"),
              (std::vector<std::string>{none + "S3", none + "GONE", none + "S1' OR '1'='1"}));
    // Unlike the step's guarded failures, these lines do count: one each for S3, GONE and the id
    // that matches nothing.
    EXPECT_EQ(lWarningCount, 3);
    EXPECT_TRUE(logLinesWith("configured menu entries found").empty()) << "no count line in hot mode";
    EXPECT_TRUE(progress.shownTexts().empty()) << "no progress text in hot mode";
}

} // namespace
