// Step 21 on a Domino back end, end to end: the real GroupDump, started from a program
// folder of the test's own, reads a Notes directory file of the test's own, and the
// rows of PublicDistributionListMembers are compared with the membership that the
// test works out from the same directory by itself. Then the inputs that go wrong.

#include "export/membership/PublicDLsDomino.h"

#include "demo/DemoServerFixture.h"
#include "demo/DemoServerSql.h"
#include "demo/NotesDirectoryBuilder.h"
#include "export/base/EventLogComponent.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/eventlog/EventLog.h"
#include "platform/fs/FaultEnv.h"
#include "platform/fs/PosixEnv.h"
#include "platform/testing/DbTestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// The same server and file name go into the server's DominoAddressBook row and into the directory
// file, so the export's lookup leads to the database the test has filled.
const char* const kServer = "CN=Mail01/O=Demo";
const char* const kAddressBook = "names.nsf";

// People and groups draw their ids from the same numbering, so a number must not be used for both
// a person and a group. The result is 34 characters long, "01" and a 32-digit UNID, and
// expectedMembership cuts list ids to that length.
std::string dirId(uint32_t n)
{
    return demo::dominoDirectoryId(demo::sequentialUnid(n));
}

// The number n ties the pieces together: it gives the directory id, the subscriber object id and
// the alias. The two flags are independent, which lets a person be in the directory and unknown to
// the server, or the reverse.
struct Person
{
    uint32_t n;
    // A group entry that equals one of these names, or the short name, refers to the person, so
    // one person can be listed under several spellings.
    std::vector<std::string> fullNames;
    std::string shortName;
    bool voiceMail; // the directory marks the person as a subscriber
    bool onServer;  // the server has a subscriber with the person's directory id
};

// Members are plain names, not ids. An entry may match a person's full or short name, another
// group's listName, or nothing at all, as "Ghost" does in the standard world.
struct Group
{
    uint32_t n;
    std::string listName;
    std::vector<std::string> members;
};

struct TopList
{
    // Stored as DLObjectID in the membership rows, whereas directoryId is what leads to the group
    // in the directory.
    std::string objectId;
    // Written to the databases exactly as given, so a test can pass blanks around the id or an id
    // that is no directory id.
    std::string directoryId;
    std::string displayName;
};

using Membership = std::multiset<std::pair<std::string, std::string>>; // list object id, subscriber object id

