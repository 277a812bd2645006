// The dependency gathering on a small server whose objects point at one another, the
// rows it adds and the ones it must not, its failures, and the counts it shows.

#include "export/selection/modHotMode.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/run/ObjectsToBackup.h"
#include "export/testing/DemoServerWalk.h"
#include "export/testing/SubscriberTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QLabel>

#include <algorithm>
#include <set>

namespace {

// ann and bob have mailboxes; the operator and goodbye handlers are the system's; the
// short desk's id is too short to be listed.
const std::string kAnn = "{SUB-ANN-0001}";
// A subscriber is listed under the id of the primary call handler, with the subscriber's own id
// beside it, so ann's row holds kAnnHandler and kAnn.
const std::string kAnnHandler = "{CH-ANN-00001}";
const std::string kBob = "{SUB-BOB-0001}";
const std::string kBobHandler = "{CH-BOB-00001}";
const std::string kOperator = "{CH-OPERATOR1}";
const std::string kGoodbye = "{CH-GOODBYE01}";
const std::string kShortDesk = "CH-SHORT";
const std::string kInterview = "{IH-SURVEY001}";
const std::string kLookup = "{NL-DIRECTORY}";

db::Value text(const std::string& s)
{
    return db::Value(s);
}
db::Value number(int32_t n)
{
    return db::Value(n);
}

// Holds the small server and two helpers for the backup: list puts a row into ObjectsToBackup and
// listed reads the table back. Both write a database null as "<null>", so a row put in by one
// compares equal when read by the other.
class modHotModeTest : public SubscriberTestFixture
{
protected:
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        // Ann's exit action is her only way to the lookup handler, so an expected lookup row shows
        // that exit actions were followed.
        addServerRow("vw_Subscriber", subscriberRow(1, {{"SubscriberObjectID", text(kAnn)},
                                                        {"CallHandlerObjectID", text(kAnnHandler)},
                                                        {"Alias", text("ann")},
                                                        {"ExitObjectID", text(kLookup)}}));
        addServerRow("vw_Subscriber", subscriberRow(2, {{"SubscriberObjectID", text(kBob)},
                                                        {"CallHandlerObjectID", text(kBobHandler)},
                                                        {"Alias", text("bob")},
                                                        {"ExitObjectID", db::Value::null()}}));
        const auto handler = [&](const std::string& id, const char* alias, bool primary, const db::Value& owner,
                                 const db::Value& ownerType, const db::Value& recipient, const db::Value& after) {
            addServerRow("vw_CallHandler", {{"CallHandlerObjectID", text(id)},
                                            {"Alias", text(alias)},
                                            {"IsPrimary", number(primary ? 1 : 0)},
                                            {"AdministratorObjectID", owner},
                                            {"AdministratorObjectIDType", ownerType},
                                            {"RecipientObjectID", recipient},
                                            {"AfterMessageObjectID", after}});
        };
        const db::Value none = db::Value::null();
        handler(kAnnHandler, "ann", true, text(kAnn), number(1), text(kAnn), text(kInterview));
        handler(kBobHandler, "bob", true, text(kBob), number(1), text(kBob), none);
        handler(kOperator, "operator", false, text(kBob), number(1), text(kAnn), text(kGoodbye));
        // Goodbye has no owner and owner type 0. Ann's greeting, the operator and the survey all
        // lead to it, yet no case expects a row for it.
        handler(kGoodbye, "goodbye", false, none, number(0), none, none);
        handler(kShortDesk, "shortdesk", false, text(kBob), number(2), text(kBob), none);
        const auto menuKey = [&](const std::string& parent, const char* key, const std::string& destination) {
            addServerRow(
                "vw_MenuEntry",
                {{"ParentObjectID", text(parent)}, {"Alias", text(key)}, {"DestinationObjectID", text(destination)}});
        };
        menuKey(kAnnHandler, "0", kOperator);
        menuKey(kAnnHandler, "1", kBobHandler);
        menuKey(kAnnHandler, "2", kShortDesk);
        menuKey(kOperator, "0", kBobHandler);
        for (const std::string& destination : {kOperator, kGoodbye})
            addServerRow("vw_MessagingRule", {{"ParentObjectID", text(kAnnHandler)},
                                              {"Alias", text("Alternate")},
                                              {"DestinationObjectID", text(destination)}});
        addServerRow("vw_InterviewHandler", {{"InterviewHandlerObjectID", text(kInterview)},
                                             {"Alias", text("survey")},
                                             {"AfterMessageObjectID", text(kGoodbye)},
                                             {"RecipientObjectID", text(kBob)}});
        // The zero action names the operator with a blank on each side, so the two ids differ as
        // text. The lookup case expects a single operator row from both.
        addServerRow("vw_NameLookupHandler", {{"NameLookupHandlerObjectID", text(kLookup)},
                                              {"Alias", text("directory")},
                                              {"ExitObjectID", text(kOperator)},
                                              {"ZeroObjectID", text(" " + kOperator + " ")}});
    }

