/*
 * Runs ExportCallHandlers against a small server database built for each test and checks the
 * backup rows, log lines, progress label and message boxes it leaves. handler, primaryHandler and
 * standardRule return INSERT statements, which makeServer puts after the table definitions;
 * runStep then exports, and handlers, handlerIds or backupRows read the result. Hot mode, silent
 * mode and the voice name check box are global state, so a test sets them before runStep. Rows are
 * compared in order, so the order of the INSERT statements and of the listObject calls matters.
 */
#include "export/handlers/ExportCallHandlers.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/HandlerTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Overrides = std::vector<std::pair<std::string, std::string>>;

// Fixes the order of values in the rows that handlers() returns. A column added here needs a value
// at the same position in each expected row; SwitchID and VoiceName come last.
const std::vector<std::string> kColumns = {"PrePendDigits",
                                           "SendPrivateMsg",
                                           "AdministratorObjectID",
                                           "AdministratorObjectIDType",
                                           "AfterMessageAction",
                                           "AfterMessageConversation",
                                           "AfterMessageObjectID",
                                           "AfterMessageObjectIDType",
                                           "Alias",
                                           "DTMFAccessID",
                                           "EditMsg",
                                           "IsPrimary",
                                           "Language",
                                           "MaxMsgLen",
                                           "ObjectID",
                                           "OneKeyDelay",
                                           "RecipientObjectID",
                                           "RecipientObjectIDType",
                                           "ScheduleObjectName",
                                           "SendUrgentMsg",
                                           "TextName",
                                           "Undeletable",
                                           "SwitchID",
                                           "VoiceName"};

const char* const kEmptyMessage = "No call handlers returned from local Olvane database.  Exiting application.";
// Follows the path in the warning about a missing voice name. The test compares the complete line,
// so the full stop at the start and the single blanks between sentences count.
const char* const kNotFoundTail = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to "
                                  "exporting data with VELKAR, however this will not cause any problems with the "
                                  "backup.";

// The server's views as this step reads them, in the server's column order.
const char* const kServerTables =
    "CREATE TABLE vw_CallHandler (CallHandlerObjectID TEXT, Alias TEXT, TextName TEXT, DTMFAccessID TEXT, "
    "IsPrimary BIT, Language INTEGER, MaxMsgLen INTEGER, OneKeyDelay INTEGER, EditMsg BIT, SendUrgentMsg INTEGER, "
    "SendPrivateMsg INTEGER, PrePendDigits TEXT, AdministratorObjectID TEXT, AdministratorObjectIDType INTEGER, "
    "RecipientObjectID TEXT, RecipientObjectIDType INTEGER, AfterMessageAction INTEGER, AfterMessageConversation "
    "TEXT, AfterMessageObjectID TEXT, AfterMessageObjectIDType INTEGER, ScheduleObjectName TEXT, Undeletable BIT, "
    "StreamPath TEXT);"
    "CREATE TABLE vw_Subscriber (SubscriberObjectID TEXT, Alias TEXT, SubscriberType INTEGER, "
    "CallHandlerObjectID TEXT);"
    "CREATE TABLE ContactRule (ContactRuleObjectID TEXT, ParentObjectID TEXT, Alias TEXT, SwitchID INTEGER);";

