// The mailbox export and the message step against the stand-in message store: which
// mail user and which messages are taken, what a row holds, what each kind of bad audio
// does, secure messages, and which subscribers the step's two procedures export.

#include "export/messages/ExportSubscriberMessages.h"
#include "export/messages/ExportSubscriberMessages_Olvane.h"
#include "export/messages/SenderAlias.h"

#include "demo/DemoSecureMessages.h"
#include "demo/DemoServers.h"
#include "demo/MessageStoreWriter.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/messages/MessageAudio.h"
#include "export/messages/MessageDatabase.h"
#include "export/messages/MessageStoreLogon.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Utilities.h"
#include "export/testing/MessageStoreTestFixture.h"
#include "platform/com/ComRuntime.h"
#include "platform/db/Dao.h"
#include "platform/eventlog/EventLog.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/rpc/Rpc.h"

#include <QAction>
#include <QCheckBox>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

namespace fs = std::filesystem;
using namespace olvane::test;

namespace {

using Properties = std::vector<olvane::StoreProperty>;

// Builds the property list for a message that the export takes as a voice mail. The extra
// properties are appended, not merged, so passing one that is already set here would put it in the
// list twice. Tests that need another type or arrival time write out the whole list instead.
Properties voiceMail(const std::string& id, Properties more = {})
{
    // Media type 2 together with message type 3 is what marks a voice mail: further down, the
    // pairs 2/1 and 1/3 are walked past without a row. The arrival time is a day count with a
    // fraction, so .25 stands for 06:00.
    Properties p = {{KXP_MEDIA_TYPE, int64_t{2}},
                    {KXP_MESSAGE_TYPE, int64_t{3}},
                    {KXP_MESSAGE_ID, id},
                    {KXP_ARRIVAL_TIME, 46000.25}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

// One message as a test describes it. writeStore puts it into the mailbox it names, in the order
// of the list, and the rows are later expected in that same order.
struct StoreMessage
{
    // Used as a key of the map in writeStore, where case matters: "dup" and "DUP" are two
    // different mailboxes, and a name that is not in the map throws from at().
    std::string mailbox; // alias of the mailbox (the first of that alias)
    // Without a value the message has no subject at all, which the export writes as "{empty}".
    std::optional<std::string> subject;
    Properties properties;
    // The order counts: log lines number the parts from 1 in this order. An empty list makes a
    // message without audio, which gets no row.
    std::vector<olvane::StoreAudioPart> parts;
};

// Gives each test a message store on disk, a logged-on session and an empty message database. A
// test calls writeStore first, then runs the export, then reads the result back through rows() or
// attachmentOf() and the log. The export works through globals such as objTeskSession,
// dbMessageBackup and the counters, so what one case leaves in them is met by the next.
class MailboxExportTest : public MessageStoreTestFixture
{
protected:
    void SetUp() override
    {
        MessageStoreTestFixture::SetUp();
        // COM has to be ready on this thread before writeStore creates the store manager. The
        // check accepts S_OK alone, so a thread that is already initialised (S_FALSE) fails here.
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Registered before any CoCreateInstance, which needs the registration to find the class
        // of the store manager.
        registerLibraries({"KxTeskManager.so", "StreamAid.so"});
        for (const char* file : {"wavcat", "beep.wav", "EmptyMessages.mdb"})
            fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/" + file, programFolder + "/" + file);
        // Tests with a table of cases open the same log again for each case. They rely on that to
        // start with no earlier lines and with lErrorCount at 0, whereas they set
        // lObjectsLeftOutCount back by hand.
        strLogFilePath = programFolder + "/run.log";
        OpenLogFile(strLogFilePath);
        iServerVersionMajor = 4; // no secure check unless a test asks for one
        fs::create_directories(platform::machinePath(olvane::kMessageStoreAudioFolder));
        // Both files hold 400 samples, but of different values (100 and 200), so the samples found
        // in a row tell which part they came from.
        olvane::test::writeFile(olvane::audioFilePath("one.wav"), wavBytes(std::vector<int16_t>(400, 100)));
        olvane::test::writeFile(olvane::audioFilePath("two.wav"), wavBytes(std::vector<int16_t>(400, 200)));
    }

    // The mailboxes ann, bob, two "dup" and solo, the messages given, a logged-on session
    // and a fresh message database.
    void writeStore(const std::vector<StoreMessage>& messages)
    {
        {
            // The writer lives in a block of its own, so it is committed and destroyed before the
            // session below opens the same manifest.
            demo::MessageStoreWriter writer(platform::machinePath(olvane::kMessageStoreManifest));
            std::map<std::string, int64_t> boxes;
            boxes["ann"] = writer.addMailbox({0, "ann", "DIR-ANN-0001", "Ann Lee", 1});
            boxes["bob"] = writer.addMailbox({0, "bob", "DIR-BOB-0002", "Bob Roe", 1});
            // Two mailboxes whose aliases differ in case alone, each with its own directory id: a
            // search for the alias hits both, and the id has to decide.
            boxes["dup"] = writer.addMailbox({0, "dup", "DIR-DUP-0003", "Dup One", 1});
            boxes["DUP"] = writer.addMailbox({0, "DUP", "DIR-DUP-0004", "Dup Two", 1});
            boxes["solo"] = writer.addMailbox({0, "solo", "DIR-SOLO-0005", "Solo", 1});
            for (const StoreMessage& m : messages)
                writer.addMessage(boxes.at(m.mailbox), std::nullopt, m.subject, m.properties, m.parts);
            writer.commit();
        }
        // The session of an earlier store is let go first, so that a test calling writeStore
        // several times exports through a session made and logged on after the new manifest was
        // written.
        objTeskSession = nullptr;
        CKxComPtr<IKxTeskManager> manager;
        // A failed ASSERT in this helper returns from the helper alone. The calling test goes on,
        // so the first failure in the output is the one to look at.
        ASSERT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKxTeskManager,
                                   reinterpret_cast<void**>(&manager)),
                  S_OK);
        ASSERT_EQ(manager->CreateTeskSession(&objTeskSession), S_OK);
        ASSERT_EQ(objTeskSession->Logon(), S_OK);
        // Comes with every new store, so rows() never shows messages exported from the store
        // before it.
        freshMessageDatabase();
    }

    // Starts a new message database under the same file name each time. Cases in a loop depend on
    // it to see their own rows and nothing from the case before.
    void freshMessageDatabase()
    {
        // The old database is closed and released before the file of that name is made again. On
        // the first call there is none yet, hence the check.
        if (dbMessageBackup)
            dbMessageBackup->Close();
        dbMessageBackup.reset();
        fs::create_directories(programFolder + "/run");
        ASSERT_TRUE(bCreateMessageDatabase(programFolder + "/run/OlvaneMessage_Backup_261217_10_00_00.MDB"));
    }

    // The rows written so far, read through a connection of their own (so only what was
    // committed), each column by name as text ("<null>" for Null, "<N bytes>" for audio).
    std::vector<std::map<std::string, std::string>> rows() const
    {
        // A database that cannot be opened or queried gives an empty list rather than an error:
        // sqlite3_step on a null statement reports misuse, which ends the loop at once. A test
        // that expects no rows should therefore also check the log or the counters.
        std::vector<std::map<std::string, std::string>> out;
        sqlite3* db = nullptr;
        // The path comes from the global that the export itself uses, so the rows are read from
        // whichever database is current after the run.
        sqlite3_open_v2(strMessageDBPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // Ordered by rowid, which here follows the order of insertion, so tests can compare the
        // rows with the order of the messages in the store.
        sqlite3_prepare_v2(db, "SELECT * FROM Messages ORDER BY rowid", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::map<std::string, std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The type must be read before the text: sqlite3_column_text may convert the value
                // in place, after which sqlite3_column_type is no longer defined.
                const int type = sqlite3_column_type(stmt, c);
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // Null is dealt with first because its text pointer is null, and building a
                // std::string from that is undefined. Audio is shown by its size alone;
                // attachmentOf fetches the bytes.
                row[sqlite3_column_name(stmt, c)] =
                    type == SQLITE_NULL   ? "<null>"
                    : type == SQLITE_BLOB ? "<" + std::to_string(sqlite3_column_bytes(stmt, c)) + " bytes>"
                                          : std::string(text);
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    // Picks one column out of all rows, so that a test can compare it with a list in a single
    // check. A column name the table does not have throws from at() instead of passing as empty.
    static std::vector<std::string> column(const std::vector<std::map<std::string, std::string>>& rows,
                                           const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row.at(name));
        return out;
    }

    // The audio of the first row whose MessageID is id.
    std::vector<BYTE> attachmentOf(const std::string& id) const
    {
        auto db = db::dao::Database::OpenDatabase(strMessageDBPath);
        auto rs = db->OpenRecordset("Messages");
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            if (rs->Fields("MessageID").Value().toText() == id) {
                // A Null attachment gives an empty vector, just as a missing row does, so a caller
                // that must tell the two apart checks rows() as well.
                const db::Value v = rs->Fields("MessageAttachment").Value();
                return v.isBytes() ? v.bytes() : std::vector<BYTE>{};
            }
        return {};
    }

    // A folder that was never made counts as empty. The existence check has to come first, as
    // is_empty throws for a path that does not exist.
    static bool tempFolderIsEmpty() { return !fs::exists(MessageTempFolder()) || fs::is_empty(MessageTempFolder()); }
};

TEST_F(MailboxExportTest, TheSenderAliasComesFromTheAddress)
{
    // The reasons for an empty alias are written as debug lines, which the test can count only
    // with this option on.
    optionControls().mnuIncludeDebugInfo->setChecked(true);
    const std::string tooShort = "[debug] sender address padded to FindSenderByAddress is too short";
    const std::string noMarker = "[debug] the sender address did not contain an instanced of '/CN='";
    // An address, the alias expected from it, and the debug line that explains an empty alias, or
    // nullptr where the address must be handled without any line.
    struct Case
    {
        const char* address;
        const char* alias;
        const std::string* debugLine;
    };
    // Three routes show here. An address starting with "CN=" loses that prefix and each "/O="
    // becomes "/", so "CN=Ann Lee/O=Acme" gives "Ann Lee/Acme". Otherwise the text after the last
    // "/CN=" is taken, in any case. A marker at the very start, as in "/CN=annl", is treated as
    // absent, while one at the very end gives an empty alias without a line.
    const Case cases[] = {
        {"", "", &tooShort},
        {"abc", "", &tooShort},
        {"CN=Ann Lee/O=Acme", "Ann Lee/Acme", nullptr},
        {"cn=Ann Lee/O=Acme/o=Sub", "Ann Lee/Acme/Sub", nullptr},
        {"Olvane Messaging System", "", nullptr},
        {"OLVANE messaging SYSTEM", "", nullptr},
        {"/O=Org/CN=annl", "annl", nullptr},
        {"/O=Org/OU=Site/CN=Recipients/cn=annl", "annl", nullptr},
        {"x/CN=", "", nullptr},
        {"/CN=annl", "", &noMarker},
        {"4085551234@vpim.example.com", "", &noMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        OpenLogFile(strLogFilePath);
        EXPECT_EQ(strFetchAliasFromSenderAddress(c.address), c.alias);
        // All debug lines are counted first and the expected one afterwards: together the two
        // checks prove that the right line was written and no second one beside it.
        EXPECT_EQ(logLinesWith("[debug]").size(), c.debugLine ? 1u : 0u) << logText();
        if (c.debugLine) {
            EXPECT_EQ(logLinesWith(*c.debugLine).size(), 1u);
        }
    }
}

TEST_F(MailboxExportTest, TheMailUserIsFoundByAliasAndWhenSeveralShareItByDirectoryId)
{
    // The keys "dup" and "DUP" pick the mailboxes DIR-DUP-0003 and DIR-DUP-0004, and each message
    // id ends in the last digit of its mailbox's directory id, so the exported id shows which
    // mailbox was walked.
    writeStore({{"dup", "first dup", voiceMail("DUP-3"), {{"one.wav"}}},
                {"DUP", "second dup", voiceMail("DUP-4"), {{"one.wav"}}},
                {"solo", "solo", voiceMail("SOLO-5"), {{"one.wav"}}}});
    struct Case
    {
        const char* directoryId;
        const char* alias;
        std::vector<std::string> exported;
        const char* line;
    };
    // Alias and directory id are both compared without regard to case: "dir-dup-0004" with alias
    // "dup" exports DUP-4, and the log shows the alias as the store spells it. The nine-character
    // id "123456789" is refused with the line for an empty id, before the store is searched.
    const Case cases[] = {
        {"dir-dup-0004", "dup", {"DUP-4"}, "    Message export for user=DUP"},
        {"DIR-DUP-0003", "DUP", {"DUP-3"}, "    Message export for user=dup"},
        {"DIR-NONE-0009", "dup", {}, "(error) myUser object set to [nothing] - skipping mailbox export for this user"},
        // A single hit is taken without comparing directory ids.
        {"DIR-OTHER-0099", "solo", {"SOLO-5"}, "    Message export for user=solo"},
        {"123456789", "solo", {}, "(error) empty DirectoryID value passed into ExportSubscriberMessages"},
        {"DIR-SOLO-0005", "", {}, "(error) empty alias string passed into ExportSubscriberMessages"},
        {"DIR-NOBODY-01", "nobody", {}, "(error) could not find subscriber in TESK by alias=nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directoryId) + " " + c.alias);
        OpenLogFile(strLogFilePath);
        // The store stays the same for all cases, so only the log and the message database are
        // renewed.
        freshMessageDatabase();
        ExportSubscriberMessages(c.directoryId, c.alias, "SUB-1");
        EXPECT_EQ(column(rows(), "MessageID"), c.exported);
        EXPECT_EQ(logLinesWith(c.line).size(), 1u) << logText();
        // A mailbox that ends early leaves exactly one error, and one that is exported leaves
        // none; this relies on the log having been reopened for the case.
        EXPECT_EQ(lErrorCount, c.exported.empty() ? 1 : 0);
    }
}

TEST_F(MailboxExportTest, OnlyVoiceMailsAreWrittenAndEachFieldFollowsItsProperty)
{
    // Six messages, of which three become rows. The fax and the one of another media type are
    // passed over, and the silent one counts as a voice mail but has nothing to store.
    writeStore({
        {"ann",
         "Call me",
         voiceMail("FULL", {{KXP_SENSITIVITY, int64_t{5}},
                            {KXP_PRIORITY, int64_t{2}},
                            {KXP_READ, int64_t{1}},
                            {KXP_HAS_UNKNOWN_SENDER, int64_t{0}},
                            {KXP_SENDER_EMAIL_ADDRESS, std::string("/O=Org/CN=Recipients/CN=bob")},
                            {KXP_CALLER_ANI, std::string("5551234")}}),
         {{"one.wav"}}},
        // No subject, sensitivity 0, priority 1, and none of the other properties.
        {"ann",
         std::nullopt,
         voiceMail("BARE", {{KXP_SENSITIVITY, int64_t{0}}, {KXP_PRIORITY, int64_t{1}}}),
         {{"one.wav"}}},
        {"ann",
         "fax",
         {{KXP_MEDIA_TYPE, int64_t{2}}, {KXP_MESSAGE_TYPE, int64_t{1}}, {KXP_MESSAGE_ID, "T-2-1"}},
         {{"one.wav"}}},
        {"ann",
         "other",
         {{KXP_MEDIA_TYPE, int64_t{1}}, {KXP_MESSAGE_TYPE, int64_t{3}}, {KXP_MESSAGE_ID, "T-1-3"}},
         {{"one.wav"}}},
        // Types the store does not have: taken as voice mails.
        {"ann", "untyped", {{KXP_MESSAGE_ID, "UNTYPED"}, {KXP_PRIORITY, int64_t{3}}}, {{"one.wav"}}},
        {"ann", "untyped, silent", {{KXP_MESSAGE_ID, "SILENT"}}, {}},
    });
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    const auto written = rows();
    // The later checks index the rows by position, so the test stops here if their number or order
    // is different.
    ASSERT_EQ(column(written, "MessageID"), (std::vector<std::string>{"FULL", "BARE", "UNTYPED"}));
    // Traced from the first message: sensitivity 5 becomes private, priority 2 becomes urgent, and
    // the alias is what follows the last "/CN=" of the address. ToAlias and ToSubscriberObjectID
    // reflect the mailbox being exported and not a property of the message.
    const std::map<std::string, std::string> full = {
        {"FromAddress", "/O=Org/CN=Recipients/CN=bob"},
        {"FromAlias", "bob"},
        {"ToSubscriberObjectID", "SUB-ANN"},
        {"ToAlias", "ann"},
        {"Subject", "Call me"},
        {"CallerANI", "5551234"},
        {"SensitivityPrivate", "1"},
        {"PriorityUrgent", "1"},
        {"Read", "1"},
        {"Outsidecaller", "0"},
        {"IsSecure", "0"},
        {"MessageAttachment", "<" + std::to_string(wavBytes(std::vector<int16_t>(400, 100)).size()) + " bytes>"},
    };
    for (const auto& [field, value] : full)
        EXPECT_EQ(written[0].at(field), value) << field;
    // Properties the store does not have leave their fields empty (yes/no fields keep the
    // table's default, No), without a line.
    for (const char* field : {"FromAddress", "FromAlias", "CallerANI"})
        EXPECT_EQ(written[1].at(field), "<null>") << field;
    for (const char* field : {"Read", "Outsidecaller"})
        EXPECT_EQ(written[1].at(field), "0") << field;
    // A missing subject is replaced by a visible text, unlike the missing address and caller
    // number above, which stay Null.
    EXPECT_EQ(written[1].at("Subject"), "{empty}");
    EXPECT_EQ(written[1].at("SensitivityPrivate"), "0");
    EXPECT_EQ(written[1].at("PriorityUrgent"), "0");
    // Priority 3 is urgent like priority 2, while priority 1 in the row before is not.
    EXPECT_EQ(written[2].at("PriorityUrgent"), "1");
    EXPECT_EQ(written[2].at("SensitivityPrivate"), "0");
    EXPECT_NE(written[0].at("ArrivalTime"), "<null>");
    EXPECT_EQ(lErrorCount, 0) << logText();
    // The untyped message without audio is a voice mail the backup lacks.
    EXPECT_EQ(logLinesWith("(warning) message with no valid streams attached - skipping").size(), 1u);
    // The silent message alone is counted. The fax and the message of another media type were
    // never asked for, so passing over them is no loss.
    EXPECT_EQ(lObjectsLeftOutCount, 1);
    EXPECT_TRUE(tempFolderIsEmpty());
}

// A sender address holding a NUL character fills FromAddress and FromAlias as far as that
// character, with one warning for the message; a clean address gives none.
TEST_F(MailboxExportTest, ASenderAddressHoldingANulIsCutThereWithOneWarning)
{
    // The length 21 has to be given: 13 characters up to "bob", the NUL, and the 7 of "/CN=eve".
    // Without it the string would end at the NUL and the test would check nothing. Taken whole,
    // the address would give the alias "eve", since the last "/CN=" counts.
    writeStore({
        {"ann",
         "cut",
         voiceMail("CUT", {{KXP_SENDER_EMAIL_ADDRESS, std::string("/O=Org/CN=bob\0/CN=eve", 21)}}),
         {{"one.wav"}}},
        {"ann", "clean", voiceMail("CLEAN", {{KXP_SENDER_EMAIL_ADDRESS, std::string("/O=Org/CN=bob")}}), {{"one.wav"}}},
    });
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    const auto written = rows();
    ASSERT_EQ(column(written, "MessageID"), (std::vector<std::string>{"CUT", "CLEAN"}));
    for (const auto& row : written) {
        // Both rows must look alike: the cut address gives the same two fields as the clean one.
        EXPECT_EQ(row.at("FromAddress"), "/O=Org/CN=bob");
        EXPECT_EQ(row.at("FromAlias"), "bob");
    }
    // One warning although two fields are affected, and it names the message so that it can be
    // found again.
    const std::vector<std::string> warnings = logLinesWith("holds a NUL character");
    ASSERT_EQ(warnings.size(), 1u) << logText();
    EXPECT_NE(warnings[0].find("(warning) the alias \"bob\" from the sender address of message CUT"), std::string::npos)
        << warnings[0];
}

// An arrival time the date type cannot hold cannot be read: the message is still written,
// with no arrival time and an error line, and nothing overflows on the way. The ends of
// the range are kept as they are.
TEST_F(MailboxExportTest, AnArrivalTimeBeyondTheDateTypeLeavesTheFieldEmpty)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* id;
        double arrival;
        const char* stored; // nullptr: the field stays empty
    };
    // The date type runs from day -657434 (the year 100) to the end of day 2958465 (the year
    // 9999). The rejected values lie one whole day outside, at the far end of double, or at
    // infinity. The last accepted one is 86399/86400 of a day past midnight, which is 23:59:59.
    const Case cases[] = {
        {"PLUS-INF", kInf, nullptr},
        {"MINUS-INF", -kInf, nullptr},
        {"PLUS-1E308", 1e308, nullptr},
        {"MINUS-1E308", -1e308, nullptr},
        {"BEFORE-FIRST", -657435.0, nullptr},
        {"AFTER-LAST", 2958466.0, nullptr},
        {"FIRST", -657434.0, "0100-01-01 00:00:00"},
        {"LAST", 2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59"},
    };
    std::vector<StoreMessage> messages;
    // The properties are written out here because voiceMail already sets an arrival time, and a
    // second one would only be appended after it.
    for (const Case& c : cases)
        messages.push_back({"ann",
                            c.id,
                            {{KXP_MEDIA_TYPE, int64_t{2}},
                             {KXP_MESSAGE_TYPE, int64_t{3}},
                             {KXP_MESSAGE_ID, std::string(c.id)},
                             {KXP_ARRIVAL_TIME, c.arrival}},
                            {{"one.wav"}}});
    writeStore(messages);
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    const auto written = rows();
    // The loop below reads written[i] for each case, so a missing row has to stop the test before
    // it indexes past the end.
    ASSERT_EQ(written.size(), std::size(cases)) << logText();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(written[i].at("MessageID"), cases[i].id);
        EXPECT_EQ(written[i].at("ArrivalTime"), cases[i].stored ? cases[i].stored : "<null>");
        EXPECT_NE(written[i].at("MessageAttachment"), "<null>");
    }
    // Each date beyond the date type is named once, with its message and value.
    EXPECT_TRUE(logLinesWith("Overflow").empty()) << logText();
    // Six of the eight cases lie outside the range, and each leaves one line. The two at the ends
    // of the range must not add any.
    EXPECT_EQ(logLinesWith("(error) the arrival time of the message is out of the range of dates").size(), 6u)
        << logText();
    EXPECT_EQ(logLinesWith("(error) the arrival time of the message is out of the range of dates (-inf) - the "
                           "message is stored without it - MessageID=MINUS-INF, Subject=MINUS-INF")
                  .size(),
              1u)
        << logText();
    // The message and its audio are stored, so losing the arrival time does not count as an object
    // left out.
    EXPECT_EQ(lObjectsLeftOutCount, 0);
}

// Each kind of bad audio part: a line names the part, why and the message; the message
// is stored with the parts that are whole audio (none: no row, and a line naming it), it
// counts as left out, and the good message after it is committed all the same.
TEST_F(MailboxExportTest, BadAudioPartsAreLeftOutAndNamedAndTheOtherPartsStored)
{
    olvane::test::writeFile(olvane::audioFilePath("empty.wav"), {});
    // 3,000 bytes of one repeated value have no RIFF header, so the part is refused for what it
    // contains and not for its size.
    olvane::test::writeFile(olvane::audioFilePath("text.wav"), std::vector<BYTE>(3000, 0x49));
    // 4,000 samples of two bytes are 8,000 bytes of audio, well past the 3,000 at which the read
    // is made to fail.
    olvane::test::writeFile(olvane::audioFilePath("long.wav"), wavBytes(std::vector<int16_t>(4000, 500)));
    std::vector<BYTE> cut = wavBytes(std::vector<int16_t>(400, 300));
    // The header still declares 800 bytes of audio while the file now ends 100 bytes earlier,
    // which is what the check for a whole file has to notice.
    cut.resize(cut.size() - 100);
    olvane::test::writeFile(olvane::audioFilePath("cut.wav"), cut);
    std::vector<BYTE> otherRate = wavBytes(std::vector<int16_t>(400, 300));
    // Changes one byte of the sample rate and leaves the length alone. The file is still a whole
    // WAV, so it passes the check of a single part and is refused only when it is joined to
    // one.wav.
    otherRate[25] = 0x3E; // 16,000 samples a second instead of 8,000
    olvane::test::writeFile(olvane::audioFilePath("rate.wav"), otherRate);
    struct Case
    {
        const char* name;
        std::vector<olvane::StoreAudioPart> parts;
        const char* switchName; // a stream switch of the stand-in store
        const char* partLine;   // the line that leaves the part out, up to the message's name
        bool stored;            // the message is stored with its other parts
    };
    // Where a good part is present it comes first, so the bad one is named as part 2 and the
    // message is stored with part 1 alone.
    const Case cases[] = {
        {"missing",
         {{"gone.wav"}},
         nullptr,
         "(error) audio part 1 of the message left out of the backup - its audio file is missing from the message "
         "store",
         false},
        {"empty",
         {{"empty.wav"}},
         nullptr,
         "(error) audio part 1 of the message left out of the backup - not a whole WAV file (not a WAV file)",
         false},
        {"no WAV",
         {{"one.wav"}, {"text.wav"}},
         nullptr,
         "(error) audio part 2 of the message left out of the backup - not a whole WAV file (not a WAV file)",
         true},
        {"a data chunk cut short",
         {{"cut.wav"}},
         nullptr,
         "(error) audio part 1 of the message left out of the backup - not a whole WAV file (truncated: the data "
         "chunk declares more bytes than the file holds)",
         false},
        // The store's read fails part-way through the part (after 3,000 of its bytes).
        {"truncated",
         {{"long.wav"}},
         "ReadFailsAfter",
         "(error) audio part 1 of the message left out of the backup - its audio could not be read from the message "
         "store (error-2147287010)",
         false},
        {"another format among WAV parts",
         {{"one.wav"}, {"rate.wav"}},
         nullptr,
         "(error) audio part 2 of the message left out of the backup - it could not be joined to the other parts",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad message stands before the good one, so anything it left behind, such as an open
        // transaction or a file in the temporary folder, would show in the second.
        writeStore({{"ann", "bad", voiceMail("BAD"), c.parts}, {"ann", "good", voiceMail("GOOD"), {{"two.wav"}}}});
        OpenLogFile(strLogFilePath);
        lObjectsLeftOutCount = 0;
        // The switch applies to the whole store, but two.wav is smaller than 3,000 bytes, so the
        // good message is still read to its end. It is cleared right after the export so that it
        // does not reach the next case.
        if (c.switchName)
            olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName, 3000);
        ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
        if (c.switchName)
            olvane::clearSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName);
        EXPECT_EQ(column(rows(), "MessageID"),
                  (c.stored ? std::vector<std::string>{"BAD", "GOOD"} : std::vector<std::string>{"GOOD"}));
        EXPECT_EQ(logLinesWith(std::string(c.partLine) + " - MessageID=BAD, Subject=bad").size(), 1u) << logText();
        if (c.stored) {
            // The whole part alone, and a line saying the message is not whole.
            EXPECT_EQ(wavSamples(attachmentOf("BAD")), std::vector<int16_t>(400, 100));
            EXPECT_EQ(
                logLinesWith("(error) message stored without 1 of its audio parts - MessageID=BAD, Subject=bad").size(),
                1u)
                << logText();
        } else {
            EXPECT_EQ(logLinesWith("(error) message left out of the backup because its audio is not whole - none of "
                                   "its audio parts could be stored - MessageID=BAD, Subject=bad")
                          .size(),
                      1u)
                << logText();
        }
        // One per message, however many error lines it caused: here each bad message has a line
        // for its part and another for the message.
        EXPECT_EQ(lObjectsLeftOutCount, 1);
        EXPECT_EQ(wavSamples(attachmentOf("GOOD")), std::vector<int16_t>(400, 200));
        EXPECT_TRUE(tempFolderIsEmpty());
    }
}

// Adds what a secure message needs: the session-key service, the decrypting library, a password
// for the archives, and an encrypted part named sealed.wav. Tests stop the service or replace its
// keys to make the decryption fail.
class SecureMessageTest : public MailboxExportTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first: it creates the audio folder that sealed.wav is written to,
        // and it sets the server version to 4, which would undo the 7 set below if it ran later.
        MailboxExportTest::SetUp();
        // The keys are written before the service starts, and the test that swaps them keeps to
        // the same order.
        demo::writeSessionKeyService();
        demo::registerServerLibrary(VELKAR_PROGRAM_DIR, "SecMsgServer.so");
        ASSERT_TRUE(daemon.start());
        iServerVersionMajor = 7;
        strSecureMessagePassword = "correct horse";
        optionControls().chkIncludeSecureMessages->setChecked(true);
        // 400 samples of value 300, a value that neither one.wav nor two.wav has, so the decrypted
        // part can be told from the clear ones. The unencrypted copy is deleted once the sealed
        // file exists.
        olvane::test::writeFile(programFolder + "/clear.wav", wavBytes(std::vector<int16_t>(400, 300)));
        demo::sealDemoWav(programFolder + "/clear.wav", olvane::audioFilePath("sealed.wav"));
        fs::remove(programFolder + "/clear.wav");
    }
    void TearDown() override
    {
        // Some tests have already stopped the service themselves, so for them this is a second
        // stop.
        daemon.stop();
        // The password is a global and outlives the fixture, so it is cleared before another test
        // runs.
        strSecureMessagePassword.clear();
        MailboxExportTest::TearDown();
    }

