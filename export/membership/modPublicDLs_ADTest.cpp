// Step 21 from Active Directory against a slapd of the test's own: the flattened
// membership with its duplicate, nesting and cycle lines, the failures that must be
// logged without stopping the step, the list filter file, and the check before the run.

#include "export/membership/modPublicDLs_AD.h"

#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/MembershipTestFixture.h"
#include "platform/db/Dao.h"
#include "platform/eventlog/EventLog.h"

#include <QCheckBox>
#include <QRadioButton>

#include <algorithm>
#include <fstream>

namespace {

// A 32-digit directory id: a kind digit and a number.
std::string guid(char kind, int n)
{
    // 'a' with 2 gives "a", thirty zeros and "2". The kind must be one of a to f for the id to
    // read as hexadecimal, and a number under 31 digits leaves the kind untouched.
    std::string id = std::string(1, kind) + std::string(31, '0');
    const std::string number = std::to_string(n);
    // Overwriting the tail, rather than appending, keeps the length at 32 whatever the number of
    // digits.
    id.replace(id.size() - number.size(), number.size(), number);
    return id;
}

// Counts by position in the raw text, not by line, so a caller that wants whole lines puts the
// "\r\n" into the part. The search resumes one character after each hit, so overlapping hits count
// too.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const std::string kAll = guid('a', 1), kSales = guid('a', 2), kEast = guid('a', 3), kSupport = guid('a', 4),
                  kProject = guid('a', 5), kEmpty = guid('a', 6);

// The directory and the subscriber table are filled from the same ids, which is what lets a member
// found in the directory be matched to a subscriber. The lists to walk are added by each test
// itself.
class ExportDLMembershipTest : public MembershipTestFixture
{
protected:
    // Users 0-7 (0-5 subscribers), contacts 0-1 (0 a subscriber of another server), a
    // computer whose GUID is subscriber 7's; groups: All Staff (users 0, 1, Sales,
    // Support, both contacts, the computer, a member that names nothing), Sales (user 1,
    // user 2, East), East (user 3, Sales again, user 6), Support (itself, users 4 and 7),
    // Project (East, user 5), Empty.
    void makeDirectory()
    {
        // Holds the names under which the users were added, which the groups below use as their
        // member values.
        std::vector<std::string> users;
        for (int n = 0; n < 8; ++n)
            users.push_back(ldif.add("user", "User " + std::to_string(n), guid('b', n)));
        const std::string contact0 = ldif.add("contact", "Contact 0", guid('c', 0));
        const std::string contact1 = ldif.add("contact", "Contact 1", guid('c', 1));
        // This id is given to subscriber S7 as well, so the id alone would match; what must keep
        // the computer out of the rows is its kind of object.
        const std::string computer = ldif.add("computer", "PC 1", guid('d', 7));
        // Sales and East contain each other, so one of them has to be named before it is added.
        // Support, which contains itself, is named the same way.
        const std::string east = ldif.dnOf("East");
        const std::string sales = ldif.add("group", "Sales", kSales, {users[1], users[2], east});
        ldif.add("group", "East", kEast, {users[3], sales, users[6]});
        const std::string support = ldif.add("group", "Support", kSupport, {ldif.dnOf("Support"), users[4], users[7]});
        // User 1 is put here directly and also sits in Sales, which gives the walk a second
        // arrival under the same top list.
        ldif.add("group", "All Staff", kAll,
                 {users[0], users[1], sales, support, contact0, contact1, computer, ldif.dnOf("Nobody")});
        ldif.add("group", "Project", kProject, {east, users[5]});
        ldif.add("group", "Empty", kEmpty);
        startDirectory(ldif);

        // Users 6 and 7 get no subscriber, so the walk meets them in East and Support without a
        // row to write. The slash in the aliases is there for the check of how aliases are stored.
        for (int n = 0; n < 6; ++n)
            addSubscriber("S" + std::to_string(n), "user/" + std::to_string(n), guid('b', n));
        addSubscriber("S6", "remote/contact", guid('c', 0));
        addSubscriber("S7", "printer", guid('d', 7));
    }