// An INSERT of one handler: a complete system handler of the id, changed by the overrides
// (column, SQL literal).
std::string handler(const std::string& id, const Overrides& overrides = {})
{
    // The defaults describe a handler that step 10 exports: IsPrimary is 0 and a recipient is set.
    // Values are SQL literals, so text brings its own quotes and NULL has none. PrePendDigits is '
    // 9 ' with blanks, while the tests expect 9, so the export has to trim it.
    std::vector<std::pair<std::string, std::string>> values = {
        {"CallHandlerObjectID", sqlText(id)},
        {"Alias", sqlText("alias-" + id)},
        {"TextName", sqlText("Name " + id)},
        {"DTMFAccessID", "'7100'"},
        {"IsPrimary", "0"},
        {"Language", "1033"},
        {"MaxMsgLen", "300"},
        {"OneKeyDelay", "1500"},
        {"EditMsg", "1"},
        {"SendUrgentMsg", "0"},
        {"SendPrivateMsg", "2"},
        {"PrePendDigits", "' 9 '"},
        {"AdministratorObjectID", "'ADMIN'"},
        {"AdministratorObjectIDType", "1"},
        {"RecipientObjectID", "'ADMIN'"},
        {"RecipientObjectIDType", "1"},
        {"AfterMessageAction", "2"},
        {"AfterMessageConversation", "'PHGreeting'"},
        {"AfterMessageObjectID", "'GOODBYE'"},
        {"AfterMessageObjectIDType", "3"},
        {"ScheduleObjectName", "'Weekdays'"},
        {"Undeletable", "1"},
        {"StreamPath", "NULL"},
    };
    // When a column is named twice the later override wins, because each pass overwrites the
    // literal. A column that is not in the list above is ignored without a message, so a misspelt
    // name leaves the default in place.
    for (const auto& [column, literal] : overrides)
        for (auto& value : values)
            if (value.first == column)
                value.second = literal;
    // Both lists are built in the same pass, which keeps each literal at the position of its
    // column.
    std::string columns, literals;
    for (const auto& [column, literal] : values) {
        columns += (columns.empty() ? "" : ", ") + column;
        literals += (literals.empty() ? "" : ", ") + literal;
    }
    return "INSERT INTO vw_CallHandler (" + columns + ") VALUES (" + literals + ");";
}

// Returns two statements: the handler, and a subscriber that points to it. The full export of step
// 11 goes by the subscriber's type, while IsPrimary 1 keeps the handler out of step 10.
std::string primaryHandler(const std::string& id, int subscriberType, const Overrides& overrides = {})
{
    Overrides all = {{"IsPrimary", "1"}, {"Undeletable", "0"}};
    // The caller's overrides are appended after the two defaults, so they can still replace
    // IsPrimary or Undeletable.
    all.insert(all.end(), overrides.begin(), overrides.end());
    return handler(id, all) + "INSERT INTO vw_Subscriber VALUES (" + sqlText("SUB-" + id) + ", " +
           sqlText("sub-" + id) + ", " + std::to_string(subscriberType) + ", " + sqlText(id) + ");";
}

// Gives a handler the contact rule from which its SwitchID is taken. The rows share the id 'CR',
// which works because the table has no key; ParentObjectID is what ties a rule to its handler.
// Another alias makes a rule that must not be used for the switch.
std::string standardRule(const std::string& parent, int switchId, const std::string& alias = "Standard")
{
    return "INSERT INTO ContactRule VALUES ('CR', " + sqlText(parent) + ", " + sqlText(alias) + ", " +
           std::to_string(switchId) + ");";
}

// Adds the server tables of this step and short ways to run it and read its rows. Voice names are
// switched on for each test, so a test that wants them skipped has to call voiceNames(false)
// itself.
class ExportCallHandlersTest : public HandlerTestFixture
{
protected:
    void SetUp() override
    {
        HandlerTestFixture::SetUp();
        // Set after the base SetUp, so nothing done there can undo it.
        voiceNames(true);
    }

    static void voiceNames(bool included) { forms::frmMain().chkIncludeHandlerVoiceNames->setChecked(included); }

    void makeServer(const std::string& rows) { makeServerDatabase(std::string(kServerTables) + rows); }

    // ExportCallHandlers takes a bool by reference, to which a literal cannot bind; the parameter
    // here supplies a variable, so tests can write runStep(false).
    static void runStep(bool primary) { ExportCallHandlers(primary); }

    Rows handlers() const { return backupRows("CallHandlers", kColumns); }
    // Returns the ids in the order the backup table gives them, without sorting, so a test also
    // sees the order of export.
    std::vector<std::string> handlerIds() const
    {
        std::vector<std::string> ids;
        for (const auto& row : backupRows("CallHandlers", {"ObjectID"}))
            ids.push_back(row[0]);
        return ids;
    }

    // Writes the letters a to z over and over up to the size; byte 26 is 'a' again. The content is
    // no real recording, which is enough here because the tests look at path, length and an exact
    // copy. Missing parent folders are created first, since opening a file in an absent folder
    // would fail.
    void writeBytes(const std::string& path, size_t size) const
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>('a' + i % 26));
    }
};

