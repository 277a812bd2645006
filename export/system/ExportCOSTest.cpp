// Steps 3 and 4, classes of service and locations: one procedure with two sets of data,
// so each behaviour is one table of the two cases.

#include "export/system/ExportCOS.h"
#include "export/system/ExportLocations.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/SystemObjectTestSupport.h"
#include "platform/db/Dao.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using TextRows = std::vector<std::vector<std::string>>;

const db::Value kNull = db::Value::null();

db::Value text(const std::string& s)
{
    return db::Value(s);
}

// Long enough to show a copy that cuts off long text.
const std::string kLongName(2000, 'c');

// What differs between the two steps. Each test loops over these cases, so a further step of this
// kind needs only another entry in stepCases.
struct StepCase
{
    const char* name;
    // Takes no arguments and returns nothing, so a step is run just as in an export and judged by
    // the backup table and the log.
    std::function<void()> step;
    const char* view;
    const char* table;
    std::vector<std::string> columns; // backup fields in write order
    // Keyed by the names of the server view, which differ from the backup's: TextName arrives as
    // DisplayName, COSObjectID and LocationObjectID as ObjectID.
    std::vector<Row> serverRows;
    // One text per entry of columns, in the same order, with "<null>" for a Null. This keeps Null
    // apart from empty text: LOC-2 has a Null name but an empty alias, and each must arrive as it
    // was.
    TextRows expected;
    const char* emptyMessage;
};

// The order matters: the test of the refused field takes the class of service case as element 0.
std::vector<StepCase> stepCases()
{
    return {
        {"classes of service",
         ExportCOS,
         "vw_COS",
         "COS",
         {"XferRestrictionObjectID", "FaxRestrictionObjectID", "OutcallRestrictionObjectID", "DisplayName", "ObjectID",
          "Alias"},
         {
             {{"COSObjectID", text("COS-0")},
              {"Alias", text("defaultsubscriber")},
              {"TextName", text("Default Subscriber")},
              {"XferRestrictionObjectID", text("RT-X")},
              {"FaxRestrictionObjectID", text("RT-F")},
              {"OutcallRestrictionObjectID", text("RT-O")}},
             // A Null restriction table stays Null; blanks around a name stay.
             {{"COSObjectID", text("COS-1")},
              {"Alias", text("sales/field")},
              {"TextName", text("  Sales Field  ")},
              {"XferRestrictionObjectID", text("RT-X")},
              {"FaxRestrictionObjectID", kNull},
              {"OutcallRestrictionObjectID", text("RT-O")}},
             {{"COSObjectID", text("COS-2")},
              {"Alias", kNull},
              {"TextName", text(kLongName)},
              {"XferRestrictionObjectID", kNull},
              {"FaxRestrictionObjectID", kNull},
              {"OutcallRestrictionObjectID", kNull}},
         },
         {
             {"RT-X", "RT-F", "RT-O", "Default Subscriber", "COS-0", "defaultsubscriber"},
             {"RT-X", "<null>", "RT-O", "  Sales Field  ", "COS-1", "sales/field"},
             {"<null>", "<null>", "<null>", kLongName, "COS-2", "<null>"},
         },
         "No COS objects found in the local database!  Run Tallyscan prior to running export."},
        {"locations",
         ExportLocations,
         "vw_Location",
         "Locations",
         {"DisplayName", "ObjectID", "DTMFAccessID", "Alias"},
         {
             {{"LocationObjectID", text("LOC-0")},
              {"Alias", text("default")},
              {"TextName", text("Default System Location")},
              {"DTMFAccessID", text("1")}},
             {{"LocationObjectID", text("LOC-1")},
              {"Alias", text(kLongName)},
              {"TextName", text(" North ")},
              {"DTMFAccessID", kNull}},
             {{"LocationObjectID", text("LOC-2")},
              {"Alias", text("")},
              {"TextName", kNull},
              {"DTMFAccessID", text("")}},
         },
         {
             {"Default System Location", "LOC-0", "1", "default"},
             {" North ", "LOC-1", "<null>", kLongName},
             {"<null>", "LOC-2", "", ""},
         },
         "No location objects found in the local database!  Run Tallyscan prior to running export."},
    };
}