    // The one entry of a zip archive in memory, read with the password (none: without).
    static std::optional<std::vector<BYTE>> unzipped(const std::vector<BYTE>& archive, const char* password)
    {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 leaves the buffer in the caller's hands. libzip reads from it without copying it,
        // so the archive must stay alive until zip_close.
        zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
        zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (zip == nullptr)
            return std::nullopt;
        zip_stat_t st;
        zip_stat_index(zip, 0, 0, &st);
        // Opening an encrypted entry without a password fails and returns null. A wrong password
        // likewise has to end in no value, which is how the tests show that the audio is locked.
        zip_file_t* file = password ? zip_fopen_index_encrypted(zip, 0, 0, password) : zip_fopen_index(zip, 0, 0);
        std::optional<std::vector<BYTE>> out;
        if (file != nullptr) {
            std::vector<BYTE> bytes(st.size);
            // Less than the full size counts as a failure, so a caller never compares half an
            // entry.
            if (zip_fread(file, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size()))
                out = bytes;
            zip_fclose(file);
        }
        zip_close(zip);
        return out;
    }

    olvane::SessionKeyDaemon daemon;
};

TEST_F(SecureMessageTest, ASecureMessageIsStoredAsAnArchiveOnlyThePasswordOpens)
{
    // One clear and one sealed part: a single encrypted part makes the whole message secure, and
    // the clear part goes into the archive too.
    writeStore({{"ann", "secure", voiceMail("SECURE"), {{"one.wav"}, {"sealed.wav", true}}}});
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    const auto written = rows();
    ASSERT_EQ(column(written, "MessageID"), std::vector<std::string>{"SECURE"});
    EXPECT_EQ(written[0].at("IsSecure"), "1");
    const std::vector<BYTE> archive = attachmentOf("SECURE");
    // The two failures come before the success, since the right password opening the archive says
    // nothing about whether others do.
    EXPECT_EQ(unzipped(archive, nullptr), std::nullopt);
    EXPECT_EQ(unzipped(archive, "wrong password"), std::nullopt);
    const auto clear = unzipped(archive, "correct horse");
    ASSERT_TRUE(clear);
    // The joined audio is the 400 samples of the sealed second part, then the beep, then the 400
    // samples of the first part.
    std::vector<int16_t> expected(400, 300); // Exchange: the later part in front
    const auto beep = wavSamples(olvane::test::readFile(programFolder + "/beep.wav")).value();
    expected.insert(expected.end(), beep.begin(), beep.end());
    expected.insert(expected.end(), 400, 100);
    EXPECT_EQ(wavSamples(*clear), expected);
    EXPECT_EQ(lErrorCount, 0) << logText();
    EXPECT_EQ(lObjectsLeftOutCount, 0);
    // No decrypted audio stays in the program folder.
    EXPECT_TRUE(tempFolderIsEmpty());
}