    // The rows the directory should give, from the LDIF alone: (list, subscriber) pairs.
    std::vector<std::string> expectedPairs(const std::vector<std::pair<std::string, std::string>>& lists) const
    {
        // The expectation is worked out from the LDIF text and not from anything the step wrote,
        // so an error in the walk cannot hide in both sides of the comparison.
        const auto flat = demo::flattenedMembership(ldif.text());
        std::map<std::string, std::string> subscriberOf;
        for (int n = 0; n < 6; ++n)
            subscriberOf[guid('b', n)] = "S" + std::to_string(n);
        subscriberOf[guid('c', 0)] = "S6";
        // S7 is mapped like the others, so it is missing from the expected pairs because the
        // flattening leaves the computer out, not because this map does.
        subscriberOf[guid('d', 7)] = "S7";
        std::vector<std::string> pairs;
        for (const auto& [listId, groupGuid] : lists)
            for (const std::string& member : flat.at(groupGuid))
                if (subscriberOf.count(member))
                    pairs.push_back(listId + "|" + subscriberOf[member]);
        // Both sides are sorted, as the order in which the walk reaches the members is not part of
        // what is compared.
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    // Cuts each row at its last bar, so "L-ALL|S6|remote_contact" becomes "L-ALL|S6". Repeated
    // rows are kept, so a subscriber stored twice for a list makes the comparison fail.
    std::vector<std::string> actualPairs() const
    {
        std::vector<std::string> pairs;
        for (const std::string& row : memberRows())
            pairs.push_back(row.substr(0, row.rfind('|')));
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    demo::DirectoryLdif ldif{"DC=velkar,DC=test"};
};

// Worked out by hand, All Staff gives S0, S1, S2, S3, S4 and S6; Project gives S1, S2, S3 and S5;
// Support gives S4; Empty gives nothing. That is 11 rows. S1 to S4 each appear under two lists, so
// the duplicate check has to go by list and subscriber together.
TEST_F(ExportDLMembershipTest, RowsAreTheFlattenedMembershipOfEachTopList)
{
    makeDirectory();
    addBackupList("L-ALL", db::Value(kAll), db::Value("All Staff"));
    // A list without a display name must still be walked; its log line then ends right after the
    // colon and space, which is checked below.
    addBackupList("L-PROJ", db::Value(kProject), db::Value::null());
    addBackupList("L-EMPTY", db::Value(kEmpty), db::Value("Empty"));
    // The spaces round the id must not reach the LDAP path: the rows expected for this list are
    // those of the plain id.
    addBackupList("L-SUPPORT", db::Value("  " + kSupport + " "), db::Value("Support"));
    ProgressRecorder progress;

    modPublicDLs_AD::ExportDLMembership();

    const std::vector<std::string> pairs = actualPairs();
    EXPECT_EQ(pairs,
              expectedPairs({{"L-ALL", kAll}, {"L-PROJ", kProject}, {"L-EMPTY", kEmpty}, {"L-SUPPORT", kSupport}}));
    // Looking at neighbours is enough to find a repeat because the pairs are sorted.
    EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end()) << "a pair stored twice";
    // The contact that is a subscriber counts; the computer does not, though its GUID is
    // a subscriber's; aliases are stored with "_" for "/".
    const std::vector<std::string> rows = memberRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "L-ALL|S6|remote_contact"), rows.end());
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("|S7|") != r.npos; }),
              0);

    const std::string log = logText();
    EXPECT_NE(log.find("    Exporting public distribution list members from: All Staff"), std::string::npos);
    EXPECT_NE(log.find("    Exporting public distribution list members from: \r\n"), std::string::npos);
    EXPECT_NE(log.find("        Processing membership information for list:LDAP://" + directory->server() +
                       "/<GUID=" + kAll + ">"),
              std::string::npos);
    // Sales below All Staff, again below East there, and below East under Project.
    EXPECT_EQ(lines("        Sub List: CN=Sales").size(), 3u);
    // Under All Staff, User 1 is reached directly and through Sales, so one arrival is recorded
    // and the other logged. Under Project the one way to User 1 is East and then Sales, so no
    // second line comes from there.
    EXPECT_EQ(lines("        **Duplicate: CN=User 1").size(), 1u);
    // Support contains itself (below All Staff and as a top list); East and Sales contain
    // each other (below All Staff and below Project).
    EXPECT_EQ(lines("            List referenced earlier in processing").size(), 4u);
    // The member that names nothing is reported, and nothing else is an error.
    EXPECT_EQ(errorLines(), std::vector<std::string>{"(error) -2147016656 (There is no such object on the server.) "
                                                     "in procedure ExportPublicDLMembers of Module modPublicDLs_AD"});
    // The last progress text belongs to the last list in table order and has to reach 100 percent.
    EXPECT_EQ(progress.texts().back(), "[ 100% complete] - Support");
}