// The server holds five system handlers and one primary handler. S2 has no recipient and P1
// belongs to step 11, so four rows are written: S1, S3, S4 and S5.
TEST_F(ExportCallHandlersTest, SystemHandlersAreCopiedFieldByFieldWithTheirSwitch)
{
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    // With the box cleared, each exported handler logs "Skipping voice name" and its VoiceName
    // stays Null.
    voiceNames(false);
    // The name of 5000 characters and the alias of 1004 must arrive in the backup and in the log
    // at full length.
    const std::string longName(5000, 'n');
    const std::string longAlias = "a/b/" + std::string(1000, 'c');
    // Doubled quotes are SQL escapes, so the stored alias is sales/main 'east'. The backup gets
    // sales_main 'east', with the slash replaced, while the log keeps the slash.
    makeServer(handler("S1", {{"Alias", "'sales/main ''east'''"}}) + standardRule("S1", 1) +
               standardRule("S1", 0, "Alternate") +
               // No recipient: passed over in a full export, but it keeps its number.
               handler("S2", {{"RecipientObjectID", "NULL"}}) + standardRule("S2", 0) +
               handler("S3", {{"Alias", "NULL"},
                              {"TextName", "NULL"},
                              {"DTMFAccessID", "NULL"},
                              {"PrePendDigits", "NULL"},
                              {"ScheduleObjectName", "NULL"},
                              {"AfterMessageObjectID", "NULL"}}) +
               standardRule("S3", 0) + standardRule("S3", 1) +
               handler("S4", {{"TextName", sqlText(longName)}, {"Alias", sqlText(longAlias)}}) + standardRule("S4", 0) +
               handler("S5") + primaryHandler("P1", 1));

    runStep(false);

    // Each row follows kColumns. S1 gets switch 1 from its Standard rule and not 0 from Alternate.
    // S3 has two standard rules and S5 none, so both keep a Null SwitchID. The Null PrePendDigits
    // of S3 becomes an empty text, while its Null DTMFAccessID stays Null.
    const Rows expected = {
        {"9",        "2",    "ADMIN",   "1",    "2",   "PHGreeting", "GOODBYE", "3",     "sales_main 'east'",
         "7100",     "True", "False",   "1033", "300", "S1",         "1500",    "ADMIN", "1",
         "Weekdays", "0",    "Name S1", "True", "1",   "<null>"},
        // A Null alias cannot be made text: the field stays unset, the rest of the row is stored.
        {"",     "2",   "ADMIN", "1",    "2",     "PHGreeting", "<null>", "3", "<null>", "<null>", "True",   "False",
         "1033", "300", "S3",    "1500", "ADMIN", "1",          "<null>", "0", "<null>", "True",   "<null>", "<null>"},
        {"9",        "2",    "ADMIN",  "1",    "2",   "PHGreeting", "GOODBYE", "3",     "a_b_" + std::string(1000, 'c'),
         "7100",     "True", "False",  "1033", "300", "S4",         "1500",    "ADMIN", "1",
         "Weekdays", "0",    longName, "True", "0",   "<null>"},
        {"9",        "2",    "ADMIN",    "1",     "2",       "PHGreeting", "GOODBYE", "3",
         "alias-S5", "7100", "True",     "False", "1033",    "300",        "S5",      "1500",
         "ADMIN",    "1",    "Weekdays", "0",     "Name S5", "True",       "<null>",  "<null>"},
    };
    EXPECT_EQ(handlers(), expected);

    // The numbers are positions in the query result, so they jump from 1 to 4. Number 2 is S2,
    // which was passed over, and number 3 is S3, whose Null alias made its line fail.
    EXPECT_EQ(logLinesWith("   ["), (std::vector<std::string>{"   [1 of 5] - Name S1, Alias=sales/main 'east'",
                                                              "   [4 of 5] - " + longName + ", Alias=" + longAlias,
                                                              "   [5 of 5] - Name S5, Alias=alias-S5"}));
    // Both lines come from the Null alias of S3: the first from building the progress line, the
    // second from filling the Alias field.
    EXPECT_EQ(
        logLinesWith("(error)"),
        (std::vector<std::string>{"(error)  94 (Invalid use of Null) in procedure ExportCallHandlers of Form frmMain",
                                  "(error) in AddHandlerDatatoMDBFile on frmMain:Invalid use of Null"}));
    EXPECT_EQ(logLinesWith("(warning)").size(), 2u) << "S3 has two standard contact rules, S5 none";
    EXPECT_EQ(logLinesWith("(warning) unable to pull standard contact rule for switch ID assignment in "
                           "AddHandlerDatatoMDBFile on frmMain.")
                  .size(),
              2u);
    EXPECT_EQ(logLinesWith("      Exporting Base Handler Data").size(), 4u);
    EXPECT_EQ(logLinesWith("     Starting top level items").size(), 4u);
    EXPECT_EQ(logLinesWith("      Skipping voice name").size(), 4u);
    EXPECT_NE(logText().find("     Record complete.\r\n\r\n"), std::string::npos) << "an empty line follows";
    EXPECT_EQ(logLinesWith("[debug] Call handler objectid=").front(), "[debug] Call handler objectid=S1");
    EXPECT_EQ(logLinesWith("[debug] fetching display name").size(), 4u);
    EXPECT_EQ(logLinesWith("[debug] strHoldString=").front(), "[debug] strHoldString=Name S1");
    // The label keeps the text of the last handler. It is set before the alias is added, so only
    // number and name appear.
    EXPECT_EQ(forms::frmMain().lblCurrentObject->text().toStdString(), "[5 of 5] - Name S5");
    EXPECT_TRUE(prompt::shown().empty());
}

