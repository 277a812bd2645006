/*
 * Runs ExportContactRules on hand-made handlers, subscribers and rules, then compares the rows in
 * ContactRules, the run log, the progress texts and the three problem counters. Each test follows
 * the same order: source rows go in first, then in hot mode the ObjectsToBackup entries, then a
 * ProgressRecorder is created, and the export is called once. The recorder has to exist before the
 * call, or the label texts would pass unseen. The two tests cover the two ways of choosing
 * handlers.
 */
#include "export/handlers/ExportContactRules.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/ProgressRecorder.h"
#include "export/testing/RuleTestFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

class ExportContactRulesTest : public RuleTestFixture
{
protected:
    // A transfer rule of the handler, every setting of its own, unless changed.
    void addRule(const std::string& parent, const std::string& alias, const Literals& changes = {}) const
    {
        // The values are SQL literals, so text goes through sqlText while numbers and NULL stand
        // as they are. The numeric settings from PlayWhat to TransferType run from 2 to 7 without
        // a repeat, so two swapped columns would show in the comparison.
        addRow("ContactRule",
               {{"ContactRuleObjectID", sqlText("CR-" + parent + "-" + alias)},
                {"ParentObjectID", sqlText(parent)},
                {"Alias", sqlText(alias)},
                {"Active", "1"},
                {"PlayTransferWaitPrompt", "1"},
                {"Action", "1"},
                {"Extension", "'7100'"},
                {"PlayWhat", "2"},
                {"RNAAction", "3"},
                {"SwitchID", "4"},
                {"TimeExpires", "NULL"},
                {"TransferAnnounce", "1"},
                {"TransferConfirm", "0"},
                {"TransferDtDetect", "1"},
                {"TransferHoldingMode", "5"},
                {"TransferIntroduce", "0"},
                {"TransferRings", "6"},
                {"TransferScreening", "1"},
                {"TransferType", "7"}},
               changes);
    }

    // Returns one "owner/alias" string for each exported row. Duplicates are kept, because the
    // hot-mode test counts them.
    std::vector<std::string> owners() const
    {
        std::vector<std::string> ids;
        for (const auto& row : rowsOf("ContactRules", {"ParentObjectID", "Alias"}, true))
            ids.push_back(row[0] + "/" + row[1]);
        return ids;
    }
};

TEST_F(ExportContactRulesTest, FullExportCopiesEveryRuleUnderItsBackupNames)
{
    addSystemHandler("S1");
    addRule("S1", "Standard");
    // The two trailing spaces must survive the copy, and the two NULL settings must arrive as Null
    // rather than as 0 or an empty text.
    addRule("S1", "Alternate  ", {{"TransferRings", "NULL"}, {"Extension", "NULL"}});
    // Types 1 and 3 are expected in the result; 0 and 10 are there to be left out.
    for (const int type : {0, 1, 3, 10}) {
        const std::string id = "P" + std::to_string(type);
        addSubscriber(id, type);
        addRule(id, "Standard");
    }
    addRule("GONE", "Standard"); // its handler was deleted
    ProgressRecorder progress;

    ExportContactRules();

    const Rows rows = rowsOf("ContactRules",
                             {"ParentObjectID", "Alias", "PlayTransferWaitPrompt", "Action", "Extension", "PlayWhat",
                              "RNAAction", "SwitchID", "TimeExpires", "XferAnnounce", "XferConfirm", "XFerDTDetect",
                              "XFerHoldingMode", "XferIntroduce", "XFerRings", "XFerScreening", "XFerType"},
                             true);
    // The settings without owner and alias, so index 0 is PlayTransferWaitPrompt. That makes index
    // 2 Extension and index 12 XFerRings, the two that the alternate rule changes below.
    const std::vector<std::string> standard = {"True",  "1",    "7100", "2",     "3", "4",    "<null>", "True",
                                               "False", "True", "5",    "False", "6", "True", "7"};
    // Takes the settings by value, so putting owner and alias in front leaves the shared vector as
    // it was.
    const auto rule = [&](const char* parent, const char* alias, std::vector<std::string> settings) {
        settings.insert(settings.begin(), {parent, alias});
        return settings;
    };
    std::vector<std::string> alternate = standard;
    alternate[2] = "<null>";  // Extension
    alternate[12] = "<null>"; // XFerRings
    const Rows expected = {rule("P1", "Standard", standard), rule("P3", "Standard", standard),
                           rule("S1", "Alternate  ", alternate), rule("S1", "Standard", standard)};
    EXPECT_EQ(rows, expected);
    // Two rules of S1 and one each of P1 and P3 make the 4.
    EXPECT_EQ(
        logLinesWith("active transfer rule entries found"),
        std::vector<std::string>{"       4 active transfer rule entries found in the local database - exporting"});
    // With four rows, row n shows n * 100 / 4 percent.
    EXPECT_EQ(progress.shownTexts(),
              (std::vector<std::string>{"[ 25% complete]", "[ 50% complete]", "[ 75% complete]", "[ 100% complete]"}));
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

TEST_F(ExportContactRulesTest, HotModeExportsTheRulesOfEachChosenHandlerAsOftenAsItIsListed)
{
    bHotMode = true;
    for (const char* id : {"S1", "S2", "S3", "S4"}) {
        addSystemHandler(id);
        for (const char* alias : {"Standard", "Alternate", "Off Hours"})
            addRule(id, alias);
    }
    addSubscriber("P0", 0);
    addRule("P0", "Standard");
    addSystemHandler("S5"); // no rule
    addSystemHandler("S6");
    addRule("S6", "Standard");

    for (const char* id : {"S1", "S2", "S3", "S4"})
        listObject(id, 3, true);
    listObject("P0", 1, true); // a subscriber whose type the full export leaves out
    listObject("P0", 3, true); // the same handler listed again
    listObject("S5", 3, true);
    listObject("S6", 3, false); // a dependency only
    // Used as a plain value, this id matches no handler. Joined into the SQL text, its OR would
    // match all rules and push the count below past 14.
    listObject("S1' OR '1'='1", 3, true);
    ProgressRecorder progress;

    ExportContactRules();

    const std::vector<std::string> exported = owners();
    // S1 to S4 give 4 * 3 = 12 rows and P0, listed under both object types, gives 2 more.
    EXPECT_EQ(exported.size(), 14u) << "four handlers of three rules, and one handler listed twice";
    EXPECT_EQ(std::count(exported.begin(), exported.end(), "P0/Standard"), 2);
    EXPECT_EQ(std::count(exported.begin(), exported.end(), "S6/Standard"), 0);
    // The lines follow the order of the list. S5, which has no rule, and the id that matches
    // nothing still get one, while the dependency S6 gets none.
    EXPECT_EQ(logLinesWith("        Exporting contact rules for:"),
              (std::vector<std::string>{
                  "        Exporting contact rules for:listed S1", "        Exporting contact rules for:listed S2",
                  "        Exporting contact rules for:listed S3", "        Exporting contact rules for:listed S4",
                  "        Exporting contact rules for:listed P0", "        Exporting contact rules for:listed P0",
                  "        Exporting contact rules for:listed S5",
                  "        Exporting contact rules for:listed S1' OR '1'='1"}));
    EXPECT_TRUE(logLinesWith("active transfer rule entries found").empty()) << "no count line in hot mode";
    EXPECT_TRUE(progress.shownTexts().empty()) << "no progress text in hot mode";
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

} // namespace
