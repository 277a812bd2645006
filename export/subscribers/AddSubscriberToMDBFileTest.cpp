// The Subscribers row of each subscriber: every column from its source by its rule, the
// version blocks on both sides of each gate, the clock pair and time zone, voice names,
// and failures that cost a column or a row but never the rest.

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/services/TimeZones.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/testing/SubscriberTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// The table's columns in fill order: "Column" copies the same-named source column,
// "Column=Source" another one; ":i" is iAvoidNull, ":t" strAvoidNull, ":a" the alias
// with "/" as "_", ":v" the voice name. The first 32 are the version blocks.
const std::vector<std::string> kSubscriberColumns = {
    "AllowedConversations:i", "AllowVUI", "CollectDigitsViaSpeech:i", "DCRReviewEnabled", "DCRReviewTimeout:i",
    "DCRSendEnabled", "DCRSendTimeout:i", "DirectoryHandlerObjectID:t", "EncryptMessages:i", "SkipAheadTime",
    "SkipBackTime", "SkipPasswordForKnownDevice=SkipPWForKnownDevice",
    // 4.2.0.1
    "CommandInterDigitDelay:i", "ContinuousAdd", "MsgConfBeforeDelete", "MsgStatusOnHangup", "NameConfWhenAddressing",
    "SendConv",
    // 4.1.0.1
    "JumptoMessagesOnLogin",
    // 4.0.5.0
    "MenuRetries", "RepeatMenu:i", "FirstDigitTimeout:i", "InterDigitDelay:i", "EnableMsgLocator", "PromptSpeed",
    "SendBroadcastMsg", "SendBroadcastMsgMultiSvr", "UpdateBroadcastMsg", "VoiceNameRequired",
    // 4.0.4.0
    "EnAltGreetDontRingPhone", "EnAltGreetPreventMsg", "EnAltGreetPreventSkip",
    // every server
    "AddressMode", "Alias:a", "AudioSpeed=Speed", "AudioVolume=Volume", "BillingID", "BusinessTelephoneNumber",
    "CallHandlerObjectID", "ClockMode", "IsClockMode24Hour=ClockMode", "ConversationName", "COSObjectID",
    "DisplayName:t", "DTMFAccessID", "ExitAction", "ExitConversation", "ExitObjectID", "ExitObjectIDType",
    "FaxSendNumber", "FirstName", "GreetByName", "HiddenInDirectory", "Language", "LastName", "ListInDirectory",
    "LocationObjectID", "ObjectID=SubscriberObjectID", "NewMailUser", "PrimaryFaxNumber", "PWCantChange",
    "PWDoesntExpire", "PWDTMF", "PWLocked", "PWMustChange", "ReferralExtension:t", "RemoteAddress",
    "SayAltGreetWarning", "SayANI", "SayCopiedNames", "SayDistributionList", "SayMsgNumber", "SaySender",
    "SaySenderExtension", "SayTimestampAfter", "SayTimeStampBefore", "SayTotalNew", "SayTotalNewEmail",
    "SayTotalNewFax", "SayTotalNewVoice", "SayTotalReceipts", "SayTotalSaved", "SMTPAddress:t", "Speed", "StackOrder",
    "SubscriberType", "SwitchID", "TimezoneID=TimeZoneID", "Undeletable", "UseBriefPrompts", "Volume", "VoiceName:v"};

// One parsed entry of kSubscriberColumns: the backup column to look at, the source column its
// value comes from, and the letter that picks the expectation.
struct ColumnRule
{
    std::string column;
    std::string source;
    // Stays 'c', a plain copy, for an entry without a ":" suffix.
    char kind = 'c';
};

// Splits an entry into its parts. "IsClockMode24Hour=ClockMode" gives column IsClockMode24Hour,
// source ClockMode, kind 'c'; "Alias:a" gives Alias for both names and kind 'a'.
ColumnRule ruleOf(const std::string& entry)
{
    ColumnRule rule;
    std::string text = entry;
    // The suffix has to be cut before "=" is looked for, or an entry with both marks would keep
    // ":t" at the end of its source name.
    if (const size_t colon = text.find(':'); colon != std::string::npos) {
        rule.kind = text[colon + 1];
        text.erase(colon);
    }
    const size_t equals = text.find('=');
    // Without a "=", equals is npos and substr takes the whole text, so this line serves both
    // forms of entry.
    rule.column = text.substr(0, equals);
    rule.source = equals == std::string::npos ? rule.column : text.substr(equals + 1);
    return rule;
}