// PrePendDigits and SendPrivateMsg are written only for servers from 5.0(0.1) on. The same server
// rows are exported under four version numbers, so a difference in the result can come only from
// the version.
TEST_F(ExportCallHandlersTest, VersionGatedFieldsAreWrittenFromFiveZeroZeroOneOn)
{
    struct GateCase
    {
        const char* name;
        int32_t versionNumber;
        int32_t buildNumber;
        std::vector<std::string> gated; // PrePendDigits, SendPrivateMsg
    };
    // Each number packs two parts of 16 bits: 0x00050064 is 5 and 100. The higher parts decide
    // first, so 5.1(0.0) passes although its build is 0, and 4.0(5.100) fails although its build
    // is greater than 0.1.
    const GateCase cases[] = {
        {"5.0(0.1)", 0x00050000, 0x00000001, {"9", "2"}},
        {"5.1(0.0)", 0x00050001, 0x00000000, {"9", "2"}},
        {"5.0(0.0)", 0x00050000, 0x00000000, {"<null>", "<null>"}},
        {"4.0(5.100)", 0x00040000, 0x00050064, {"<null>", "<null>"}},
    };
    makeServer(handler("S1") + standardRule("S1", 0));
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        setServerVersion(c.versionNumber, c.buildNumber);
        // Empties the table between the cases, as otherwise the second run would leave two rows
        // and the size check would fail.
        dbBackup->Execute("DELETE FROM CallHandlers");
        runStep(false);
        const Rows rows = backupRows("CallHandlers", {"PrePendDigits", "SendPrivateMsg", "ObjectID"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{c.gated[0], c.gated[1], "S1"}));
    }
    // A field held back by its version is skipped without being attempted, so it does not count as
    // an error.
    EXPECT_EQ(lErrorCount, 0);
}