// Each test calls makeWorld, runs an export and compares storedMembership with expectedMembership.
// makeWorld feeds the directory file, the server database and the backup from the same three
// vectors and keeps copies, from which the expected rows are worked out without using the export's
// code.
class PublicDLsDominoTest : public CoreTestFixture
{
protected:
    // Also called directly, after TearDown, by the test that goes through several refusals, so it
    // has to build a complete fresh state each time.
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        makeServerDatabase(demo::demoServerSql());
        openBackupFromTemplate();
        fs::create_directories(programFolder + "/GroupDump");
        // A link rather than a copy: a test can delete or replace the program in its own folder
        // while the built GroupDump stays untouched. The folder has to exist before the link is
        // made.
        fs::create_symlink(GROUPDUMP_PROGRAM, programFolder + "/GroupDump/GroupDump");
        // Only the path is set here. No file is created, and the test of the missing filter file
        // depends on that.
        strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
        serverRow("INSERT INTO DominoAddressBook (server, AddressBook) VALUES (?, ?)", {kServer, kAddressBook});
        vb::setClockForTesting(localTime(2024, 3, 14, 13, 5, 9));
        OpenLogFile(GenerateNewLogFileName());
        // One minute instead of ten, so that a GroupDump that hangs fails the test soon, yet with
        // ample room for a normal run.
        modPublicDLs_Domino::setGroupDumpTimeLimitForTesting(60000);
    }

    void TearDown() override
    {
        // The limit belongs to the module, not to the fixture, and would carry over into later
        // tests in the same process. 10 * 60 * 1000 is 600000 ms, the ten minutes that apply
        // unless set.
        modPublicDLs_Domino::setGroupDumpTimeLimitForTesting(10 * 60 * 1000);
        CoreTestFixture::TearDown();
    }

    static std::string subscriberId(uint32_t n) { return "SUB-" + std::to_string(n); }
    // The slash is there on purpose: the stored alias is expected with an underscore ("user_1"),
    // while the duplicate lines in the log keep "user/1".
    static std::string aliasOf(uint32_t n) { return "user/" + std::to_string(n); }

    // Runs statements on the server database in one transaction, each with its values.
    void serverRows(const std::vector<std::pair<std::string, std::vector<std::string>>>& statements) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((machineFolder + "/OlvaneDb").c_str(), &db), SQLITE_OK);
        // One transaction spares SQLite a commit per row; the huge group alone brings 2000
        // subscriber rows, two for each of 1000 people.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [sql, values] : statements) {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            // SQLite numbers its parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take
            // its own copy of the text.
            for (size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
            // An EXPECT, not an ASSERT: after a failed row the statement is still finalized and
            // the remaining ones still run.
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            // Must come before sqlite3_close, which refuses to close a connection that still has
            // open statements.
            sqlite3_finalize(statement);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    void serverRow(const std::string& sql, const std::vector<std::string>& values) const
    {
        serverRows({{sql, values}});
    }

    // The directory file, the server's subscribers and lists, and the backup's lists.
    void makeWorld(const std::vector<Person>& people, const std::vector<Group>& groups,
                   const std::vector<TopList>& lists)
    {
        // Kept for expectedMembership, which must describe the same world that is written below.
        m_people = people;
        m_groups = groups;
        m_lists = lists;
        demo::NotesDirectoryBuilder builder(notes::directoryFilePath());
        builder.addDatabase(kServer, kAddressBook);
        std::vector<std::pair<std::string, std::vector<std::string>>> rows;
        // voiceMail goes into the directory file alone and onServer decides about the server rows
        // alone. A person therefore becomes a member only if both sides agree.
        for (const Person& p : people) {
            builder.addPerson(demo::sequentialUnid(p.n), p.fullNames, p.shortName, p.voiceMail);
            if (p.onServer) {
                // Both names get identical rows, so a lookup by directory id has the same answer
                // in either.
                for (const char* view : {"vw_Subscriber", "vw_Subscriber_Global"})
                    rows.push_back({std::string("INSERT INTO ") + view +
                                        " (SubscriberObjectID, Alias, DirectoryID) VALUES (?, ?, ?)",
                                    {subscriberId(p.n), aliasOf(p.n), dirId(p.n)}});
            }
        }
        for (const Group& g : groups)
            builder.addGroup(demo::sequentialUnid(g.n), g.listName, g.members);
        builder.finish();
        // Each list is entered twice: in the backup, from which ExportDLMembership takes its
        // lists, and in the server's vw_DistributionList, where the lists of a filter file are
        // looked up.
        for (const TopList& list : lists) {
            dbBackup->Execute(
                "INSERT INTO PublicDistributionLists (ObjectID, DirectoryID, DisplayName) VALUES (?, ?, ?)",
                {db::Value(list.objectId), db::Value(list.directoryId), db::Value(list.displayName)});
            rows.push_back({"INSERT INTO vw_DistributionList (SystemDListObjectID, Alias, DisplayName, DirectoryID) "
                            "VALUES (?, ?, ?, ?)",
                            {list.objectId, list.displayName, list.displayName, list.directoryId}});
        }
        // The server rows were only collected up to here, so that they all go in through one
        // connection and one transaction.
        serverRows(rows);
    }

    // The membership worked out from the directory alone: every subscriber that the
    // server knows, reached from the top list through any depth of groups, once.
    Membership expectedMembership() const
    {
        // A multiset on both sides of the comparison: a pair that the export stored twice would
        // make the two differ, where a set would hide it.
        Membership expected;
        for (const TopList& list : m_lists) {
            std::set<std::string> subscribers;
            std::set<uint32_t> seen;
            std::vector<uint32_t> pending;
            for (const Group& g : m_groups) {
                // Skips leading blanks and takes 34 characters, so "  01..." with a blank at the
                // end still finds its group. An id such as "01XYZ" matches no group and the list
                // adds nothing. The id must hold at least one non-blank character, or substr
                // throws.
                if (dirId(g.n) == list.directoryId.substr(list.directoryId.find_first_not_of(' '), 34))
                    pending.push_back(g.n);
            }
            while (!pending.empty()) {
                const uint32_t groupNumber = pending.back();
                pending.pop_back();
                // Ends the walk when groups contain each other. From All Staff (20) comes Sales
                // (21), which adds 21 and 22; Support (22) adds 21 again, and both leftover 21s
                // are dropped here.
                if (!seen.insert(groupNumber).second)
                    continue;
                // The search cannot come back empty, because pending only receives numbers taken
                // from m_groups.
                const Group& group =
                    *std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.n == groupNumber; });
                for (const std::string& entry : group.members) {
                    // No break after a match: an entry that fits several people, or a person and a
                    // group, counts for all of them.
                    for (const Person& p : m_people) {
                        const bool named =
                            p.shortName == entry || std::count(p.fullNames.begin(), p.fullNames.end(), entry) > 0;
                        // This is what keeps Nora Field (no subscriber on the server) and Otto
                        // Sand (not marked in the directory) out of the expected rows.
                        if (named && p.voiceMail && p.onServer)
                            subscribers.insert(subscriberId(p.n));
                    }
                    for (const Group& g : m_groups) {
                        if (g.listName == entry)
                            pending.push_back(g.n);
                    }
                }
            }
            for (const std::string& s : subscribers)
                expected.emplace(list.objectId, s);
        }
        return expected;
    }

    // Reads the table afresh from the backup. With a map passed in, it also fills the stored alias
    // by subscriber object id; a subscriber in several lists simply overwrites its entry.
    static Membership storedMembership(std::map<std::string, std::string>* aliases = nullptr)
    {
        Membership stored;
        db::ado::Recordset rs;
        rs.CursorLocation = db::ado::adUseClient;
        rs.Open("SELECT * FROM PublicDistributionListMembers", strBackupConnectString, db::ado::adOpenKeyset,
                db::ado::adLockReadOnly);
        for (; !rs.Eof(); rs.MoveNext()) {
            stored.emplace(rs.Fields("DLObjectID").Value().toText(), rs.Fields("SubscriberObjectID").Value().toText());
            if (aliases)
                (*aliases)[rs.Fields("SubscriberObjectID").Value().toText()] =
                    rs.Fields("SubscriberAlias").Value().toText();
        }
        return stored;
    }

    // The messages in the order they were shown, so a comparison with a one-element vector also
    // proves that no second message appeared.
    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& shown : prompt::shown())
            texts.push_back(shown.text);
        return texts;
    }

    static size_t countLines(const std::string& text) { return logLinesWith(text).size(); }

    std::vector<Person> m_people;
    std::vector<Group> m_groups;
    std::vector<TopList> m_lists;
};