// Strips spaces only, not tabs or line ends. "  Ab/0  " has its first other character at 2 and its
// last at 5, so four characters are kept.
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    // A text of blanks only must be answered before substr, which throws when it is given npos as
    // its start.
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class AddSubscriberToMDBFileTest : public SubscriberTestFixture
{
protected:
    // Adds the system-wide clock default "1" to the server. The Null test expects it in
    // IsClockMode24Hour, and the clock test overwrites it for each of its cases.
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        addServerRow("vw_OlvaneSetupParameters", {{"Name", db::Value("@Use24hourClock")}, {"Value", db::Value("1")}});
    }

    // Exports the server's subscribers and returns the backup rows.
    std::vector<Row> exportRows()
    {
        // Runs the whole export step rather than the row writer alone, so the log and the error
        // counters also hold what the step itself adds. The result is the full table, including
        // rows left by an earlier call in the same test.
        ExportSubscribers();
        return backupRows("Subscribers");
    }

    // Must run between the cases of a looping test: a leftover server row would be exported again
    // and a leftover backup row would break the check for exactly one row. Log and error counters
    // are not reset here.
    void clearSubscribers() const
    {
        runOnServerDatabase("DELETE FROM vw_Subscriber");
        dbBackup->Execute("DELETE FROM Subscribers");
    }
};

// Compares names and order at once. The order matters beyond this test, because the version tests
// address the gated columns by their index 0 to 31 in kSubscriberColumns.
TEST_F(AddSubscriberToMDBFileTest, TheTemplateHoldsEveryColumnInFillOrder)
{
    std::vector<std::string> wanted;
    for (const std::string& entry : kSubscriberColumns)
        wanted.push_back(ruleOf(entry).column);
    std::vector<std::string> names;
    for (const auto& [name, type] : backupColumns("Subscribers"))
        names.push_back(name);
    EXPECT_EQ(names, wanted);
    // 32 gated columns and 60 for every server. The fixed number catches a column dropped from
    // both the table and the list, which the comparison above would let through.
    EXPECT_EQ(wanted.size(), 92u);
}