// One export covers eight handlers that differ in StreamPath. A recording is packed when its path,
// joined to the stream-files folder or already absolute, lies inside that folder and the file has
// at least 100 bytes.
TEST_F(ExportCallHandlersTest, VoiceNamesArePackedOnlyFromInsideTheStreamFilesFolder)
{
    // The sizes differ, so the packed length tells which file was read; 99 bytes is the largest
    // size that is still refused.
    writeBytes(streamFiles + "VoiceNames/found.wav", 500);
    writeBytes(streamFiles + "VoiceNames/absolute.wav", 600);
    writeBytes(streamFiles + "VoiceNames/short.wav", 99);
    writeBytes(programFolder + "/outside.wav", 700);

    struct RecordingCase
    {
        const char* id;
        std::string streamPath; // SQL literal
        size_t packedBytes;     // 0: no voice name stored
        std::vector<std::string> lines;
    };
    const std::string notFound = "(warning) voice name for call handler not found at path=";
    const std::string storedAs = "(debug) StreamPath property in Olvane database=";
    const std::string outside =
        "(warning) recording lies outside the stream-files folder " + streamFiles + " and was not packed: path=";
    // The "escaping" path begins with the folder's own text once it has been joined, yet it is
    // refused, so comparing the start of the path would not be enough. The logged path still shows
    // the ".." parts, and the second line repeats the value as the server stores it.
    const RecordingCase cases[] = {
        {"relative",
         "'VoiceNames/found.wav'",
         500,
         {"     voice name exported to blob:" + streamFiles + "VoiceNames/found.wav"}},
        {"padded",
         "'  VoiceNames/found.wav  '",
         500,
         {"     voice name exported to blob:" + streamFiles + "VoiceNames/found.wav"}},
        {"stored absolute",
         sqlText(streamFiles + "VoiceNames/absolute.wav"),
         600,
         {"     voice name exported to blob:" + streamFiles + "VoiceNames/absolute.wav"}},
        {"missing",
         "'VoiceNames/gone.wav'",
         0,
         {notFound + streamFiles + "VoiceNames/gone.wav" + kNotFoundTail, storedAs + "VoiceNames/gone.wav"}},
        {"outside",
         sqlText(programFolder + "/outside.wav"),
         0,
         {outside + programFolder + "/outside.wav", storedAs + programFolder + "/outside.wav"}},
        {"escaping",
         "'../../../program/outside.wav'",
         0,
         {outside + streamFiles + "../../../program/outside.wav", storedAs + "../../../program/outside.wav"}},
        {"99 bytes",
         "'VoiceNames/short.wav'",
         0,
         {"(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid message.  "
          "Skipping pack."}},
        {"none", "NULL", 0, {"     No voice name recorded for this handler"}},
    };
    // The case name doubles as the handler's id, so "Name relative" in the log leads back to the
    // case "relative".
    std::string server;
    for (const RecordingCase& c : cases)
        server += handler(c.id, {{"StreamPath", c.streamPath}}) + standardRule(c.id, 0);
    makeServer(server);

    runStep(false);

    const Rows rows = backupRows("CallHandlers", {"ObjectID", "VoiceName"});
    // Stops the test when a row is missing, since the loop below uses the index of a case as the
    // index of its row.
    ASSERT_EQ(rows.size(), std::size(cases));
    const std::string log = logText();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RecordingCase& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(rows[i][0], c.id);
        EXPECT_EQ(backupBytes("CallHandlers", "VoiceName", static_cast<int>(i)).size(), c.packedBytes);
        // The handler's lines, between its "Starting" line and its "Record complete." line.
        const size_t from = log.find("Name " + std::string(c.id) + ",");
        // The comma picks the progress line, such as "[1 of 8] - Name relative,
        // Alias=alias-relative". Cutting out one handler's part of the log keeps a line of another
        // handler from satisfying the check.
        const std::string own = log.substr(from, log.find("Record complete.", from) - from);
        for (const std::string& line : c.lines)
            EXPECT_NE(own.find(line + "\r\n"), std::string::npos) << line << "\n in:\n" << own;
    }
    // The length alone would not show damaged content, so the first recording is compared byte for
    // byte.
    EXPECT_EQ(backupBytes("CallHandlers", "VoiceName", 0), readFile(streamFiles + "VoiceNames/found.wav"));
    EXPECT_TRUE(logLinesWith("exported to blob:" + streamFiles + "VoiceNames/short.wav").empty())
        << "a refused recording is not reported as exported";
    // Recordings that are missing, refused or too short give warnings, not errors. A Null
    // StreamPath gives neither, which leaves the four warnings counted below.
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lWarningCount, 4) << "three not found, one too short";
}