// Person and group numbers of the standard world.
enum : uint32_t { kAnna = 1, kBoris, kCarla, kDan, kEve, kNoSub, kOutsider, kAllStaff = 20, kSales, kSupport, kEmpty };

// Anna is number 1 and Dan number 4, which is how "user/1" and "user/4" in the expected log lines
// are to be read.
std::vector<Person> standardPeople()
{
    return {
        {kAnna, {"CN=Anna Berg/O=Demo", "Anna Berg/Demo"}, "aberg", true, true},
        {kBoris, {"Kohl, Boris/Demo"}, "bkohl", true, true},         // a comma in the name
        {kCarla, {"Carla \"CJ\" Jones/Demo"}, "cjones", true, true}, // quotes in the name
        {kDan, {"Dan Roe/Demo"}, "droe", true, true},
        {kEve, {"Eve Stone/Demo"}, "estone", true, true},
        {kNoSub, {"Nora Field/Demo"}, "nfield", true, false},  // no subscriber on this server
        {kOutsider, {"Otto Sand/Demo"}, "osand", false, true}, // not a voice-mail user in the directory
    };
}

// Anna occurs twice in All Staff and once more in Sales under her short name; Dan is in Sales by
// full name and in Support as "droe". These repetitions produce the duplicate lines that the first
// test expects, and "Ghost" must pass without an error.
std::vector<Group> standardGroups()
{
    return {
        {kAllStaff,
         "All Staff",
         {"Anna Berg/Demo", "Sales", "Kohl, Boris/Demo", "Carla \"CJ\" Jones/Demo", "Ghost", "Nora Field/Demo",
          "Otto Sand/Demo", "Anna Berg/Demo"}},
        {kSales, "Sales", {"aberg", "Dan Roe/Demo", "Sales", "Support"}}, // contains itself
        {kSupport, "Support", {"Eve Stone/Demo", "Sales", "droe"}},       // and Sales contains Support
        {kEmpty, "Empty", {}},
    };
}