TEST_F(SecureMessageTest, AnArchiveThatCannotBeMadeLeavesNoRowAndNoOpenTransaction)
{
    writeStore({{"ann", "secure", voiceMail("SECURE"), {{"sealed.wav", true}}},
                {"ann", "clear", voiceMail("CLEAR"), {{"two.wav"}}}});
    // A folder where the archive would go: the zip cannot be written.
    fs::create_directories(MessageTempFolder() + "/VELKAR_temp_Message.WAV_secure.zip");
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    EXPECT_EQ(logLinesWith("(error) zipping WAV file into secure attachment failed - message being skipped.").size(),
              1u);
    // The next message is committed: another connection sees it.
    EXPECT_EQ(column(rows(), "MessageID"), std::vector<std::string>{"CLEAR"});
    EXPECT_EQ(lObjectsLeftOutCount, 1);
    // CommitTrans throws when no transaction is running, which proves that the failed message's
    // transaction was ended and not merely passed over.
    EXPECT_THROW(dbMessageBackup->CommitTrans(), VbError) << "no transaction is left open";
}

TEST_F(SecureMessageTest, APartEncryptedWithAnUnknownKeyIsAnErrorAndLeftOut)
{
    writeStore({{"ann", "secure", voiceMail("UNKNOWN"), {{"sealed.wav", true}}}});
    // The service's keys replaced: the part's session key is no longer known.
    daemon.stop();
    fs::remove(platform::machinePath("ZoSessionKeySvr.keys"));
    demo::writeSessionKeyService();
    ASSERT_TRUE(daemon.start());
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    EXPECT_EQ(logLinesWith("(error) decrypting message:").size(), 1u) << logText();
    EXPECT_EQ(lObjectsLeftOutCount, 1);
    // A decryption that fails half-way must not leave its working files behind either.
    EXPECT_TRUE(tempFolderIsEmpty());
}