// Step 11 takes the handlers of subscriber types 1 and 3 out of the five types set up here, and
// leaves out S1, which has no subscriber.
TEST_F(ExportCallHandlersTest, PrimaryHandlersOfMailboxSubscribersAreExportedWithoutVoiceNames)
{
    // The recording exists and is long enough, and voice names are switched on. A Null VoiceName
    // therefore shows that primary handlers skip the packing, not that the file was lacking.
    writeBytes(streamFiles + "found.wav", 500);
    std::string server = handler("S1", {{"StreamPath", "'found.wav'"}}) + standardRule("S1", 0);
    for (const int type : {0, 1, 2, 3, 10})
        server += primaryHandler("P" + std::to_string(type), type, {{"StreamPath", "'found.wav'"}}) +
                  standardRule("P" + std::to_string(type), 1);
    makeServer(server);

    runStep(true);

    EXPECT_EQ(handlerIds(), (std::vector<std::string>{"P1", "P3"}));
    for (const auto& row : backupRows("CallHandlers", {"IsPrimary", "SwitchID", "VoiceName"}))
        EXPECT_EQ(row, (std::vector<std::string>{"True", "1", "<null>"}));
    EXPECT_EQ(logLinesWith("      Skipping voice name").size(), 2u);
    EXPECT_EQ(logLinesWith("   [").size(), 2u);
    // The unwanted types are removed by the query itself, so they take no numbers and P3 is 2 of
    // 2.
    EXPECT_EQ(logLinesWith("   [2 of 2] - Name P3, Alias=alias-P3").size(), 1u);
}

// The list mixes objects that are found, unknown, duplicated or of the wrong kind. Both steps run
// on the same list, and each must pick out its own.
TEST_F(ExportCallHandlersTest, HotModeExportsTheListedHandlersOnly)
{
    bHotMode = true;
    std::string server = handler("S1") + standardRule("S1", 0);
    // S2 has no recipient, which a full export would skip; being listed, it is exported here. Its
    // padded name shows that hot mode logs the text as stored.
    server += handler("S2", {{"RecipientObjectID", "NULL"}, {"TextName", "'  Padded Name  '"}}) + standardRule("S2", 0);
    // The table has no key, so the same id can be inserted twice to make the query return two
    // rows.
    server += handler("DUP") + handler("DUP");
    server += handler("Q'1") + standardRule("Q'1", 1);
    server += handler("S9") + standardRule("S9", 0); // not listed
    server += primaryHandler("P0", 0) + standardRule("P0", 0);
    server += primaryHandler("P1", 1) + standardRule("P1", 0);
    server += primaryHandler("P2", 2) + standardRule("P2", 0);
    makeServer(server);

    // Listed objects, whether chosen or added as dependencies.
    listObject("S1", 3, true);
    listObject("P0", 1, false);
    listObject("S2", 3, false);
    listObject("DUP", 3, true);
    listObject("NOPE", 3, true);
    // Pasted into the SQL text, this id would match every system handler. Passed as a parameter it
    // is just an unknown id, so it finds no handler and logs nothing, like NOPE.
    listObject("S1' OR '1'='1", 3, true);
    listObject("Q'1", 3, true);
    listObject("P1", 3, true); // a primary handler listed as a call handler
    listObject("P2", 1, true); // its subscriber has no mailbox type
    listObject("P1", 1, true);

    runStep(false);
    // The order is that of the list. Q'1 shows that a quote in an id does no harm, and P1, listed
    // here under type 3, is held back by its IsPrimary of 1.
    EXPECT_EQ(handlerIds(), (std::vector<std::string>{"S1", "S2", "Q'1"}));
    EXPECT_EQ(logLinesWith("(error)"),
              (std::vector<std::string>{
                  "(error) more than one call handler found for hot mode selected handler with ObjectId=DUP"}));
    EXPECT_EQ(logLinesWith("   Text Name=").size(), 3u);
    EXPECT_EQ(logLinesWith("   Text Name=  Padded Name  , Alias=alias-S2").size(), 1u) << "untrimmed";
    EXPECT_EQ(forms::frmMain().lblCurrentObject->text().toStdString(), "Name Q'1");

    // The rows of step 10 are removed, so the ids read next come from step 11 alone.
    dbBackup->Execute("DELETE FROM CallHandlers");
    runStep(true);
    // P0 has subscriber type 0, which hot mode takes and a full export does not. P2 has type 2,
    // which neither takes.
    EXPECT_EQ(handlerIds(), (std::vector<std::string>{"P0", "P1"}));
    // The log runs on from the first step, so the one error is still that of DUP and step 11 has
    // added none.
    EXPECT_EQ(logLinesWith("(error)").size(), 1u);
    EXPECT_EQ(logLinesWith("   [").size(), 0u) << "hot mode shows no position";
}