TEST_F(AddSubscriberToMDBFileTest, EveryColumnComesFromItsSourceByItsRule)
{
    // Seven subscribers whose every source column holds a value of its own: numbers and
    // texts differ by column and row (texts with blanks around and a "/"), and each yes/no
    // column's values over the seven rows spell its own position in binary.
    const auto columns = serverColumns("vw_Subscriber");
    // Keeps what was put on the server, in insertion order; the checks below pair sources[k] with
    // rows[k] and so rely on the export keeping that order.
    std::vector<Row> sources;
    for (int k = 0; k < 7; ++k) {
        Row row;
        int i = 1;
        for (const auto& [name, type] : columns) {
            db::Value v;
            // Column 5 is binary 101, so its seven rows read 1, 0, 1, 0, 0, 0, 0. Two yes/no
            // columns mixed up therefore differ in at least one row, as long as the position stays
            // below 128.
            if (type == "BIT")
                v = db::Value(int32_t{(i >> k) & 1});
            else if (type == "INTEGER")
                v = db::Value(int32_t{100 * k + i});
            else
                v = db::Value("  " + name + "/" + std::to_string(k) + "  ");
            row.emplace_back(name, v);
            ++i;
        }
        row = subscriberRow(0, row);
        // Two columns cannot keep their generated values: the type alternates between 1 and 3, and
        // a Null StreamPath leaves no recording to pack, which the 'v' rule below counts on.
        for (auto& [name, value] : row) {
            if (name == "SubscriberType")
                value = db::Value(int32_t{k % 2 == 0 ? 1 : 3});
            if (name == "StreamPath")
                value = db::Value::null();
        }
        addServerRow("vw_Subscriber", row);
        sources.push_back(row);
    }

    const std::vector<Row> rows = exportRows();
    // An ASSERT, because the loop indexes rows up to 6 and must not start when fewer came back.
    ASSERT_EQ(rows.size(), 7u);
    for (int k = 0; k < 7; ++k) {
        for (const std::string& entry : kSubscriberColumns) {
            const ColumnRule rule = ruleOf(entry);
            SCOPED_TRACE(rule.column + " of subscriber " + std::to_string(k));
            const db::Value source = valueOf(sources[static_cast<size_t>(k)], rule.source);
            const db::Value stored = valueOf(rows[static_cast<size_t>(k)], rule.column);
            // IsClockMode24Hour passes as a plain copy only because ClockMode is never Null in
            // these rows; the fallback has its own test.
            switch (rule.kind) {
            case 'c':
            case 'i': // every number fits 16 bits
                EXPECT_EQ(comparable(stored), comparable(source));
                break;
            // "  DisplayName/0  " must come back as "DisplayName/0": the outer blanks go, while
            // the "/" stays, unlike in the alias.
            case 't':
                EXPECT_EQ(shown(stored), trimmed(source.toText()));
                break;
            // "  Alias/3  " must come back as "  Alias_3  ". Only the slash is replaced, so
            // trimming the alias as well would fail here.
            case 'a': {
                std::string alias = source.toText();
                std::replace(alias.begin(), alias.end(), '/', '_');
                EXPECT_EQ(shown(stored), alias) << "the alias keeps its blanks";
                break;
            }
            case 'v':
                EXPECT_TRUE(stored.isNull());
                break;
            }
        }
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
    EXPECT_EQ(lErrorCount, 0);
}

// One subscriber with nearly everything Null shows which columns fall back to a value and which
// stay Null.
TEST_F(AddSubscriberToMDBFileTest, NullsStayNullOrBecomeTheRulesEmptyValue)
{
    Row nulls;
    // These three keep the values of subscriberRow. A Null alias is a conversion error of its own,
    // covered by the failing-column test, and would add a line to the error list checked at the
    // end.
    for (const auto& [name, type] : serverColumns("vw_Subscriber"))
        if (name != "SubscriberObjectID" && name != "SubscriberType" && name != "Alias")
            nulls.emplace_back(name, db::Value::null());
    addServerRow("vw_Subscriber", subscriberRow(4, nulls));

    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 1u);
    for (const std::string& entry : kSubscriberColumns) {
        const ColumnRule rule = ruleOf(entry);
        SCOPED_TRACE(rule.column);
        const db::Value stored = valueOf(rows[0], rule.column);
        // The columns with a fallback have to be tested by name first: ClockMode,
        // IsClockMode24Hour and TimezoneID are all of kind 'c' and would otherwise reach the last
        // branch, which expects Null.
        if (rule.column == "ClockMode")
            EXPECT_EQ(shown(stored), "-1");
        else if (rule.column == "IsClockMode24Hour")
            EXPECT_EQ(shown(stored), "1") << "the system's default";
        else if (rule.column == "TimezoneID")
            EXPECT_EQ(shown(stored), std::to_string(lLocalTimeZoneHash));
        else if (rule.column == "Alias" || rule.column == "ObjectID" || rule.column == "SubscriberType")
            EXPECT_FALSE(stored.isNull());
        else if (rule.kind == 'i')
            EXPECT_EQ(shown(stored), "0");
        else if (rule.kind == 't')
            EXPECT_EQ(shown(stored), "");
        else
            EXPECT_TRUE(stored.isNull()) << shown(stored);
    }
    // Only the step's own line about the name it cannot show; the row writer takes Nulls.
    EXPECT_EQ(errorLines(), std::vector<std::string>{
                                "(error)  94 (Invalid use of Null) in procedure ExportSubscribers of Form frmMain"});
}

// A server version and how much of the gated part of the row it must produce.
struct GateCase
{
    // In the order in which setServerVersion takes the four parts.
    int version[4];
    size_t blocksWritten; // of the five blocks, counted from the oldest
};