// The standard world gives 11 rows: Anna, Boris, Carla, Dan and Eve for All Staff, and Anna, Dan
// and Eve for both Sales and Support, since these two contain each other. The order of the
// duplicate lines, 1, 4, 1 under All Staff, shows that a nested group is followed where it is met,
// before the rest of the outer group.
TEST_F(PublicDLsDominoTest, FlatMembershipOfEveryListEndToEnd)
{
    makeWorld(standardPeople(), standardGroups(),
              {{"DL-ALL", dirId(kAllStaff), "All Staff"},
               {"DL-SALES", "  " + dirId(kSales) + " ", "Sales"}, // blanks around the id
               {"DL-SUPPORT", dirId(kSupport), "Support"},
               {"DL-EMPTY", dirId(kEmpty), "Empty"}});
    modPublicDLs_Domino::ExportDLMembership();

    std::map<std::string, std::string> aliases;
    EXPECT_EQ(storedMembership(&aliases), expectedMembership());
    EXPECT_EQ(storedMembership().count({"DL-ALL", subscriberId(kEve)}), 1u); // two levels down
    EXPECT_EQ(aliases[subscriberId(kAnna)], "user_1");
    EXPECT_EQ(storedMembership().count({"DL-EMPTY", subscriberId(kAnna)}), 0u);

    // Names with a comma or a quote are recorded, not lost as bad lines.
    EXPECT_EQ(storedMembership().count({"DL-ALL", subscriberId(kBoris)}), 1u);
    EXPECT_EQ(storedMembership().count({"DL-ALL", subscriberId(kCarla)}), 1u);
    EXPECT_EQ(countLines("bad line"), 0u);
    // Also covers the entries that lead to no member: the unknown "Ghost", Nora and Otto are no
    // errors.
    EXPECT_EQ(countLines("(error)"), 0u) << logText();

    // Under All Staff: Anna through Sales and again in the group itself, Dan through
    // Sales and again through Support; under Sales and Support, Dan once more each.
    EXPECT_EQ(logLinesWith("**Duplicate: "),
              (std::vector<std::string>{"            **Duplicate: user/1", "            **Duplicate: user/4",
                                        "            **Duplicate: user/1", "            **Duplicate: user/4",
                                        "            **Duplicate: user/4"}));
    // Nested groups are named; a group met again under the same top list is not run again.
    EXPECT_EQ(countLines("        Processing membership information for list:Sales DirectoryID=" + dirId(kSales)), 3u);
    // Sales in itself and in Support under each of the first two lists; under Support,
    // Sales in itself and Support in Sales.
    EXPECT_EQ(countLines("            List referenced earlier in processing:Sales"), 5u);
    // Only under DL-SUPPORT is Support met twice, first as the top group and then inside Sales.
    // Under the other two lists Sales is run once and names it once.
    EXPECT_EQ(countLines("            List referenced earlier in processing:Support"), 1u);
    // One line per top list, the empty one included.
    EXPECT_EQ(countLines("    Exporting public distribution list members from: "), 4u);
    // Every output file is gone; the work folder stays.
    EXPECT_TRUE(fs::is_directory(programFolder + "/GroupDump/TempFiles"));
    EXPECT_TRUE(fs::is_empty(programFolder + "/GroupDump/TempFiles"));
}

// The list is an empty group, so a single GroupDump run makes a single output file. The plan fails
// one removal only, so a later attempt in the same step can succeed.
TEST_F(PublicDLsDominoTest, AnOutputFileWhoseDeletionFailedIsGoneByTheEndOfTheStep)
{
    makeWorld(standardPeople(), standardGroups(), {{"DL-EMPTY", dirId(kEmpty), "Empty"}});
    // The step's first removal (the work folder is new) is that of the list's file.
    platform::fs::FaultPlan plan;
    ASSERT_TRUE(platform::fs::parseFaultPlan("op=remove|nth=1|errno=EIO", &plan));
    platform::fs::FaultInjectingEnv faults(platform::fs::posixEnv(), plan, "test");
    platform::fs::setEnv(&faults);
    modPublicDLs_Domino::ExportDLMembership();
    // The environment is a global pointer to a local object, so it is taken back before faults
    // goes out of scope, and before the checks.
    platform::fs::setEnv(nullptr);
    // Proves that the planned fault was really met; otherwise the checks below would pass without
    // testing anything.
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(countLines("(error) "), 1u) << logText();
    // No membership data of this run stays beside the program; the folder does.
    EXPECT_TRUE(fs::is_directory(programFolder + "/GroupDump/TempFiles"));
    EXPECT_TRUE(fs::is_empty(programFolder + "/GroupDump/TempFiles"));
}