// Each bad id stands for a different way to fail: well formed but unknown, too short, 34
// characters, 3000 characters, empty, the id of a user instead of a group, and Null. The good list
// comes last, so it is reached only if none of the failures ends the step.
TEST_F(ExportDLMembershipTest, ListsThatCannotBeBoundAreLoggedAndTheStepGoesOn)
{
    makeDirectory();
    const struct
    {
        db::Value id;
        // Part of the expected log line: number and description, and for the Null id also the
        // procedure, since that failure comes from reading the row and not from the bind.
        std::string error;
    } cases[] = {
        {db::Value("ffffffffffffffffffffffffffffffff"), "-2147016656 (There is no such object on the server.)"},
        {db::Value("abc"), "-2147463168 (An invalid directory pathname was passed)"},
        {db::Value(kAll + "00"), "-2147463168 (An invalid directory pathname was passed)"},
        {db::Value(std::string(3000, 'a')), "-2147463168 (An invalid directory pathname was passed)"},
        {db::Value(std::string()), "-2147463168 (An invalid directory pathname was passed)"},
        {db::Value(guid('b', 0)), "-2147467262 (No such interface supported)"}, // a user
        {db::Value::null(), "94 (Invalid use of Null) in procedure ExportDLMembership"},
    };
    int n = 0;
    // The rows become L-BAD0 to L-BAD6 in the order of the cases, which the ordered search below
    // relies on.
    for (const auto& c : cases)
        addBackupList("L-BAD" + std::to_string(n++), c.id, db::Value("Bad"));
    addBackupList("L-PROJ", db::Value(kProject), db::Value("Project"));

    modPublicDLs_AD::ExportDLMembership();

    // One line per case, in order; the Null id's row also fails its bind with an empty id.
    std::string errors;
    // The lines are joined into one text so that a single position can move forward through them.
    for (const std::string& line : errorLines())
        errors += line + "\n";
    size_t at = 0;
    for (const auto& c : cases) {
        // Each search starts at the previous hit, so the errors have to stand in the order of the
        // cases. Neighbouring cases with the same text can match at the same place; the line count
        // below settles how many there are.
        at = errors.find(c.error, at);
        ASSERT_NE(at, std::string::npos) << c.error << "\n" << errors;
    }
    // Seven cases give eight lines, because the Null id logs error 94 and then a failed bind.
    EXPECT_EQ(errorLines().size(), std::size(cases) + 1) << errors;
    // Seven and not eight: the Null row reaches the bind once, like the others.
    EXPECT_EQ(lines("        Group could not be found bound to with that LDAP string").size(), std::size(cases));
    // The last list is walked all the same, and nothing of the earlier list is carried over.
    EXPECT_EQ(actualPairs(), expectedPairs({{"L-PROJ", kProject}}));
}