// With the session-key service down no sealed part can be decrypted: each is left out with
// the decryption's result in its line, never stored as the sealed bytes. Clear parts beside
// it are stored, as the audio of a secure message: in the archive only the password opens.
TEST_F(SecureMessageTest, SealedPartsThatCannotBeDecryptedAreLeftOutWithTheResult)
{
    // The second sealed part is prepared while the service still runs; it is stopped below, before
    // any export.
    olvane::test::writeFile(programFolder + "/clear.wav", wavBytes(std::vector<int16_t>(400, 400)));
    demo::sealDemoWav(programFolder + "/clear.wav", olvane::audioFilePath("sealed2.wav"));
    fs::remove(programFolder + "/clear.wav");
    daemon.stop();
    struct Case
    {
        const char* name;
        std::vector<olvane::StoreAudioPart> parts;
        const char* part; // the part named in the line
        bool stored;      // with its clear part
    };
    // With two sealed parts the line looked for is the one about part 2, as with a clear part in
    // front. The test makes no check of a line about part 1.
    const Case cases[] = {
        {"one sealed part", {{"sealed.wav", true}}, "audio part 1 of the message left out of the backup", false},
        {"two sealed parts",
         {{"sealed.wav", true}, {"sealed2.wav", true}},
         "audio part 2 of the message left out of the backup",
         false},
        {"a clear part, then a sealed one",
         {{"one.wav"}, {"sealed.wav", true}},
         "audio part 2 of the message left out of the backup",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeStore(
            {{"ann", "secure", voiceMail("SEALED"), c.parts}, {"ann", "good", voiceMail("GOOD"), {{"two.wav"}}}});
        OpenLogFile(strLogFilePath);
        lObjectsLeftOutCount = 0;
        ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
        const auto written = rows();
        EXPECT_EQ(column(written, "MessageID"),
                  (c.stored ? std::vector<std::string>{"SEALED", "GOOD"} : std::vector<std::string>{"GOOD"}));
        // Matched by its start up to the part number; the decryption's result follows and is not
        // compared word for word, only the fixed text and the message's name are.
        const std::vector<std::string> leftOut = logLinesWith(std::string("(error) ") + c.part);
        ASSERT_EQ(leftOut.size(), 1u) << logText();
        EXPECT_NE(leftOut[0].find(" - its audio is encrypted and could not be decrypted:"), std::string::npos)
            << leftOut[0];
        EXPECT_NE(leftOut[0].find("MessageID=SEALED, Subject=secure"), std::string::npos) << leftOut[0];
        if (c.stored) {
            // The message stays secure although its sealed part is gone, so the clear part is not
            // stored in the open.
            EXPECT_EQ(written[0].at("IsSecure"), "1");
            const std::vector<BYTE> archive = attachmentOf("SEALED");
            EXPECT_EQ(unzipped(archive, nullptr), std::nullopt);
            const auto clear = unzipped(archive, "correct horse");
            ASSERT_TRUE(clear);
            // Just the 400 samples of one.wav: with a single part left there is nothing to join,
            // so no beep appears.
            EXPECT_EQ(wavSamples(*clear), std::vector<int16_t>(400, 100));
        }
        EXPECT_EQ(lObjectsLeftOutCount, 1);
        EXPECT_TRUE(tempFolderIsEmpty());
    }
}

TEST_F(SecureMessageTest, WithoutTheSessionKeyServiceTheBoxNamesIt)
{
    writeStore({{"ann", "secure", voiceMail("SECURE"), {{"sealed.wav", true}}}});
    daemon.stop();
    // Boxes are shown in an interactive run only; the silent run is covered by the next test.
    bSilentMode = false;
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    EXPECT_EQ(logLinesWith("(error) decrypting message:").size(), 1u) << logText();
    EXPECT_EQ(lObjectsLeftOutCount, 1);
    std::vector<std::string> boxes;
    for (const prompt::Shown& shown : prompt::shown())
        boxes.push_back(shown.text);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 is a test for the start of the text: it gives 0 if the box begins with
    // these words and npos otherwise.
    EXPECT_EQ(boxes[0].rfind("Secure path=", 0), 0u) << boxes[0];
    // The socket path depends on the machine folder of the test, so it is worked out at run time
    // and not written into the expected text.
    EXPECT_NE(boxes[0].find("\r\nThe session-key service ZoSessionKeySvr could not be reached at " +
                            platform::rpcEndpointPath("ZoSessionKeySvr") + ": it is not running."),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("/ZoSessionKeySvr &) and run the export again."), std::string::npos) << boxes[0];
}

// Nobody sees a box in a silent run: the log names the service, its socket and how to
// start it, once however many messages it cost, and the run keeps it for its report.
TEST_F(SecureMessageTest, WithoutTheSessionKeyServiceASilentRunNamesItOnce)
{
    // Two messages that fail for the same reason, so that "once" can be told from "once per
    // message".
    writeStore({{"ann", "secure", voiceMail("SECURE"), {{"sealed.wav", true}}},
                {"ann", "secure too", voiceMail("SECURE2"), {{"sealed.wav", true}}}});
    daemon.stop();
    bSilentMode = true;
    ExportSubscriberMessages("DIR-ANN-0001", "ann", "SUB-ANN");
    // Each message keeps its own error line and its own count; what is reported once is the cause
    // they share.
    EXPECT_EQ(logLinesWith("(error) decrypting message:").size(), 2u) << logText();
    EXPECT_EQ(lObjectsLeftOutCount, 2);
    const auto named = logLinesWith("The session-key service ZoSessionKeySvr could not be reached at " +
                                    platform::rpcEndpointPath("ZoSessionKeySvr"));
    ASSERT_EQ(named.size(), 1u) << logText();
    EXPECT_NE(named[0].find("VELKAR_MACHINE=" + platform::machineFolder()), std::string::npos) << named[0];
    ASSERT_EQ(RunCauses().size(), 1u);
    // The cause kept for the report must be part of the logged line, so that the two do not tell
    // different stories.
    EXPECT_NE(named[0].find(RunCauses()[0]), std::string::npos);
    EXPECT_TRUE(prompt::shown().empty());
}

// The step's two procedures against a server of three subscribers.
class MessageStepTest : public MailboxExportTest
{
protected:
    void SetUp() override
    {
        MailboxExportTest::SetUp();
        // Of the five subscribers, three have a mailbox to export. The one with a Null alias
        // reaches the export and is refused there. The one of type 2 is not chosen at all: it adds
        // no error line, and its id counts as unknown in the filter-file test.
        makeServerDatabase(
            "CREATE TABLE vw_Subscriber (DisplayName TEXT, SubscriberObjectID TEXT, DirectoryID TEXT, Alias TEXT, "
            "SubscriberType INTEGER);"
            "INSERT INTO vw_Subscriber VALUES ('Ann Lee', 'SUB-ANN', 'DIR-ANN-0001', 'ann', 1),"
            "('Bob Roe', 'SUB-BOB', 'DIR-BOB-0002', 'bob', 1), (NULL, 'SUB-SOLO', 'DIR-SOLO-0005', 'solo', 3),"
            "('Nobody', 'SUB-NONE', 'DIR-NONE-0009', NULL, 1), ('Admin', 'SUB-ADM', 'DIR-ADM-0010', 'admin', 2);");
        // Opens dbBackup, which the limited backup below reads its selection from.
        openBackupFromTemplate();
        strSubscriberFilterFile = programFolder + "/SubscriberMessageBackupFilterTable.velkar.txt";
        writeStore({{"ann", "a", voiceMail("ANN"), {{"one.wav"}}},
                    {"bob", "b", voiceMail("BOB"), {{"one.wav"}}},
                    {"solo", "s", voiceMail("SOLO"), {{"one.wav"}}}});
    }

    // The ids in the order they were written, which shows both who was exported and in what order.
    std::vector<std::string> exported() const { return column(rows(), "MessageID"); }

    static std::vector<std::pair<DWORD, std::string>> events()
    {
        std::vector<std::pair<DWORD, std::string>> out;
        for (const auto& r : platform::readEventLog())
            out.emplace_back(r.eventId, r.text);
        return out;
    }
};

TEST_F(MessageStepTest, AllSubscribersOrTheChosenOnesOfALimitedBackup)
{
    // The start and end events 4 and 5 are written in a silent run; the filter-file test checks
    // that an interactive one leaves them out.
    bSilentMode = true;
    ExportSubscriberMessages_Olvane();
    EXPECT_EQ(exported(), (std::vector<std::string>{"ANN", "BOB", "SOLO"}));
    // The row without an alias cannot be exported: its error line.
    EXPECT_EQ(logLinesWith("(error) ").size(), 1u) << logText();
    EXPECT_EQ(logLinesWith("    Export of all subscriber messages complete").size(), 1u);
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, std::string>>{{4, ""}, {5, ""}}));

    // Cleared between the two runs, or the three rows of the full export would be counted with the
    // limited one.
    freshMessageDatabase();
    bLimitedBackup = true;
    // Only the first of the four rows selects a mailbox, its id matching despite the case. The
    // others fail on one point each: not selected, no subscriber id, and an object type other than
    // 1.
    dbBackup->Execute("INSERT INTO ObjectsToBackup (ObjectType, SubscriberObjectID, ObjectID, Selected) VALUES "
                      "(1, 'sub-solo', 'CH-1', 1), (1, 'SUB-BOB', 'CH-2', 0), (1, NULL, 'CH-3', 1), "
                      "(3, 'SUB-ANN', 'CH-4', 1)");
    ExportSubscriberMessages_Olvane();
    EXPECT_EQ(exported(), std::vector<std::string>{"SOLO"});
    // Set back because it is a global that would limit the exports of later tests.
    bLimitedBackup = false;
}