TEST_F(PublicDLsDominoTest, SelectedListsFromTheFilterFile)
{
    makeWorld(standardPeople(), standardGroups(),
              {{"DL-ALL", dirId(kAllStaff), "All Staff"},
               {"DL-SALES", dirId(kSales), "Sales"},
               {"DL-SUPPORT", dirId(kSupport), "Support"}});
    // One usable row after the heading, one row without a second field and one list the server
    // does not have. Binary mode keeps the line ends as written, and the log lines expected below
    // show the rows without them.
    std::ofstream(strDLFilterFile, std::ios::binary) << "ALIAS, SYSTEMDLISTOBJECTID\r\n"
                                                        "Support, DL-SUPPORT\r\n"
                                                        "single field\r\n"
                                                        "gone, DL-GONE\r\n";
    bSilentMode = true;
    modPublicDLs_Domino::ExportPublicDLMembership_Domino_BasedOnFilterFile();
    // A global switch, reset at once so that it does not leak into whatever runs next.
    bSilentMode = false;

    Membership expected;
    // All three lists are in the backup, so rows for DL-ALL or DL-SALES would show that the filter
    // was ignored.
    for (const auto& row : expectedMembership()) {
        if (row.first == "DL-SUPPORT")
            expected.insert(row);
    }
    EXPECT_EQ(storedMembership(), expected);
    EXPECT_EQ(logLinesWith("invalid line"),
              std::vector<std::string>{"(error) invalid line in message filter file=single field"});
    EXPECT_EQ(logLinesWith("no longer found"),
              std::vector<std::string>{"(warning) distribution list found in filter file no longer found in Olvane "
                                       "directory.  Line=gone, DL-GONE"});
    EXPECT_EQ(countLines("    Exporting public distribution list members from: Public DL: Support"), 1u);
}

TEST_F(PublicDLsDominoTest, AMissingFilterFileIsLoggedWithItsEvent)
{
    makeWorld(standardPeople(), standardGroups(), {{"DL-ALL", dirId(kAllStaff), "All Staff"}});
    modPublicDLs_Domino::ExportPublicDLMembership_Domino_BasedOnFilterFile();
    EXPECT_EQ(countLines("(error) option to restrict membership extraction based on filter file set, but filter file "
                         "is not found on the system."),
              1u);
    const auto events = platform::readEventLog();
    // An ASSERT, because the next lines index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, 3u);
    EXPECT_EQ(events[0].text, "Membership backup restricted to selected lists but filter file not found.");
    // A step's event never stands for the run's own end: that still writes its event 3.
    EXPECT_FALSE(objEventLog().reasonReported());
    EXPECT_TRUE(storedMembership().empty());
}

// Lists whose groups cannot be read: each gets its line, the others are exported.
TEST_F(PublicDLsDominoTest, ListsWhoseGroupsCannotBeRead)
{
    // 302 characters, more than the 255 bytes that common file systems allow for one file name, so
    // the output file named after the id cannot be created.
    const std::string longId = "01" + std::string(300, 'A');
    makeWorld(standardPeople(), standardGroups(),
              {{"DL-NOTHING", dirId(99), "Points Nowhere"},
               {"DL-MALFORMED", "01XYZ", "Malformed"},
               {"DL-LONG", longId, "Too Long"},
               {"DL-PATH", "../../escape", "Path"},
               {"DL-SALES", dirId(kSales), "Sales"}});
    modPublicDLs_Domino::ExportDLMembership();

    // An id that is well formed but belongs to no document ends with the same exit code as the
    // malformed one below.
    EXPECT_EQ(countLines("(error) GroupDump could not read every member of list Points Nowhere (exit code 3)"), 1u);
    EXPECT_EQ(countLines("(error) GroupDump could not read every member of list Malformed (exit code 3)"), 1u);
    EXPECT_EQ(countLines("(error) no output file generated for Domino public distribution list membership extraction "
                         "for DirectoryID=" +
                         longId),
              1u);
    EXPECT_EQ(countLines("(error) DirectoryID cannot name a GroupDump output file, list skipped: "
                         "DirectoryID=../../escape"),
              1u);
    // Seen from GroupDump/TempFiles, "../../escape" is a file directly in the program folder. Its
    // absence shows that the id was turned down before it was used as a path.
    EXPECT_FALSE(fs::exists(programFolder + "/escape"));
    Membership expected;
    for (const auto& row : expectedMembership()) {
        if (row.first == "DL-SALES")
            expected.insert(row);
    }
    // Without this, an empty expectation would match an export that stored nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(storedMembership(), expected);
}