class ExportCOSTest : public SystemObjectTest
{
protected:
    void addRows(const StepCase& c) const
    {
        for (const Row& row : c.serverRows)
            addServerRow(c.view, row);
    }
};

TEST_F(ExportCOSTest, EveryRowIsCopiedAsTheServerHoldsItInTheServersOrder)
{
    for (const StepCase& c : stepCases()) {
        SCOPED_TRACE(c.name);
        addRows(c);
        c.step();
        // Compares the whole table, so rows lost, added, reordered or trimmed all fail here.
        EXPECT_EQ(rowsOf(c.table, c.columns), c.expected);
    }
    // Checked after both steps, so an error in either one shows.
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportCOSTest, HotModeAndLimitedBackupStillExportEveryRow)
{
    // Both switches are on and a subscriber is chosen, so there is a selection that the steps
    // could wrongly apply. Comparing the number of rows is enough to show that nothing was left
    // out.
    bHotMode = true;
    bLimitedBackup = true;
    listSubscriber(db::Value("SUB-1"), true);
    for (const StepCase& c : stepCases()) {
        SCOPED_TRACE(c.name);
        addRows(c);
        c.step();
        EXPECT_EQ(rowsOf(c.table, c.columns).size(), c.expected.size());
    }
}

TEST_F(ExportCOSTest, AServerWithoutTheObjectsEndsTheProgramBeforeAnyRow)
{
    // The two ways a step can find no objects, each with and without a silent run.
    struct Source
    {
        const char* name;
        bool dropView; // the view is missing: its query fails, logged, and counts as empty
                       // (the empty cases come first: a dropped view stays dropped)
        bool silent;
    };
    const Source kSources[] = {
        {"empty view, interactive", false, false},
        {"empty view, silent", false, true},
        {"no view, interactive", true, false},
        {"no view, silent", true, true},
    };
    for (const StepCase& c : stepCases()) {
        for (const Source& s : kSources) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            // The second case without a view meets one that is already dropped, hence IF EXISTS.
            if (s.dropView)
                runOnServerDatabase(std::string("DROP TABLE IF EXISTS ") + c.view);
            // Runs the step, which must end the program with the message of the case, and hands
            // back the log for the checks below.
            const std::string log = expectEndsTheProgram(c.step, c.emptyMessage, s.silent);
            // The converted literal makes this a comparison of text; two plain char pointers would
            // be compared by address.
            const std::string procedure = c.table == std::string("COS") ? "ExportCOS" : "ExportLocations";
            // Starts at the bracket that closes the error description, so the line is found
            // whatever the number and the text of the database error are.
            const size_t failedQuery = log.find(") in procedure " + procedure + " of Form frmMain");
            // The line must be there exactly when the view was dropped: an empty view is no error
            // in the log, a failed query is.
            EXPECT_EQ(failedQuery != std::string::npos, s.dropView) << log;
            EXPECT_TRUE(rowsOf(c.table, c.columns).empty());
        }
    }
}

TEST_F(ExportCOSTest, AFieldTheBackupRefusesCostsThatFieldOnly)
{
    // A template whose COS table lacks Alias: one error line per row, each row stored.
    dbBackup->Execute("DROP TABLE COS");
    // All fields of the step except Alias, so exactly one field per row is refused.
    dbBackup->Execute("CREATE TABLE COS (XferRestrictionObjectID TEXT, FaxRestrictionObjectID TEXT, "
                      "OutcallRestrictionObjectID TEXT, DisplayName TEXT, ObjectID TEXT)");
    const StepCase c = stepCases()[0];
    addRows(c);
    ExportCOS();

    // Every row arrives although its Alias failed, because a failed field does not stop the Update
    // of its row.
    EXPECT_EQ(rowsOf("COS", {"DisplayName", "ObjectID"}),
              (TextRows{{"Default Subscriber", "COS-0"}, {"  Sales Field  ", "COS-1"}, {kLongName, "COS-2"}}));
    const auto lines = errorLines();
    // Three rows with one refused field each make three lines. A different number stops the test
    // before the texts are compared.
    ASSERT_EQ(lines.size(), 3u);
    // 3265 is the DAO error for a name that is not in a collection, here the missing field Alias.
    for (const std::string& line : lines)
        EXPECT_EQ(line, "(error)  3265 (Item not found in this collection.) in procedure ExportCOS of Form frmMain");
}

} // namespace