// Gives the gated source columns the value 1 and reads off, column by column, where the written
// part of the row begins for each version.
TEST_F(AddSubscriberToMDBFileTest, VersionBlocksAreWrittenFromTheirVersionOn)
{
    // Where the blocks start, from the newest down (5.0.0.1, 4.2.0.1, 4.1.0.1, 4.0.5.0,
    // 4.0.4.0); a server that reaches a block reaches every older one.
    const size_t kBlockStarts[] = {0, 12, 18, 19, 29, 32};
    const GateCase cases[] = {
        {{5, 0, 0, 1}, 5}, {{5, 0, 0, 0}, 4}, {{4, 2, 0, 1}, 4}, {{4, 2, 0, 0}, 3},
        {{4, 1, 0, 1}, 3}, {{4, 1, 0, 0}, 2}, {{4, 0, 5, 0}, 2}, {{4, 0, 4, 99}, 1},
        {{4, 0, 4, 0}, 1}, {{4, 0, 3, 0}, 0}, {{6, 0, 0, 0}, 5},
    };
    // Every gated source column holds a value that differs from the column's default.
    Row settings;
    // 32 is the number of gated entries at the head of kSubscriberColumns and also the last value
    // of kBlockStarts; a new gated column changes both.
    for (size_t i = 0; i < 32; ++i)
        settings.emplace_back(ruleOf(kSubscriberColumns[i]).source, db::Value(int32_t{1}));
    for (const GateCase& c : cases) {
        const std::string version = std::to_string(c.version[0]) + "." + std::to_string(c.version[1]) + "." +
                                    std::to_string(c.version[2]) + "." + std::to_string(c.version[3]);
        SCOPED_TRACE(version);
        clearSubscribers();
        setServerVersion(c.version[0], c.version[1], c.version[2], c.version[3]);
        addServerRow("vw_Subscriber", subscriberRow(1, settings));
        const std::vector<Row> rows = exportRows();
        ASSERT_EQ(rows.size(), 1u);
        // Three blocks give kBlockStarts[2] = 18, so writing starts at JumptoMessagesOnLogin. Five
        // blocks give 0, the whole range; no block gives 32, which no index of the loop reaches.
        const size_t writtenFrom = kBlockStarts[5 - c.blocksWritten];
        for (size_t i = 0; i < 32; ++i) {
            const std::string column = ruleOf(kSubscriberColumns[i]).column;
            // Checks both directions: from writtenFrom on the column must hold 1, and before it
            // anything but 1, whether that is Null or a default.
            EXPECT_EQ(comparable(valueOf(rows[0], column)) == "1", i >= writtenFrom) << column;
        }
        // An ungated column must arrive at each version, which tells a closed gate from a row that
        // was not filled at all.
        EXPECT_EQ(shown(valueOf(rows[0], "AddressMode")), shown(valueOf(subscriberRow(1), "AddressMode")));
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// Here the gated columns do not even exist on the server, so the gates must prevent the reading of
// a column and not just the storing of its value.
TEST_F(AddSubscriberToMDBFileTest, AnOlderServerWithoutTheNewerColumnsExportsWithoutErrors)
{
    setServerVersion(4, 0, 3, 0);
    // Drops by source name, since that is what the view calls the column: SkipPWForKnownDevice,
    // not SkipPasswordForKnownDevice.
    for (size_t i = 0; i < 32; ++i)
        runOnServerDatabase("ALTER TABLE vw_Subscriber DROP COLUMN " + ruleOf(kSubscriberColumns[i]).source);
    // subscriberRow may still name the dropped columns, and an insert naming them would fail, so
    // only the entries whose column is left on the server are kept.
    Row row;
    for (const auto& entry : subscriberRow(2)) {
        const auto columns = serverColumns("vw_Subscriber");
        if (std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == entry.first; }))
            row.push_back(entry);
    }
    addServerRow("vw_Subscriber", row);

    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(shown(valueOf(rows[0], "ObjectID")), subscriberId(2));
    // A single attempt to read a dropped column would be logged and counted, so the zero counts
    // are the actual proof here.
    EXPECT_EQ(lRuntimeErrorCount, 0);
    EXPECT_EQ(lErrorCount, 0);
}