TEST_F(ExportDLMembershipTest, UnreachableOrRefusingDirectory)
{
    // Both kinds of failure must be logged per list and leave the table empty; they differ in the
    // error number, which tells a maintainer whether the server was missing or said no.
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "refusing" : "unreachable");
        if (refusing) {
            ldif.add("group", "All Staff", kAll);
            startDirectory(ldif, {.refuseAnonymous = true});
        } else {
            // A free port has no server behind it, so the connection itself fails.
            strManualDC = "127.0.0.1:" + std::to_string(demo::freeLoopbackPort());
        }
        addSubscriber("S0", "user0", guid('b', 0));
        addBackupList("L-ALL", db::Value(kAll), db::Value("All Staff"));
        addBackupList("L-PROJ", db::Value(kProject), db::Value("Project"));

        modPublicDLs_AD::ExportDLMembership();

        const std::string expected = refusing ? "(error) -2147024891 (General access denied error)"
                                              : "(error) -2147016646 (The server is not operational.)";
        // Two lists, two errors: the second list is tried although the first has already failed
        // for a reason that concerns the whole server.
        ASSERT_EQ(errorLines().size(), 2u);
        // A search that may start only at position 0 is a test for a prefix; the rest of the line
        // names the procedure.
        for (const std::string& line : errorLines())
            EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
        EXPECT_EQ(lines("        Group could not be found bound to with that LDAP string").size(), 2u);
        EXPECT_TRUE(memberRows().empty());
        if (refusing)
            break;
        // The second pass again expects exactly two error lines, so it has to start from a fresh
        // fixture. After that pass the loop breaks, and the test framework does the last
        // tear-down.
        TearDown();
        SetUp();
    }
}

TEST_F(ExportDLMembershipTest, NoListsOrNoSubscribersEndTheStepWithAMessage)
{
    makeDirectory();
    // Subscribers exist here but no list was added to the backup, so this run ends on the missing
    // lists.
    modPublicDLs_AD::ExportDLMembership();
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "No public distribution lists backed up, skipping membership extraction.");
    EXPECT_TRUE(lines("No public distribution lists").empty()) << "a message, not a log line";

    // Without this the message of the first run would still be counted, and the check for a single
    // message would fail.
    prompt::clearShown();
    // Now the reverse: a list is there, but the subscribers that makeDirectory added are gone.
    runOnServerDatabase("DELETE FROM vw_Subscriber_Global");
    addBackupList("L-ALL", db::Value(kAll), db::Value("All Staff"));
    modPublicDLs_AD::ExportDLMembership();
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text,
              "No subscribers found on the local installation.  Skipping Public DL membership export.");
    EXPECT_TRUE(memberRows().empty());
}

class FilterFileTest : public ExportDLMembershipTest
{
protected:
    void writeFilterFile(const std::string& content) const
    {
        // Binary mode writes the "\r\n" of the content unchanged on each platform, so the reader
        // meets the exact line ends the test spells out.
        std::ofstream(strDLFilterFile, std::ios::binary | std::ios::trunc) << content;
    }

    static std::vector<std::pair<DWORD, std::string>> events()
    {
        std::vector<std::pair<DWORD, std::string>> out;
        for (const auto& r : platform::readEventLog())
            out.emplace_back(r.eventId, r.text);
        return out;
    }
};

TEST_F(FilterFileTest, OnlyTheListsNamedAreWalkedAndBadLinesAreLogged)
{
    makeDirectory();
    strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
    // The lists go to the server's table and none to the backup's, so the filter file run must
    // look its ids up on the server.
    addServerList("L-ALL", "all", db::Value(kAll), "All Staff");
    addServerList("L-PROJ", "proj", db::Value(kProject), "Project");
    addServerList("L-NOID", "noid", db::Value::null(), "Not in the directory");
    // After the heading come six lines: a good one, one with a single field, an unknown list, an
    // empty line, a list without a directory id, and a good one with the id in lower case, extra
    // spaces and a third field.
    writeFilterFile("ALIAS, SYSTEMDLISTOBJECTID\r\nproj, L-PROJ\r\nshort\r\n, L-GONE\r\n\r\nnoid, L-NOID\r\n"
                    "all,  l-all , extra\r\n");
    bSilentMode = true;

    modPublicDLs_AD::ExportPublicDLMembership_AD_BasedOnFilterFile();

    // The rows carry the id as the server spells it, L-ALL, though the file says l-all.
    EXPECT_EQ(actualPairs(), expectedPairs({{"L-PROJ", kProject}, {"L-ALL", kAll}}));
    // Six lines are echoed, so the heading is not treated as an entry, while the empty line is.
    EXPECT_EQ(occurrences(logText(), "\r\n**memberfilterline="), 6u);
    EXPECT_EQ(occurrences(logText(), "\r\n**memberfilterline=short\r\n"), 1u);
    EXPECT_EQ(lines("(error) invalid line in message filter file=short").size(), 1u);
    EXPECT_EQ(lines("(error) invalid line in message filter file=").size(), 2u); // "short" and the empty line
    EXPECT_EQ(lines("(warning) distribution list found in filter file no longer found in Olvane directory.  "
                    "Line=, L-GONE")
                  .size(),
              1u);
    EXPECT_EQ(lines("Line=noid, L-NOID").size(), 1u) << "a list without a directory id is not on the server's list";
    EXPECT_EQ(lines("    Exporting public distribution list members from: Public DL: Project").size(), 1u);
    // Bad lines leave no event behind; the one event is that of the silent run reaching the end of
    // the file.
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, std::string>>{{5, ""}}));
}

