// Step 20: the private lists with their recorded names and their members, in both
// modes, with their lines and endings.

#include "export/subscribers/ExportPrivateDLs.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/SubscriberTestFixture.h"
#include "platform/db/Dao.h"

#include <fstream>

namespace {

// Builds list and member rows for the server side and reads single columns back from the backup.
// An owner's type should make no difference to this step, and subscriber 2, of type 0, lets the
// tests show it.
class ExportPrivateDLsTest : public SubscriberTestFixture
{
protected:
    // Subscribers 0 to 3 of types 1, 3, 0 and 1.
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        const int types[] = {1, 3, 0, 1};
        for (int n = 0; n < 4; ++n)
            addServerRow("vw_Subscriber", subscriberRow(n, {{"SubscriberType", db::Value(int32_t{types[n]})}}));
    }

    // Both aliases contain a slash, which shows that a list's alias and its owner's alias pass
    // through unchanged, while a member's alias gets underscores.
    Row list(int owner, const std::string& id, const db::Value& displayName, const db::Value& streamPath) const
    {
        return {{"PersonalDListObjectID", db::Value(id)},
                {"ParentObjectID", db::Value(subscriberId(owner))},
                {"ParentAlias", db::Value("owner/" + std::to_string(owner))},
                {"Alias", db::Value("list/" + id)},
                {"DisplayName", displayName},
                {"DTMFAccessID", db::Value(std::string("1"))},
                {"StreamPath", streamPath}};
    }

    // The member number gives both the ObjectID and the display name, so member 3 is stored as
    // "Member 3". The alias stays free because its conversion, including that of Null, is what the
    // tests vary.
    void addMember(const std::string& listId, int member, const db::Value& alias) const
    {
        addServerRow("vw_PersonalDListMember", {{"ParentObjectID", db::Value(listId)},
                                                {"ObjectID", db::Value(subscriberId(member))},
                                                {"ObjectType", db::Value(int32_t{1})},
                                                {"Alias", alias},
                                                {"DisplayName", db::Value("Member " + std::to_string(member))}});
    }

    // Returns one text per row in the order of backupRows, so expectations check the row order
    // too. Null appears as "<null>" and a recording as its size, such as "<3000 bytes>".
    std::vector<std::string> column(const std::string& table, const std::string& name) const
    {
        std::vector<std::string> values;
        for (const Row& row : backupRows(table))
            values.push_back(shown(valueOf(row, name)));
        return values;
    }
};