// One subscriber's clock mode, the system default beside it, and the texts that shown() must give
// for the two stored columns.
struct ClockCase
{
    db::Value clockMode;
    // Text, because it is pasted between quotes into the UPDATE statement of the test.
    const char* systemDefault;
    const char* clockModeStored;
    const char* is24HourStored;
};

TEST_F(AddSubscriberToMDBFileTest, ClockPairFollowsTheSubscriberOrTheSystemDefault)
{
    // Where the subscriber has a mode of 0 or 1, the default is the opposite one, so taking the
    // wrong source shows. 70000 passes whole because this column does not go through iAvoidNull,
    // which would turn it into 0.
    const ClockCase cases[] = {
        {db::Value::null(), "1", "-1", "1"},
        {db::Value::null(), "0", "-1", "0"},
        {db::Value(int32_t{0}), "1", "0", "0"},
        {db::Value(int32_t{1}), "0", "1", "1"},
        // Stored as the server gives it, whatever the column's usual range.
        {db::Value(int32_t{70000}), "0", "70000", "70000"},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(shown(c.clockMode) + " with default " + c.systemDefault);
        clearSubscribers();
        // Has no WHERE clause, so it sets the value of each row in the table, among them the one
        // added in SetUp.
        runOnServerDatabase(std::string("UPDATE vw_OlvaneSetupParameters SET Value='") + c.systemDefault + "'");
        addServerRow("vw_Subscriber", subscriberRow(3, {{"ClockMode", c.clockMode}}));
        const std::vector<Row> rows = exportRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(shown(valueOf(rows[0], "ClockMode")), c.clockModeStored);
        EXPECT_EQ(shown(valueOf(rows[0], "IsClockMode24Hour")), c.is24HourStored);
    }
}

TEST_F(AddSubscriberToMDBFileTest, TimeZoneOfTheSubscriberOrElseOfTheMachine)
{
    // A zone of 0 is a value and must be stored as 0; only Null falls back to the machine's zone.
    // The negative number shows that the sign survives.
    const std::pair<db::Value, std::string> cases[] = {
        {db::Value::null(), std::to_string(lLocalTimeZoneHash)},
        {db::Value(int32_t{-21625115}), "-21625115"},
        {db::Value(int32_t{0}), "0"},
    };
    for (const auto& [zone, stored] : cases) {
        SCOPED_TRACE(shown(zone));
        clearSubscribers();
        addServerRow("vw_Subscriber", subscriberRow(5, {{"TimeZoneID", zone}}));
        // at(0) throws when no row was exported, so the test fails there instead of reading past
        // the end of the vector.
        EXPECT_EQ(shown(valueOf(exportRows().at(0), "TimezoneID")), stored);
    }
}

// One StreamPath with the outcome expected in the table and in the log.
struct VoiceNameCase
{
    const char* label;
    std::string streamPath;         // "<null>" for Null
    size_t packedBytes;             // 0: no voice name stored
    std::vector<std::string> lines; // the case's lines about its voice name, in order
};