TEST_F(FilterFileTest, AMissingOrEmptyFileWalksNothing)
{
    makeDirectory();
    // The path is set but nothing is written there yet, so the first run meets a missing file.
    strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
    addServerList("L-ALL", "all", db::Value(kAll), "All Staff");

    modPublicDLs_AD::ExportPublicDLMembership_AD_BasedOnFilterFile();
    EXPECT_EQ(errorLines(), std::vector<std::string>{"(error) option to restrict membership extraction based on "
                                                     "filter file set, but filter file is not found on the system."});
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, std::string>>{
                            {3, "Membership backup restricted to selected lists but filter file not found."}}));

    // An empty file and one with just the heading are both valid and name no lists: neither run
    // may log an error.
    for (const std::string content : {"", "ALIAS, SYSTEMDLISTOBJECTID\r\n"}) {
        writeFilterFile(content);
        modPublicDLs_AD::ExportPublicDLMembership_AD_BasedOnFilterFile();
        EXPECT_TRUE(memberRows().empty());
    }
    EXPECT_EQ(occurrences(logText(), "**memberfilterline="), 0u);
    // This is still the error of the first run; the two later runs have added none.
    EXPECT_EQ(errorLines().size(), 1u);
}

class CheckBeforeRunTest : public ExportDLMembershipTest
{
protected:
    void SetUp() override
    {
        ExportDLMembershipTest::SetUp();
        // The check looks for a first list only when membership is chosen, so without this box
        // each test below would get false for the wrong reason.
        optionControls().chkIncludeDLMembershipInfo->setChecked(true);
        optionControls().optIncludeMembershipForAllLists->setChecked(true);
        strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
    }
};