// S1 is listed under type 5, while the steps ask for 3 and 1. Both therefore find an empty
// selection, although neither the list nor the server is empty, and unlike a full export the
// program goes on.
TEST_F(ExportCallHandlersTest, EmptyHotModeSelectionOnlyEndsTheStep)
{
    bHotMode = true;
    makeServer(handler("S1") + primaryHandler("P1", 1));
    listObject("S1", 5, true);
    for (const bool primary : {false, true})
        runStep(primary);
    EXPECT_EQ(logLinesWith("    No handlers found in the hot mode dependency list.").size(), 2u);
    EXPECT_TRUE(handlerIds().empty());
    EXPECT_TRUE(prompt::shown().empty());
    EXPECT_EQ(lErrorCount, 0);
}

// Hot mode turns TextName straight into text, so a Null raises error 94. The name keeps its
// starting value {Empty}, the log line is still written with it, and the handler is exported.
TEST_F(ExportCallHandlersTest, NullTextNameInHotModeKeepsItsPlaceholder)
{
    bHotMode = true;
    makeServer(handler("S1", {{"TextName", "NULL"}}) + standardRule("S1", 0));
    listObject("S1", 3, true);
    runStep(false);
    EXPECT_EQ(handlerIds(), (std::vector<std::string>{"S1"}));
    EXPECT_EQ(logLinesWith("   Text Name={Empty}, Alias=alias-S1").size(), 1u);
    EXPECT_EQ(logLinesWith("(error)  94 (Invalid use of Null) in procedure ExportCallHandlers of Form frmMain").size(),
              1u);
}

// One way for a full export to find nothing. errorLines is 0 when the query runs but returns no
// rows, and 1 when the view is absent and the query itself fails.
struct EmptyCase
{
    const char* name;
    bool primary;
    std::string server;
    bool silent;
    size_t errorLines; // the query's own failure
};

// Under test the end of the program arrives as the exception ProcessExit, so several endings can
// be checked in one run.
TEST_F(ExportCallHandlersTest, FullExportWithoutHandlersEndsTheProgramAndLogsNoReason)
{
    // Types 0 and 10 would be taken in hot mode but not here, so a server with only such
    // subscribers counts as empty for step 11. In the same way, a primary handler does not count
    // for step 10.
    const EmptyCase cases[] = {
        {"step 10, primary handlers only", false, kServerTables + primaryHandler("P1", 1), false, 0},
        {"step 10, silent", false, kServerTables + primaryHandler("P1", 1), true, 0},
        {"step 11, no mailbox subscriber", true, kServerTables + primaryHandler("P0", 0) + handler("S1"), false, 0},
        {"step 11, silent", true, kServerTables + primaryHandler("P10", 10), true, 0},
        {"no view", false, "CREATE TABLE Other (A INTEGER);", false, 1},
        {"no view, step 11", true, "CREATE TABLE Other (A INTEGER);", true, 1},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        prompt::clearShown();
        bSilentMode = c.silent;
        // Each case ends with its log file closed, so the next one needs a new file; this also
        // keeps the counts of log lines apart.
        logPath = GenerateNewLogFileName();
        OpenLogFile(logPath);
        makeServerDatabase(c.server);

        EXPECT_THROW(runStep(c.primary), ProcessExit);

        if (c.silent) {
            EXPECT_TRUE(prompt::shown().empty());
        } else {
            ASSERT_EQ(prompt::shown().size(), 1u);
            EXPECT_EQ(prompt::shown()[0].text, kEmptyMessage);
        }
        EXPECT_FALSE(IsLogFileOpen()) << "the program ends";
        EXPECT_EQ(logText().find("No call handlers") != std::string::npos, c.silent)
            << "only a silent run, whose box nobody sees, logs the message";
        // Counts only lines that name the procedure, so the message about missing handlers in a
        // silent run is not taken for an error.
        EXPECT_EQ(logLinesWith("in procedure ExportCallHandlers of Form frmMain").size(), c.errorLines);
        EXPECT_TRUE(handlerIds().empty());
    }
}