TEST_F(PublicDLsDominoTest, DirectoryFileMissingOrDamaged)
{
    makeWorld(standardPeople(), standardGroups(), {{"DL-SALES", dirId(kSales), "Sales"}});
    // The first pass runs without a directory file, the second with 4096 bytes that are no
    // directory. Both must end in the same error line, hence the count of 2 after the loop.
    for (const bool damaged : {false, true}) {
        fs::remove(notes::directoryFilePath());
        if (damaged)
            std::ofstream(notes::directoryFilePath()) << std::string(4096, 'x');
        modPublicDLs_Domino::ExportDLMembership();
    }
    EXPECT_EQ(countLines("(error) GroupDump could not read every member of list Sales (exit code 3)"), 2u);
    EXPECT_TRUE(storedMembership().empty());
}

TEST_F(PublicDLsDominoTest, AHugeGroupIsRecordedWhole)
{
    std::vector<Person> people;
    std::vector<std::string> members;
    // Numbers 100 to 1099, clear of the group's number 20. Odd ones are listed by full name and
    // even ones by short name: 101 as "Person 101/Demo", 100 as "p100".
    for (uint32_t n = 100; n < 1100; ++n) {
        people.push_back({n, {"Person " + std::to_string(n) + "/Demo"}, "p" + std::to_string(n), true, true});
        members.push_back(n % 2 ? "Person " + std::to_string(n) + "/Demo" : "p" + std::to_string(n));
    }
    makeWorld(people, {{kAllStaff, "Everyone", members}}, {{"DL-HUGE", dirId(kAllStaff), "Everyone"}});
    modPublicDLs_Domino::ExportDLMembership();
    // A fixed number beside the comparison, so that a mistake shared by both sides cannot pass
    // unnoticed.
    EXPECT_EQ(storedMembership().size(), 1000u);
    EXPECT_EQ(storedMembership(), expectedMembership());
    EXPECT_EQ(countLines("(error)"), 0u);
}

TEST_F(PublicDLsDominoTest, RefusalsBeforeAnyGroupIsRead)
{
    struct Case
    {
        const char* what;
        // Runs after makeWorld, so each case damages one thing in a world that is otherwise
        // complete.
        std::function<void()> change;
        bool filterFileMode;
        std::string message;
    };
    const std::string noFolder = "(error) GroupDump folder not found under VELKAR export install directory.  Try "
                                 "reinstalling VELKAR to repair.";
    const std::string noBook = "(error) Could not find DominoAddressBook details in the database - skipping export of "
                               "public distribution list members.";
    // A missing program is refused only in filter file mode; without a filter file the step starts
    // and fails list by list, as the next test shows. The address book cases cover zero rows and
    // two rows, because exactly one is required.
    const Case kCases[] = {
        {"no GroupDump folder", [this] { fs::remove_all(programFolder + "/GroupDump"); }, false, noFolder},
        {"no GroupDump folder, selected lists", [this] { fs::remove_all(programFolder + "/GroupDump"); }, true,
         noFolder},
        {"no GroupDump program, selected lists", [this] { fs::remove(programFolder + "/GroupDump/GroupDump"); }, true,
         "(error) GroupDump.exe not found under VELKAR export install directory in the \\GroupDump folder.  Try "
         "reinstalling VELKAR to repair."},
        {"no address book", [this] { serverRow("DELETE FROM DominoAddressBook", {}); }, false, noBook},
        {"two address books",
         [this] {
             serverRow("INSERT INTO DominoAddressBook (server, AddressBook) VALUES (?, ?)", {"CN=B/O=Demo", "b.nsf"});
         },
         false, noBook},
    };
    for (const Case& c : kCases) {
        // The framework's own SetUp serves the first case and its TearDown the last. In between
        // both are called by hand, so that messages, log and databases of one case do not count in
        // the next.
        if (&c != kCases) {
            TearDown();
            SetUp();
        }
        makeWorld(standardPeople(), standardGroups(), {{"DL-SALES", dirId(kSales), "Sales"}});
        // Written for every case, so that in filter file mode the refusal cannot come from a
        // missing filter file.
        std::ofstream(strDLFilterFile, std::ios::binary) << "ALIAS, SYSTEMDLISTOBJECTID\r\nSales, DL-SALES\r\n";
        c.change();
        if (c.filterFileMode)
            modPublicDLs_Domino::ExportPublicDLMembership_Domino_BasedOnFilterFile();
        else
            modPublicDLs_Domino::ExportDLMembership();
        EXPECT_EQ(shownTexts(), std::vector<std::string>{c.message}) << c.what;
        // Logged too: the backup lacks the membership, and the run's log says so.
        EXPECT_EQ(countLines(c.message), 1u) << c.what;
        EXPECT_TRUE(storedMembership().empty()) << c.what;
    }
}