    static void list(const ListedRow& row)
    {
        const auto& [objectId, subscriberId, type, selected] = row;
        db::ado::Recordset rs;
        // The keyset cursor and optimistic lock make the recordset writable; ADO's default lock is
        // read-only, and AddNew would fail on it.
        rs.Open("SELECT * FROM ObjectsToBackup", strBackupConnectString, db::ado::adOpenKeyset,
                db::ado::adLockOptimistic);
        rs.AddNew();
        rs.Fields("ObjectID") = objectId == "<null>" ? db::Value::null() : text(objectId);
        rs.Fields("SubscriberObjectID") = subscriberId == "<null>" ? db::Value::null() : text(subscriberId);
        rs.Fields("DisplayName") = text("chosen");
        rs.Fields("ObjectType") = number(type);
        rs.Fields("Selected") = db::Value(selected);
        rs.Update();
        rs.Close();
    }

    static std::vector<ListedRow> listed()
    {
        std::vector<ListedRow> out;
        db::ado::Recordset rs;
        rs.CursorLocation = db::ado::adUseClient;
        // The query has no ORDER BY. The gathering test relies on the rows coming back in the
        // order they were inserted, the chosen ones first.
        rs.Open("SELECT * FROM ObjectsToBackup", strBackupConnectString, db::ado::adOpenKeyset);
        for (; !rs.Eof(); rs.MoveNext()) {
            const auto shownOrNull = [&](const char* field) {
                const db::Value v = rs.Fields(field).Value();
                return v.isNull() ? std::string("<null>") : v.toText();
            };
            out.emplace_back(shownOrNull("ObjectID"), shownOrNull("SubscriberObjectID"),
                             rs.Fields("ObjectType").Value().toLong(), rs.Fields("Selected").Value().toBool());
        }
        return out;
    }
};

// The rows in the table before the gathering and those it must add, in no particular order. The
// member selected is the starting content whatever its Selected values: the last case starts with
// an unselected row.
struct GatheringCase
{
    const char* name;
    std::vector<ListedRow> selected;
    std::vector<ListedRow> added;
};

TEST_F(modHotModeTest, OneLevelOfReferencesIsAddedOnceEach)
{
    const ListedRow ann{kAnnHandler, kAnn, 1, true};
    const ListedRow operatorAdded{kOperator, "<null>", 3, false};
    // A reference to a subscriber's primary handler is stored as the subscriber, type 1 with the
    // subscriber id. The operator's handler is not primary and gets type 3 with no subscriber id.
    const ListedRow bobAdded{kBobHandler, kBob, 1, false};
    const ListedRow annAdded{kAnnHandler, kAnn, 1, false};
    const ListedRow interviewAdded{kInterview, "<null>", 5, false};
    const ListedRow lookupAdded{kLookup, "<null>", 6, false};
    // Several cases would gain rows if added rows were walked too. Choosing the operator adds ann,
    // but the survey and the lookup that ann leads to must not appear; choosing the lookup adds
    // the operator, but not its owner bob.
    const GatheringCase cases[] = {
        // Menu keys to the operator, to bob's handler (bob himself) and to the short desk;
        // greetings to the operator again and to goodbye, which has no owner; the
        // after-message action to the interview handler; the exit action to the lookup.
        {"a subscriber", {ann}, {operatorAdded, bobAdded, interviewAdded, lookupAdded}},
        {"a call handler: its owner and recipient", {{kOperator, "<null>", 3, true}}, {bobAdded, annAdded}},
        {"a subscriber row without its own id is walked as a call handler",
         {{kAnnHandler, "<null>", 1, true}},
         {operatorAdded, bobAdded, interviewAdded}},
        {"a call handler row with a subscriber id is walked as a subscriber",
         {{kAnnHandler, kAnn, 3, true}},
         {operatorAdded, bobAdded, interviewAdded, lookupAdded}},
        {"an interview handler: its recipient", {{kInterview, "<null>", 5, true}}, {bobAdded}},
        {"a name lookup handler: its exit (the zero action's id has blanks)",
         {{kLookup, "<null>", 6, true}},
         {operatorAdded}},
        {"two chosen objects: nothing twice, the chosen bob stays chosen",
         {ann, {kBobHandler, kBob, 1, true}, {kOperator, "<null>", 3, true}},
         {interviewAdded, lookupAdded}},
        {"unselected rows are not walked", {{kAnnHandler, kAnn, 1, false}}, {}},
    };
    for (const GatheringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the table is emptied between cases; the server stays as it is, and the error lines
        // are checked once after the loop for all cases together.
        dbBackup->Execute("DELETE FROM ObjectsToBackup");
        for (const ListedRow& row : c.selected)
            list(row);
        GatherDependencyInformation();
        // The chosen rows first, as they were; the added ones in the order the server
        // returned them, which is no order of ours.
        std::vector<ListedRow> rows = listed();
        // Has to stop the test on failure: the iterator arithmetic below would run past the end of
        // a shorter list.
        ASSERT_GE(rows.size(), c.selected.size());
        EXPECT_EQ(std::vector<ListedRow>(rows.begin(), rows.begin() + c.selected.size()), c.selected);
        // Sorting both sides removes the server's order but keeps repeats, so an object added
        // twice fails here. In ann's case the operator is reached by key 0 and by a greeting, and
        // must appear once.
        std::sort(rows.begin() + c.selected.size(), rows.end());
        std::vector<ListedRow> added = c.added;
        std::sort(added.begin(), added.end());
        EXPECT_EQ(std::vector<ListedRow>(rows.begin() + c.selected.size(), rows.end()), added);
        // Checks the hand-written expectation itself: chosen plus added rows must be what
        // DemoServerWalk gathers from the database under machineFolder. Sets are enough, as
        // repeats were caught above.
        std::vector<ListedRow> expected = c.selected;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(std::set<ListedRow>(expected.begin(), expected.end()),
                  DemoServerWalk(machineFolder + "/OlvaneDb").gatheredFrom(c.selected));
    }
    EXPECT_TRUE(errorLines().empty()) << errorLines().front();
}