// Both handlers must be stored although the recipient cannot be tested: a test that fails counts
// as passed. Only the fields whose columns are missing stay Null.
TEST_F(ExportCallHandlersTest, ServerMissingColumnsLosesThoseFieldsButNoHandler)
{
    // An older server: no RecipientObjectID, ScheduleObjectName or StreamPath column and no
    // ContactRule table.
    makeServerDatabase(
        "CREATE TABLE vw_CallHandler (CallHandlerObjectID TEXT, Alias TEXT, TextName TEXT, DTMFAccessID TEXT, "
        "IsPrimary BIT, Language INTEGER, MaxMsgLen INTEGER, OneKeyDelay INTEGER, EditMsg BIT, SendUrgentMsg "
        "INTEGER, SendPrivateMsg INTEGER, PrePendDigits TEXT, AdministratorObjectID TEXT, AdministratorObjectIDType "
        "INTEGER, RecipientObjectIDType INTEGER, AfterMessageAction INTEGER, AfterMessageConversation TEXT, "
        "AfterMessageObjectID TEXT, AfterMessageObjectIDType INTEGER, Undeletable BIT);"
        "INSERT INTO vw_CallHandler VALUES ('S1', 'one', 'Name S1', '7100', 0, 1033, 300, 1500, 1, 0, 2, '9', "
        "'ADMIN', 1, 1, 2, 'PHGreeting', 'GOODBYE', 3, 1);"
        "INSERT INTO vw_CallHandler VALUES ('S2', 'two', 'Name S2', NULL, 0, 1033, 300, 1500, 1, 0, 2, '9', "
        "'ADMIN', 1, 1, 2, 'PHGreeting', 'GOODBYE', 3, 1);");

    runStep(false);

    const Rows rows = backupRows("CallHandlers", {"ObjectID", "Alias", "DTMFAccessID", "RecipientObjectID",
                                                  "ScheduleObjectName", "TextName", "SwitchID", "VoiceName"});
    // The Null DTMFAccessID of S2 is a plain Null on the server, not a missing column, and it adds
    // no error line.
    EXPECT_EQ(rows, (Rows{{"S1", "one", "7100", "<null>", "<null>", "Name S1", "<null>", "<null>"},
                          {"S2", "two", "<null>", "<null>", "<null>", "Name S2", "<null>", "<null>"}}));
    const std::string missing = "Item cannot be found in the collection corresponding to the requested name or "
                                "ordinal.";
    EXPECT_EQ(logLinesWith("(error)  3265 (" + missing + ") in procedure ExportCallHandlers of Form frmMain").size(),
              2u)
        << "the test for a recipient, once per handler";
    EXPECT_EQ(logLinesWith("(error) in AddHandlerDatatoMDBFile on frmMain:" + missing).size(), 6u)
        << "RecipientObjectID, ScheduleObjectName and StreamPath of each handler";
    // This shorter text also matches the six lines counted above, so 8 means 6 for missing columns
    // and 2 for the absent ContactRule table.
    EXPECT_EQ(logLinesWith("(error) in AddHandlerDatatoMDBFile on frmMain:").size(), 8u)
        << "and the contact rule query of each handler";
    EXPECT_EQ(logLinesWith("(warning) unable to pull standard contact rule").size(), 2u);
}

// Without the target table nothing can be stored, so the failed opening must be the only error.
// Going on to the handlers would add more lines and raise the count above 1.
TEST_F(ExportCallHandlersTest, BackupWithoutTheTableEndsTheStepWithOneErrorLine)
{
    dbBackup->Execute("DROP TABLE CallHandlers");
    makeServer(handler("S1"));
    runStep(false);
    EXPECT_EQ(logLinesWith(") in procedure ExportCallHandlers of Form frmMain").size(), 1u);
    EXPECT_EQ(lRuntimeErrorCount, 1);
}

} // namespace