TEST_F(PublicDLsDominoTest, AMissingProgramFailsEveryGroupAndTheRunGoesOn)
{
    makeWorld(standardPeople(), standardGroups(),
              {{"DL-SALES", dirId(kSales), "Sales"}, {"DL-EMPTY", dirId(kEmpty), "Empty"}});
    // Removes the link only. It comes after makeWorld, with the GroupDump folder still there, so
    // the step gets past its first check and fails at starting the program.
    fs::remove(programFolder + "/GroupDump/GroupDump");
    modPublicDLs_Domino::ExportDLMembership();
    // Two lines for two lists: without output from Sales its nested group Support is not heard of,
    // so nothing further is tried.
    EXPECT_EQ(logLinesWith("in procedure ProcessPublicDLMembers"),
              std::vector<std::string>(2, "(error)  53 (File not found) in procedure ProcessPublicDLMembers of Module "
                                          "modPublicDLs_Domino"));
    EXPECT_EQ(countLines("(warning) CLI call for Domino DL membership call did not complete without errors"), 2u);
    EXPECT_EQ(countLines("(error) no output file generated for Domino public distribution list membership extraction "
                         "for DirectoryID="),
              2u);
    EXPECT_TRUE(storedMembership().empty());
}

TEST_F(PublicDLsDominoTest, AGroupDumpThatDoesNotEndIsStopped)
{
    makeWorld(standardPeople(), standardGroups(),
              {{"DL-STUCK", dirId(kSales), "Stuck"}, {"DL-SUPPORT", dirId(kSupport), "Support"}});
    // A program that, on its first run, writes a row and then hangs; on later runs it is
    // GroupDump itself.
    const std::string program = programFolder + "/GroupDump/GroupDump";
    // Has to go first: the path is a link, and writing through it would overwrite the built
    // GroupDump itself.
    fs::remove(program);
    // Names Anna, a real subscriber, so if the half-written output were read, a row for DL-STUCK
    // would give it away.
    const std::string row = "\"MAILUSER\", \"x\", \"" + dirId(kAnna) + "\"";
    // The marker file makes only the first run hang. The fifth argument is the output file. "exec
    // sleep" replaces the shell, so the process that is stopped is the sleeping one and no child
    // is left behind; the last line hands the arguments on unchanged.
    std::ofstream(program) << "#!/bin/sh\n"
                           << "if [ ! -e \"$VELKAR_MACHINE/stuck-once\" ]; then\n"
                           << "  : > \"$VELKAR_MACHINE/stuck-once\"\n"
                           << "  printf '" << row << "\\r\\n' > \"$5\"\n"
                           << "  exec sleep 60\n"
                           << "fi\n"
                           << "exec " GROUPDUMP_PROGRAM " \"$@\"\n";
    // A new file is not executable. The stream above was a temporary and is closed by now, which
    // matters because a program still open for writing cannot be started.
    fs::permissions(program, fs::perms::owner_all);
    // Well below the script's 60 seconds of sleep, but long enough for the real run of the second
    // list. The expected message quotes it as 4 seconds.
    modPublicDLs_Domino::setGroupDumpTimeLimitForTesting(4000);
    modPublicDLs_Domino::ExportDLMembership();

    EXPECT_EQ(logLinesWith("did not finish"),
              std::vector<std::string>{"(error) GroupDump did not finish within 4 seconds and was stopped; the members "
                                       "of list Stuck are missing from the backup. DirectoryID=" +
                                       dirId(kSales)});
    // Nothing of the stopped run is recorded; the next list is exported in full.
    Membership expected;
    for (const auto& row : expectedMembership()) {
        if (row.first == "DL-SUPPORT")
            expected.insert(row);
    }
    EXPECT_EQ(storedMembership(), expected);
    EXPECT_TRUE(fs::is_empty(programFolder + "/GroupDump/TempFiles"));
}