TEST_F(CheckBeforeRunTest, TrueWhenTheFirstListCanBeBound)
{
    makeDirectory();
    // The list is added on the server and not in the backup, because the check has to work before
    // a run has filled the backup's tables.
    addServerList("L-ALL", "all", db::Value(kAll), "All Staff");
    EXPECT_TRUE(modPublicDLs_AD::bCanConnectToADForDLMembershipWalk());
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(CheckBeforeRunTest, AFailedBindIsShownLoggedAndCopied)
{
    strManualDC = "127.0.0.1:" + std::to_string(demo::freeLoopbackPort());
    // The slash has to appear unchanged in the report, unlike in the stored rows, where it becomes
    // "_".
    addServerList("L-ALL", "all/staff", db::Value(kAll), "All Staff");

    EXPECT_FALSE(modPublicDLs_AD::bCanConnectToADForDLMembershipWalk());

    // The true cause first, then the usual explanation as it always read.
    const std::string report =
        "The directory server " + strManualDC +
        " could not be reached: it is not running or does not answer there. Start it (or choose the domain controller "
        "that holds the lists under Options, Manually Select a Domain Controller) and run the export again.\r\n"
        "(error) in bCanConnectToADForDLMembershipWalk:-2147016646, The server is not operational.\r\n"
        "Unable to bind to the AD object for the distribution list with alias=all/staff\r\n"
        "This usually means you are not logged into the local server with an account that has rights to bind to the "
        "directory.  You will not be able to export public distribution list membership data with this account.  "
        "Please run VELKAR with a different account or uncheck the option to export public distribution list "
        "membership data to proceed\r\nLDAP string used to try and connect=LDAP://" +
        strManualDC + "/<GUID=" + kAll + ">\r\n[this information has been copied to the clipboard as well]";
    // Stops the test here if the number differs, since the lines below index both entries. The
    // copy comes before the box, so the closing remark about the clipboard is already true when
    // the user reads it.
    ASSERT_EQ(prompt::shown().size(), 2u);
    EXPECT_EQ(prompt::shown()[0].kind, "Clipboard");
    EXPECT_EQ(prompt::shown()[0].text, report);
    // The box shows the text as the log line was written, with its time stamp.
    EXPECT_EQ(prompt::shown()[1].kind, "MsgBox");
    EXPECT_NE(prompt::shown()[1].text.find(report), std::string::npos);
    // Showing, copying and logging the report must still leave it in the log once.
    EXPECT_EQ(lines("Unable to bind to the AD object").size(), 1u);
}

TEST_F(CheckBeforeRunTest, WithoutAClipboardTheReportNeverSaysItWasCopied)
{
    strManualDC = "127.0.0.1:" + std::to_string(demo::freeLoopbackPort());
    addServerList("L-ALL", "all/staff", db::Value(kAll), "All Staff");
    // The real prompt service on the offscreen platform: no clipboard to copy to.
    prompt::setScripted(false);
    const bool bound = modPublicDLs_AD::bCanConnectToADForDLMembershipWalk();
    // Scripted prompts are switched back on before anything is checked, so the tests that follow
    // find them as they expect.
    prompt::setScripted(true);

    EXPECT_FALSE(bound);
    const std::string log = logText();
    EXPECT_NE(log.find("LDAP string used to try and connect=LDAP://" + strManualDC + "/<GUID=" + kAll + ">"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The directory server " + strManualDC + " could not be reached"), std::string::npos) << log;
    // Only the remark about the clipboard may be missing: the cause and the LDAP path checked
    // above are logged all the same.
    EXPECT_EQ(log.find("copied to the clipboard"), std::string::npos) << log;
}

TEST_F(CheckBeforeRunTest, NoListToBind)
{
    const struct
    {
        bool selected;
        std::string filter; // "-" for no file
        // The start of the expected message; empty means that nothing may be shown.
        std::string message;
    } cases[] = {
        {false, "-", "No public distribution lists found that have a non NULL DirectoryId value"},
        {true, "-", ""},
        {true, "ALIAS, SYSTEMDLISTOBJECTID\r\nx, L-GONE\r\nshort\r\n", "Non of the public distribution lists"},
    };
    // This list is present in all three cases and must be passed over each time, as it has no
    // directory id to bind with.
    addServerList("L-NOID", "noid", db::Value::null(), "No id");
    for (const auto& c : cases) {
        prompt::clearShown();
        // Both buttons are set for each case, so no choice is carried over from the case before.
        optionControls().optIncludeMembershipForSelectedLists->setChecked(c.selected);
        optionControls().optIncludeMembershipForAllLists->setChecked(!c.selected);
        // Clears away a file from an earlier case or run, so that "-" really means no file.
        std::remove(strDLFilterFile.c_str());
        if (c.filter != "-")
            std::ofstream(strDLFilterFile, std::ios::binary) << c.filter;
        // With a list that could be bound on the server, the third case can fail only because the
        // filter file does not name it.
        if (c.selected && c.filter != "-")
            addServerList("L-OTHER", "other", db::Value(kAll), "Other");
        EXPECT_FALSE(modPublicDLs_AD::bCanConnectToADForDLMembershipWalk());
        if (c.message.empty()) {
            EXPECT_TRUE(prompt::shown().empty());
        } else {
            ASSERT_EQ(prompt::shown().size(), 1u);
            EXPECT_EQ(prompt::shown()[0].text.rfind(c.message, 0), 0u) << prompt::shown()[0].text;
        }
    }
}

} // namespace