// Each case exports one subscriber and checks both the size of the packed recording and the exact
// log lines between the start and the end of that subscriber.
TEST_F(AddSubscriberToMDBFileTest, VoiceNamesComeOnlyFromInsideTheStreamFilesFolder)
{
    // The files differ in size, so the number of packed bytes also tells which file was read.
    // Tiny.wav, with 50 bytes, lies below the 100 the warning speaks of.
    writeStreamFile("VoiceName_01.wav", 2000);
    writeStreamFile("Names/VoiceName_02.wav", 12000);
    writeStreamFile("Tiny.wav", 50);
    // The file really exists, so the refusal of its full path comes from its place and not from a
    // missing file. The temporary stream closes at the end of the statement, before the export
    // runs.
    std::ofstream(programFolder + "/outside.wav") << std::string(4000, 'x');
    const std::string tail = ".  It's best to run Tallyscan with the optional WAV file cleanup option prior to "
                             "exporting data with VELKAR, however this will not cause any problems with the backup.";
    const std::string notFound = "(warning) voice name for subscriber not found at path=";
    const std::string storedAs = "(debug) StreamPath property in the Olvane database=:";
    const std::string outside =
        "(warning) recording lies outside the stream-files folder " + streamFiles + " and was not packed: path=";
    const std::string exported = "      voice name exported to blob:";

    // The climbing path is expected as "not found", not as "outside", and an empty path is
    // reported with the bare folder name. Blanks around a path must be gone before it is joined to
    // the folder, as the second case shows.
    const std::vector<VoiceNameCase> cases = {
        {"relative to the stream files", "VoiceName_01.wav", 2000, {exported + streamFiles + "VoiceName_01.wav"}},
        {"in a sub-folder, blanks around",
         "  Names/VoiceName_02.wav ",
         12000,
         {exported + streamFiles + "Names/VoiceName_02.wav"}},
        {"full path inside", streamFiles + "VoiceName_01.wav", 2000, {exported + streamFiles + "VoiceName_01.wav"}},
        {"missing", "Gone.wav", 0, {notFound + streamFiles + "Gone.wav" + tail, storedAs + "Gone.wav"}},
        {"outside the folder",
         programFolder + "/outside.wav",
         0,
         {outside + programFolder + "/outside.wav", storedAs + programFolder + "/outside.wav"}},
        {"climbing out of the folder",
         "../../program/outside.wav",
         0,
         {notFound + streamFiles + "../../program/outside.wav" + tail, storedAs + "../../program/outside.wav"}},
        {"too small to be audio",
         "Tiny.wav",
         0,
         {"(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid "
          "message.  Skipping pack."}},
        {"none recorded", "<null>", 0, {"      No voice name recorded for this subscriber"}},
        {"empty", "", 0, {notFound + streamFiles + tail, storedAs}},
    };
    // Without this tick the step logs a skip line and never looks at StreamPath.
    forms::frmMain().chkIncludeSubscriberVoiceNames->setChecked(true);
    for (const VoiceNameCase& c : cases) {
        SCOPED_TRACE(c.label);
        clearSubscribers();
        addServerRow(
            "vw_Subscriber",
            subscriberRow(6, {{"StreamPath", c.streamPath == "<null>" ? db::Value::null() : db::Value(c.streamPath)}}));
        // The log keeps growing over the cases, so its length is noted first and only the text
        // added by this export is examined.
        const size_t before = logText().size();
        const std::vector<Row> rows = exportRows();
        ASSERT_EQ(rows.size(), 1u);
        const db::Value voiceName = valueOf(rows[0], "VoiceName");
        // The column is compared by size, for example "<2000 bytes>"; a case with packedBytes 0
        // must leave it Null.
        EXPECT_EQ(shown(voiceName), c.packedBytes ? "<" + std::to_string(c.packedBytes) + " bytes>" : "<null>");
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        const std::string written = logText().substr(before);
        // Searches for one unbroken piece of text, from the heading through the case's lines to
        // the closing line. An extra, missing or reordered line in between makes the search fail.
        EXPECT_NE(written.find("      Exporting Base User Data\r\n" + expected + "      User Complete."),
                  std::string::npos)
            << written;
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// The recording is the same 2000-byte file that is packed in the test above, so the Null here can
// only come from the option, which is left as the fixture provides it.
TEST_F(AddSubscriberToMDBFileTest, VoiceNamesNotIncludedAreSkipped)
{
    writeStreamFile("VoiceName_01.wav", 2000);
    addServerRow("vw_Subscriber", subscriberRow(7, {{"StreamPath", db::Value("VoiceName_01.wav")}}));
    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(valueOf(rows[0], "VoiceName").isNull());
    EXPECT_EQ(logLinesWith("      Skipping voice name"), std::vector<std::string>{"      Skipping voice name"});
    EXPECT_TRUE(logLinesWith("voice name exported").empty());
}

// Two columns fail for different reasons in one row, and the columns after them must still be
// filled.
TEST_F(AddSubscriberToMDBFileTest, AFailingColumnLeavesTheRestOfTheRowStored)
{
    // A Null alias cannot be converted; a column the server lacks cannot be read.
    runOnServerDatabase("ALTER TABLE vw_Subscriber DROP COLUMN BillingID");
    Row row = subscriberRow(8, {{"Alias", db::Value::null()}});
    // subscriberRow may still supply BillingID, which the server table has just lost; the entry
    // has to go or the insert itself would fail.
    row.erase(std::remove_if(row.begin(), row.end(), [](const auto& e) { return e.first == "BillingID"; }), row.end());
    addServerRow("vw_Subscriber", row);

    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(valueOf(rows[0], "Alias").isNull());
    EXPECT_TRUE(valueOf(rows[0], "BillingID").isNull());
    EXPECT_EQ(shown(valueOf(rows[0], "ObjectID")), subscriberId(8));
    // Volume comes after both failing columns in fill order, so its value shows that filling went
    // on past them.
    EXPECT_EQ(shown(valueOf(rows[0], "Volume")), shown(valueOf(row, "Volume")));
    // The lines appear in fill order, Alias before BillingID, and each failure adds one to the
    // run's error count, hence the 2 below.
    EXPECT_EQ(logLinesWith("(error) in AddSubscriberToMDBFile on frmMain:"),
              (std::vector<std::string>{
                  "(error) in AddSubscriberToMDBFile on frmMain:Invalid use of Null",
                  "(error) in AddSubscriberToMDBFile on frmMain:Item cannot be found in the collection corresponding "
                  "to the requested name or ordinal."}));
    EXPECT_EQ(lRuntimeErrorCount, 2);
}

// Length costs a text nothing: 5000 characters are stored whole once the three blanks on each side
// are trimmed, and the 300 of PWDTMF arrive as they are. Only the number is limited.
TEST_F(AddSubscriberToMDBFileTest, OverLongValuesAreStoredWholeOrReportedWhereTheyCannotFit)
{
    const std::string longName(5000, 'n');
    addServerRow("vw_Subscriber", subscriberRow(9, {{"DisplayName", db::Value("   " + longName + "   ")},
                                                    {"PWDTMF", db::Value(std::string(300, 'f'))},
                                                    {"RepeatMenu", db::Value(int32_t{70000})}}));
    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(shown(valueOf(rows[0], "DisplayName")), longName);
    EXPECT_EQ(shown(valueOf(rows[0], "PWDTMF")), std::string(300, 'f'));
    // A number beyond 16 bits is no setting of the server's: 0, after iAvoidNull's own line.
    EXPECT_EQ(shown(valueOf(rows[0], "RepeatMenu")), "0");
    // The whole list is compared, so the overflow must be reported once, by iAvoidNull, and must
    // not show up again as an error of the step.
    EXPECT_EQ(errorLines(),
              std::vector<std::string>{"(error)  6 (Overflow) in procedure iAvoidNull of Module Module1:RepeatMenu"});
}

// The refused subscriber stands between two good ones, so the third row also shows that a failed
// store does not spoil the next new row.
TEST_F(AddSubscriberToMDBFileTest, ARowThatCannotBeStoredCostsOnlyThatRow)
{
    // The trigger lets the columns be filled and refuses only the final insert, so the failure
    // arises when the row is stored. ABORT undoes that one statement and leaves earlier rows in
    // place.
    dbBackup->Execute("CREATE TRIGGER refuse BEFORE INSERT ON Subscribers WHEN NEW.Alias = 'refused' "
                      "BEGIN SELECT RAISE(ABORT, 'row refused'); END");
    addServerRow("vw_Subscriber", subscriberRow(10));
    addServerRow("vw_Subscriber", subscriberRow(11, {{"Alias", db::Value("refused")}}));
    addServerRow("vw_Subscriber", subscriberRow(12));

    const std::vector<Row> rows = exportRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(shown(valueOf(rows[0], "ObjectID")), subscriberId(10));
    EXPECT_EQ(shown(valueOf(rows[1], "ObjectID")), subscriberId(12));
    EXPECT_EQ(logLinesWith("(error) in AddSubscriberToMDBFile on frmMain:row refused").size(), 1u);
    // Three, not two: the closing line is logged for the refused subscriber as well, so it does
    // not prove that a row was stored.
    EXPECT_EQ(logLinesWith("      User Complete.").size(), 3u);
}

} // namespace