std::string lowered(std::string text)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The demo machine's Domino setting, with step 6's table filled from the server's lists:
// the stored membership is the one read straight from the directory file's tables.
TEST_F(PublicDLsDominoTest, TheDemoDominoMachineEndToEnd)
{
    demo::buildServerFixture(machineFolder + "/OlvaneDb", machineFolder, demo::DemoServerSize{30, true});
    const std::string server = machineFolder + "/OlvaneDb";
    // Lists without a directory id are left out here and in the expectation below, as there is no
    // group to read for them.
    for (const auto& list : db::test::queryTexts(server, "SELECT SystemDListObjectID, DirectoryID, DisplayName FROM "
                                                         "vw_DistributionList WHERE DirectoryID IS NOT NULL"))
        dbBackup->Execute("INSERT INTO PublicDistributionLists (ObjectID, DirectoryID, DisplayName) VALUES (?, ?, ?)",
                          {db::Value(list[0]), db::Value(list[1]), db::Value(list[2])});
    modPublicDLs_Domino::ExportDLMembership();

    // The directory, read with SQL: each document's items (lower-case names) and values.
    const std::string directory = machineFolder + "/NotesDirectory.db";
    std::map<std::string, std::map<std::string, std::vector<std::string>>> items; // by directory id
    // Builds the key as the directory ids are formed, "01" and the UNID in capitals, so that it
    // can be compared directly with DirectoryID in the server's tables.
    for (const auto& row :
         db::test::queryTexts(directory, "SELECT '01' || upper(n.UNID), lower(v.Name), v.Value FROM Notes n "
                                         "JOIN ItemValues v ON v.NoteID = n.NoteID ORDER BY v.Position"))
        items[row[0]][row[1]].push_back(row[2]);
    std::map<std::string, std::string> subscriberOf; // directory id -> subscriber object id
    for (const auto& row : db::test::queryTexts(server, "SELECT DirectoryID, SubscriberObjectID FROM vw_Subscriber"))
        subscriberOf[row[0]] = row[1];
    // Ignores case, unlike the exact comparison in expectedMembership, and an item matches if one
    // of its values does.
    const auto has = [](const std::vector<std::string>& values, const std::string& wanted) {
        return std::any_of(values.begin(), values.end(),
                           [&](const std::string& v) { return lowered(v) == lowered(wanted); });
    };

    Membership expected;
    for (const auto& list :
         db::test::queryTexts(server, "SELECT SystemDListObjectID, DirectoryID FROM vw_DistributionList "
                                      "WHERE DirectoryID IS NOT NULL")) {
        std::set<std::string> members;
        std::set<std::string> seen;
        std::vector<std::string> pending = {list[1]};
        while (!pending.empty()) {
            const std::string group = pending.back();
            pending.pop_back();
            if (!seen.insert(group).second)
                continue;
            // The lookups with [] may add empty items to a document while this loop runs. That is
            // harmless: insertion into a std::map leaves references and iterators valid, and no
            // document is added to items inside the loops.
            for (const std::string& entry : items[group]["members"]) {
                for (auto& [id, doc] : items) {
                    const bool person = has(doc["type"], "Person") && !doc["kxp_object_type"].empty() &&
                                        has(doc["kxp_subscriber_type"], "3") &&
                                        (has(doc["fullname"], entry) || has(doc["shortname"], entry));
                    // The count check comes first because subscriberOf[id] would otherwise create
                    // an empty entry and report a member without an id.
                    if (person && subscriberOf.count(id))
                        members.insert(subscriberOf[id]);
                    if (has(doc["type"], "Group") && has(doc["listname"], entry))
                        pending.push_back(id);
                }
            }
        }
        for (const std::string& member : members)
            expected.emplace(list[0], member);
    }
    // Guards against a demo machine whose lists are nearly empty, for which the comparison would
    // prove little.
    EXPECT_GT(expected.size(), 30u);
    EXPECT_EQ(storedMembership(), expected);
    EXPECT_EQ(countLines("(error)"), 0u);
    // The demo data must really contain repeated members and groups met again, or the handling of
    // both would go untested here.
    EXPECT_GT(countLines("**Duplicate: "), 0u);
    EXPECT_GT(countLines("            List referenced earlier in processing:Sales Team"), 0u);
    EXPECT_GT(countLines("            List referenced earlier in processing:Escalations \"Urgent\""), 0u);
}

} // namespace