// Choosing ann leads to six different objects: the operator, bob, the short desk, goodbye, the
// survey and the lookup. Only four of them become rows, but the log must name all six, so it also
// shows what was referred to and not stored.
TEST_F(modHotModeTest, EveryReferenceIsLoggedByItsAliasEvenWhenLeftOut)
{
    list({kAnnHandler, kAnn, 1, true});
    GatherDependencyInformation();
    const std::string log = logText();
    EXPECT_NE(log.find("HotMode: 6 depedency items found for selected object with alias=chosen"), std::string::npos)
        << log;
    for (const char* alias : {"operator", "bob", "shortdesk", "goodbye", "survey", "directory"})
        EXPECT_NE(log.find(std::string("    Dependency object alias=") + alias), std::string::npos) << alias;
}

// One thing broken before the gathering, and what must come of it. A null statement leaves that
// side as it is; annsRowsKept is false where the table itself is gone and cannot be read back.
struct FailureCase
{
    const char* name;
    const char* onServer;
    const char* onBackup;
    std::vector<std::string> lines;
    bool annsRowsKept;
    std::vector<ListedRow> annsDependencies; // those stored when the rows are kept
    int leftOut;                             // dependencies counted as left out of the backup
};

TEST_F(modHotModeTest, FailuresAreLoggedAndTheOtherDependenciesStillGoIn)
{
    // The first two cases yield no dependency to insert, so nothing is counted as left out. In the
    // last the trigger aborts only the operator's insert: bob, the survey and the lookup still go
    // in, and the operator, though reached twice, counts once.
    const FailureCase cases[] = {
        {"a server without the handler view",
         "DROP VIEW vw_Handler",
         nullptr,
         {"(error) in CheckForDependencies_Handlers in modHotMode:",
          "HotMode: No dependency information found for selected object with alias=chosen"},
         true,
         {},
         0},
        {"no call handler with an owner",
         "UPDATE vw_CallHandler SET AdministratorObjectIDType=0",
         nullptr,
         {"(error) no primary call handlers found in the local Olvane database - invalid configuration - existing "
          "CheckForDependencies_Handlers"},
         true,
         {},
         0},
        {"a backup without the table",
         nullptr,
         "DROP TABLE ObjectsToBackup",
         {"(error) in GatherDependencyInformation on modHotMode:",
          "No objects found in the ObjectsToBackup table so there is no dependency information to be gathered..."},
         false,
         {},
         0},
        {"a table that refuses one dependency",
         nullptr,
         "CREATE TRIGGER refuse BEFORE INSERT ON ObjectsToBackup WHEN NEW.ObjectID='{CH-OPERATOR1}' BEGIN "
         "SELECT RAISE(ABORT, 'database or disk is full'); END",
         {"(error) in AddReferencedObjectToDatabase on modHotMode:database or disk is full"},
         true,
         {{kBobHandler, kBob, 1, false}, {kInterview, "<null>", 5, false}, {kLookup, "<null>", 6, false}},
         1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the set-up the test framework has just done. Each later one rebuilds
        // server and backup, because the case before it dropped a view, changed the owner types or
        // dropped the table.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        list({"<null>", "<null>", 3, true}); // no id: skipped, the walk goes on
        list({kAnnHandler, kAnn, 1, true});
        // Both statements run after the rows are listed, since the one that drops the table would
        // leave nowhere to put them.
        if (c.onServer)
            runOnServerDatabase(c.onServer);
        if (c.onBackup)
            dbBackup->Execute(c.onBackup);
        GatherDependencyInformation();
        const std::string log = logText();
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        if (c.annsRowsKept) {
            std::vector<ListedRow> expected{{"<null>", "<null>", 3, true}, {kAnnHandler, kAnn, 1, true}};
            expected.insert(expected.end(), c.annsDependencies.begin(), c.annsDependencies.end());
            const std::vector<ListedRow> rows = listed();
            EXPECT_EQ(std::set<ListedRow>(rows.begin(), rows.end()),
                      std::set<ListedRow>(expected.begin(), expected.end()));
            // The set comparison would hide a row stored twice; the count does not.
            EXPECT_EQ(rows.size(), expected.size());
        }
        EXPECT_EQ(lObjectsLeftOutCount, c.leftOut);
    }
}

// Nothing is logged while the count is zero. A count of 2 gives one line that names the number,
// and adds 2 to the objects left out.
TEST_F(modHotModeTest, SubscribersTheChooserCouldNotListAreReportedOnceTheLogIsOpen)
{
    ReportChosenSubscribersNotListed();
    EXPECT_TRUE(errorLines().empty());
    lChosenSubscribersNotListed = 2;
    ReportChosenSubscribersNotListed();
    // The count is global, so it is put back before the ASSERT, which leaves the test at once when
    // it fails.
    lChosenSubscribersNotListed = 0;
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_NE(errorLines()[0].find("(error) 2 of the subscribers chosen for this backup could not be written to "
                                   "ObjectsToBackup and are not in it"),
              std::string::npos);
    EXPECT_EQ(lObjectsLeftOutCount, 2);
}

TEST_F(modHotModeTest, CountsShowTheListedObjectsByTypeBesideTheServersListCount)
{
    frmMain& w = forms::frmMain();
    // Plays the part of the list count from start-up. With an empty table the total is 0 + 4.
    w.lblDLCount->setText("4");
    UpdateCountsonForm();
    EXPECT_EQ(w.lblMailUsersCount->text(), "0");
    EXPECT_EQ(w.lblTotalCount->text(), "4");

    list({kAnnHandler, kAnn, 1, true});
    list({kBobHandler, kBob, 1, false});
    list({kOperator, "<null>", 3, false});
    list({kInterview, "<null>", 5, true});
    list({kLookup, "<null>", 6, true});
    // The unselected bob and operator count as well: 2 subscribers, 1 call handler, 1 interview
    // handler and 4 lists make 8. Counting the lookup would give 9.
    UpdateCountsonForm();
    EXPECT_EQ(w.lblMailUsersCount->text(), "2");
    EXPECT_EQ(w.lblCallHandlerCount->text(), "1");
    EXPECT_EQ(w.lblInterviewHandlerCount->text(), "1");
    EXPECT_EQ(w.lblDLCount->text(), "4");
    EXPECT_EQ(w.lblTotalCount->text(), "8") << "name lookup handlers are not counted";
    EXPECT_TRUE(w.lblRule->isHidden());
    EXPECT_TRUE(w.lblRuleCount->isHidden());
    EXPECT_TRUE(prompt::shown().empty());
    saveScreenshot(w, "frmMain-limited-backup-counts");
    w.hide();

    // With the table gone the counts of types 1, 3 and 5 each fail and show a message of their
    // own. The total is still written, from the list count alone: 4.
    dbBackup->Execute("DROP TABLE ObjectsToBackup");
    UpdateCountsonForm();
    ASSERT_EQ(prompt::shown().size(), 3u);
    EXPECT_EQ(prompt::shown()[0].text.rfind("Error in UpdateCountsonForm on modHotMode:", 0), 0u);
    EXPECT_EQ(w.lblTotalCount->text(), "4");
    // Other tests can reach the same window through forms::frmMain(), so the labels that
    // UpdateCountsonForm hid are shown again.
    w.lblRule->setVisible(true);
    w.lblRuleCount->setVisible(true);
}

} // namespace