TEST_F(MessageStepTest, TheFilterFileNamesTheMailboxes)
{
    const std::string invalid = "(error) invalid line in message filter file=";
    const std::string unknown = "(warning) subscriber found in filter file no longer found in Olvane directory.";
    struct Case
    {
        const char* name;
        std::optional<std::string> file; // none: no filter file
        std::vector<std::string> exported;
        size_t invalidLines;
        size_t unknownLines;
    };
    const std::string header = "ALIAS, EXTENSION, SUBSCRIBEROBJECTID\r\n";
    // The first line is skipped as the header, and the mailboxes follow the order of the file, so
    // bob comes before ann. A line with fewer than three fields is invalid, the blank one
    // included, which makes three. An id named twice is exported twice. A quote belongs to the id
    // and is looked up as such: the "OR" line matches nobody instead of everybody.
    const Case cases[] = {
        {"no file", std::nullopt, {}, 0, 0},
        {"header only", header, {}, 0, 0},
        {"two subscribers", header + "bob, 101, SUB-BOB\r\nann, 100, SUB-ANN\r\n", {"BOB", "ANN"}, 0, 0},
        {"short lines", header + "ann, 100\r\nann\r\n\r\nbob, 101, SUB-BOB\r\n", {"BOB"}, 3, 0},
        {"a subscriber twice", header + "ann, 100, SUB-ANN\r\nann, 100, sub-ann\r\n", {"ANN", "ANN"}, 0, 0},
        {"unknown and unchosen ids",
         header + "x, 1, SUB-GONE\r\nadm, 2, SUB-ADM\r\nann, 100, SUB-ANN\r\n",
         {"ANN"},
         0,
         2},
        {"blanks around the id", header + "ann, 100,   SUB-ANN  \r\n", {"ANN"}, 0, 0},
        {"a quote in the id", header + "ann, 100, SUB-ANN' OR 'a'='a\r\nbob, 1, SUB-'BOB\r\n", {}, 0, 2},
    };
    bSilentMode = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenLogFile(strLogFilePath);
        freshMessageDatabase();
        // The event log is a file that outlasts a case, so it is deleted to let the check below
        // see this case's events alone.
        fs::remove(platform::machinePath("eventlog.db"));
        // Removed even when the case writes its own, so that the case without a file does not find
        // the one left by an earlier case.
        fs::remove(strSubscriberFilterFile);
        if (c.file)
            std::ofstream(strSubscriberFilterFile, std::ios::binary) << *c.file;
        ExportSubscriberMessagesBasedOnFilterFile();
        EXPECT_EQ(exported(), c.exported);
        EXPECT_EQ(logLinesWith(invalid).size(), c.invalidLines) << logText();
        EXPECT_EQ(logLinesWith(unknown).size(), c.unknownLines);
        if (!c.file) {
            EXPECT_EQ(logLinesWith("(error) option to restrict messages based on filter file set, but filter file is "
                                   "not found on the system.")
                          .size(),
                      1u);
            // This event is written although the run is interactive, unlike the start and end
            // events.
            EXPECT_EQ(events(),
                      (std::vector<std::pair<DWORD, std::string>>{
                          {3, "Message backup restricted to selected subscribers but filter file not found."}}));
        } else {
            EXPECT_TRUE(events().empty()) << "no start or end events in an interactive run";
        }
    }
}