// Covers a complete list, one with neither name, recording nor members, and one whose owner is not
// on the server.
TEST_F(ExportPrivateDLsTest, ListsWithTheirMembersFromEveryOwner)
{
    // Comparing vectors checks the order of the columns as well as their names, so a column added
    // or moved in the backup table fails here.
    const std::vector<std::string> listColumns = {"ParentObjectID", "Alias",    "DisplayName",
                                                  "DTMFAccessID",   "ObjectID", "VoiceName"};
    const std::vector<std::string> memberColumns = {"ParentObjectID", "Alias", "DisplayName", "ObjectID",
                                                    "ObjectIDType"};
    for (const auto& [table, wanted] :
         {std::pair{"PrivateLists", listColumns}, {"PrivateListMembers", memberColumns}}) {
        std::vector<std::string> names;
        for (const auto& [name, type] : backupColumns(table))
            names.push_back(name);
        EXPECT_EQ(names, wanted) << table;
    }

    writeStreamFile("VoiceName_03.wav", 3000);
    addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Team"), db::Value("VoiceName_03.wav")));
    addServerRow("vw_PersonalDList", list(2, "PL-2", db::Value::null(), db::Value::null())); // archived owner
    // Subscriber 9 was never added. The list is still exported, because a full run reads the list
    // view without looking up owners.
    addServerRow("vw_PersonalDList", list(9, "PL-3", db::Value("Orphan"), db::Value::null()));
    addMember("PL-1", 1, db::Value("sales/east/joe"));
    addMember("PL-1", 3, db::Value("plain"));
    addMember("PL-3", 0, db::Value("a/b"));
    // No list has the id PL-9. Members are read by the id of the list being written, so this row
    // must not reach the backup.
    addMember("PL-9", 0, db::Value("nowhere"));

    ProgressRecorder progress;
    ExportPrivateDLs();

    EXPECT_EQ(column("PrivateLists", "ObjectID"), (std::vector<std::string>{"PL-1", "PL-2", "PL-3"}));
    EXPECT_EQ(column("PrivateLists", "Alias"), (std::vector<std::string>{"list/PL-1", "list/PL-2", "list/PL-3"}));
    EXPECT_EQ(column("PrivateLists", "DisplayName"), (std::vector<std::string>{"Team", "<null>", "Orphan"}));
    EXPECT_EQ(column("PrivateLists", "ParentObjectID"),
              (std::vector<std::string>{subscriberId(0), subscriberId(2), subscriberId(9)}));
    EXPECT_EQ(column("PrivateLists", "DTMFAccessID"), (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(column("PrivateLists", "VoiceName"), (std::vector<std::string>{"<3000 bytes>", "<null>", "<null>"}));

    // Three of the four members added arrive, grouped by list because each list's members are
    // written before the next list is read.
    EXPECT_EQ(column("PrivateListMembers", "ParentObjectID"), (std::vector<std::string>{"PL-1", "PL-1", "PL-3"}));
    EXPECT_EQ(column("PrivateListMembers", "Alias"), (std::vector<std::string>{"sales_east_joe", "plain", "a_b"}));
    EXPECT_EQ(column("PrivateListMembers", "DisplayName"),
              (std::vector<std::string>{"Member 1", "Member 3", "Member 0"}));
    EXPECT_EQ(column("PrivateListMembers", "ObjectID"),
              (std::vector<std::string>{subscriberId(1), subscriberId(3), subscriberId(0)}));
    EXPECT_EQ(column("PrivateListMembers", "ObjectIDType"), (std::vector<std::string>{"1", "1", "1"}));

    const std::string log = logText();
    // Searched for as one block, so the order counts too: the total, then name, recording and
    // members of PL-1, then the same three steps for PL-2, which lacks all of them.
    const std::string firstList = "       3 private lists found in local database.  Exporting\r\n"
                                  "        Privatelist name=Team, owner alias=owner/0\r\n"
                                  "          voice name exported to blob:" +
                                  streamFiles +
                                  "VoiceName_03.wav\r\n"
                                  "          2 members found in this private list.  Exporting.\r\n"
                                  "(warning) private list has NULL display name\r\n"
                                  "          No voice name recorded for this private list\r\n"
                                  "          No members found in this private list\r\n";
    EXPECT_NE(log.find(firstList), std::string::npos) << log;
    std::vector<std::string> labels = progress.texts();
    // Labels without text are dropped, which leaves one percentage per list: 1 of 3 is 33, 2 of 3
    // is 66 and 3 of 3 is 100.
    std::erase(labels, "");
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 33% complete]", "[ 66% complete]", "[ 100% complete]"}));
    EXPECT_EQ(lRuntimeErrorCount, 0);
    // The one warning is the NULL display name of PL-2; a Null StreamPath and an empty member list
    // do not count as warnings.
    EXPECT_EQ(lWarningCount, 1);
}

// One StreamPath and its outcome. Zero packedBytes means that VoiceName must stay Null, and lines
// holds the log lines expected between the list's name line and its member line, without their
// line ends.
struct ListVoiceNameCase
{
    const char* label;
    std::string streamPath;
    size_t packedBytes;
    std::vector<std::string> lines;
};

TEST_F(ExportPrivateDLsTest, VoiceNamesComeOnlyFromInsideTheStreamFilesFolder)
{
    writeStreamFile("Lists/Name.wav", 5000);
    // The file really exists, so it can be refused only for where it lies. The stream is a
    // temporary and closes at the end of the statement, so the contents are on disk before the
    // export runs.
    std::ofstream(programFolder + "/outside.wav") << std::string(4000, 'x');
    const std::string tail = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to "
                             "exporting data with VELKAR, however this will not cause any problems with the backup.";
    const std::string notFound = "(warning) voice name for private list not found at path=";
    const std::string storedAs = "(debug) StreamPath property in Olvane database =";
    const std::string outside =
        "(warning) recording lies outside the stream-files folder " + streamFiles + " and was not packed: path=";
    const std::string exported = "          voice name exported to blob:";
    // A relative path is trimmed and placed behind the stream-files folder, while an empty one
    // resolves to the folder itself and counts as not found. The storedAs line repeats the stored
    // value, not the resolved path.
    const std::vector<ListVoiceNameCase> cases = {
        {"full path", streamFiles + "Lists/Name.wav", 5000, {exported + streamFiles + "Lists/Name.wav"}},
        {"relative, blanks around", " Lists/Name.wav  ", 5000, {exported + streamFiles + "Lists/Name.wav"}},
        {"empty", "", 0, {notFound + streamFiles + tail, storedAs}},
        {"missing",
         "Lists/Gone.wav",
         0,
         {notFound + streamFiles + "Lists/Gone.wav" + tail, storedAs + "Lists/Gone.wav"}},
        {"outside the folder",
         programFolder + "/outside.wav",
         0,
         {outside + programFolder + "/outside.wav", storedAs + programFolder + "/outside.wav"}},
    };
    for (const ListVoiceNameCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both sides are emptied so that each case sees exactly one list, whose id PL-1 is used
        // again every time.
        runOnServerDatabase("DELETE FROM vw_PersonalDList");
        dbBackup->Execute("DELETE FROM PrivateLists");
        addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Team"), db::Value(c.streamPath)));
        // The log keeps growing across the cases, so only the text after this offset belongs to
        // the current one.
        const size_t before = logText().size();

        ExportPrivateDLs();

        EXPECT_EQ(column("PrivateLists", "VoiceName"),
                  std::vector<std::string>{c.packedBytes ? "<" + std::to_string(c.packedBytes) + " bytes>" : "<null>"});
        // The expected lines are joined without gaps, so an unexpected line between the name line
        // and the member line fails the case.
        std::string expected = "        Privatelist name=Team, owner alias=owner/0\r\n";
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        expected += "          No members found in this private list\r\n";
        const std::string written = logText().substr(before);
        EXPECT_NE(written.find(expected), std::string::npos) << written;
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// Converting a Null alias fails, and only that column may suffer. Alias comes first in
// kMemberFields, so a filled ObjectID in the same row shows that the columns after a failed one
// are still written.
TEST_F(ExportPrivateDLsTest, AMemberWhoseAliasCannotBeConvertedIsStoredWithoutIt)
{
    addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Team"), db::Value::null()));
    addMember("PL-1", 1, db::Value::null());
    addMember("PL-1", 3, db::Value("x/y"));

    ExportPrivateDLs();

    EXPECT_EQ(column("PrivateListMembers", "Alias"), (std::vector<std::string>{"<null>", "x_y"}));
    EXPECT_EQ(column("PrivateListMembers", "ObjectID"), (std::vector<std::string>{subscriberId(1), subscriberId(3)}));
    EXPECT_EQ(errorLines(),
              std::vector<std::string>{"(error) in AddPrivateDLDataToMDBFile on frmMain:Invalid use of Null"});
}

// With the member view gone the query fails once for each list, after the list's own row has been
// stored.
TEST_F(ExportPrivateDLsTest, ServerWithoutMembersViewStoresTheListsAlone)
{
    runOnServerDatabase("DROP TABLE vw_PersonalDListMember");
    addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Team"), db::Value::null()));
    addServerRow("vw_PersonalDList", list(1, "PL-2", db::Value("Other"), db::Value::null()));

    ExportPrivateDLs();

    EXPECT_EQ(column("PrivateLists", "ObjectID"), (std::vector<std::string>{"PL-1", "PL-2"}));
    const std::vector<std::string> errors = logLinesWith("(error) in AddPrivateDLDataToMDBFile on frmMain:");
    // An assertion that stops the test, because the next line reads errors[0] and must not do so
    // on an empty vector.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("vw_PersonalDListMember"), std::string::npos) << errors[0];
    // The failed query is treated as one without rows, so both lists also get the line for no
    // members.
    EXPECT_EQ(logLinesWith("No members found in this private list").size(), 2u);
}

TEST_F(ExportPrivateDLsTest, NoListsEndTheStepWithItsLine)
{
    ExportPrivateDLs();
    // The searched text would match the line with the total too, so a single hit shows that the
    // step ended before counting.
    EXPECT_EQ(logLinesWith("private lists"),
              std::vector<std::string>{"      No private lists found in the local database"});

    // The second run meets a failing query instead of an empty result and must end the same way,
    // with an error line added.
    runOnServerDatabase("DROP TABLE vw_PersonalDList");
    ExportPrivateDLs();
    const std::vector<std::string> lines = logLinesWith("in procedure ExportPrivateDLs of Form frmMain");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error -2147467259 (", 0), 0u) << lines[0];
    // One line from each of the two runs, as the log is not cleared between them.
    EXPECT_EQ(logLinesWith("No private lists found").size(), 2u);
    // This step's plain error form raises only the runtime count, not the count of error lines.
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 1);
}

// Subscriber 2 has PL-3, subscriber 1 has PL-2 but is not selected, and subscriber 0 has PL-1 and
// PL-4.
TEST_F(ExportPrivateDLsTest, HotModeTakesTheListsOfChosenSubscribersOnly)
{
    bHotMode = true;
    addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Chosen"), db::Value::null()));
    addServerRow("vw_PersonalDList", list(1, "PL-2", db::Value("Dependency"), db::Value::null()));
    addServerRow("vw_PersonalDList", list(2, "PL-3", db::Value("Archived"), db::Value::null()));
    addServerRow("vw_PersonalDList", list(0, "PL-4", db::Value("Chosen too"), db::Value::null()));
    addMember("PL-4", 3, db::Value("m/4"));
    listSubscriber(db::Value(subscriberId(2)), true);
    listSubscriber(db::Value(subscriberId(1)), false);
    // An id with a quote at its end. Bound as a parameter it matches no list; pasted into the SQL
    // text it would break the statement and raise the error count checked at the end.
    listSubscriber(db::Value(subscriberId(0) + "'"), true);
    listSubscriber(db::Value(subscriberId(0)), true);

    ProgressRecorder progress;
    ExportPrivateDLs();

    // The order follows the chosen subscribers first and each one's lists second: PL-3 for
    // subscriber 2, then PL-1 and PL-4 for subscriber 0.
    EXPECT_EQ(column("PrivateLists", "ObjectID"), (std::vector<std::string>{"PL-3", "PL-1", "PL-4"}));
    EXPECT_EQ(column("PrivateListMembers", "Alias"), std::vector<std::string>{"m_4"});
    EXPECT_TRUE(logLinesWith("private lists found").empty());
    for (const std::string& label : progress.texts())
        EXPECT_EQ(label, "") << "no percentage in hot mode";
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// The only listed subscriber is not selected, so the query on ObjectsToBackup returns nothing and
// the step ends before it reads any list, although PL-1 has that subscriber as its owner.
TEST_F(ExportPrivateDLsTest, HotModeWithoutChosenSubscribersWritesNothing)
{
    bHotMode = true;
    addServerRow("vw_PersonalDList", list(0, "PL-1", db::Value("Chosen"), db::Value::null()));
    listSubscriber(db::Value(subscriberId(0)), false);

    ExportPrivateDLs();

    EXPECT_TRUE(backupRows("PrivateLists").empty());
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{
                  "    No subscribers found in the hot mode dependency list so no private list data to backup"});
}

} // namespace