// A store whose pages cannot be read is never an empty mailbox: each mailbox it fails is
// an error line, a line naming the mailbox and one object left out, and the step goes on.
TEST_F(MessageStepTest, AMailboxTheStoreCannotReadIsLoggedAndCountedAsLeftOut)
{
    // A kind of damage, given as the tables and indexes whose pages are overwritten, and the line
    // it must leave for each of the three mailboxes.
    struct Case
    {
        const char* name;
        std::vector<std::string> pages;
        const char* line; // once per mailbox
    };
    // The index is damaged along with its table, so the read fails whichever of the two it goes
    // through. With the audio parts gone the messages themselves are still found, so the line is
    // the one for a message without streams and not the one for a mailbox.
    const Case cases[] = {
        {"mailboxes", {"Mailbox"}, "(error) message store could not be read - messages of user="},
        {"messages", {"Message", "MessageByMailbox"}, "(error) message store could not be read - messages of user="},
        {"audio parts", {"AudioPart", "sqlite_autoindex_AudioPart_1"}, "(warning) message with no valid streams"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, as the case before it has overwritten pages of the manifest.
        writeStore({{"ann", "a", voiceMail("ANN"), {{"one.wav"}}},
                    {"bob", "b", voiceMail("BOB"), {{"one.wav"}}},
                    {"solo", "s", voiceMail("SOLO"), {{"one.wav"}}}});
        // Damaged after the log-on, which would refuse the store: the reads meet it.
        ASSERT_EQ(objTeskSession->Logon(), S_OK);
        ASSERT_TRUE(olvane::overwriteManifestPages(platform::machinePath(olvane::kMessageStoreManifest), c.pages));
        OpenLogFile(strLogFilePath);
        lObjectsLeftOutCount = 0;
        ExportSubscriberMessages_Olvane();
        EXPECT_TRUE(exported().empty());
        EXPECT_EQ(logLinesWith(c.line).size(), 3u) << logText();
        // One for each of the three mailboxes. The subscriber without an alias is refused with an
        // error line but is not counted here.
        EXPECT_EQ(lObjectsLeftOutCount, 3);
        // One error line with the store's code for each mailbox.
        EXPECT_EQ(logLinesWith("(error) -2147023887 (Automation error: the message store's manifest is damaged, or "
                               "does not hold what it listed) in procedure ExportSubscriberMessages")
                      .size(),
                  3u);
        // These two lines would mean that a failed read had been taken for a missing user or an
        // empty inbox.
        EXPECT_EQ(logLinesWith("could not find subscriber in TESK").size(), 0u);
        EXPECT_EQ(logLinesWith("User's inbox message count is 0").size(), 0u);
        // The step still reaches its end after all three mailboxes have failed.
        EXPECT_EQ(logLinesWith("    Export of all subscriber messages complete").size(), 1u);
    }
}

} // namespace
