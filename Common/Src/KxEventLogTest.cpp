// CKxEventLog, CKxEventLogRecord and the message files against the event log of a
// fresh machine folder: records written with the help link and read back in both
// directions with their messages and categories, and message files and names that are
// missing, malformed or too long.

#include "Common/Src/KxEventLog.h"

#include "Common/Src/KxMessageFile.h"
#include "Common/Src/KxRegKey.h"
#include "platform/eventlog/EventLog.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Typed as HRESULT to match the methods' return type. The end of the log comes back as plain 259,
// not wrapped as 0x80070103.
constexpr HRESULT kNoMoreRecords = ERROR_NO_MORE_ITEMS;

std::string utf8(const CKxString& s)
{
    return platform::utf16ToUtf8(s.GetText());
}

// Opens and closes its own log, under a source name different from that of the log being watched,
// so a caller on another thread shares no CKxEventLog with it.
void writeRecord(const OLECHAR* text)
{
    CKxEventLog log(u"OtherSource");
    const OLECHAR* strings[] = {text};
    EXPECT_EQ(log.Report(4, 0, 1, nullptr, 1, 0, strings, nullptr), S_OK);
}

// The help link and the message-file cache belong to the process and outlive a test, so both are
// emptied before and after. The machine folder is a member: it exists before the constructor body
// runs and is still there while the destructor body empties the cache.
class KxEventLogTest : public ::testing::Test
{
protected:
    KxEventLogTest()
    {
        KxResetHelpLink();
        KxMessageFileCache().RemoveAll();
    }
    ~KxEventLogTest() override
    {
        KxResetHelpLink();
        KxMessageFileCache().RemoveAll();
    }

    // Writes a message file and registers the source with it.
    std::string registerSource(const std::string& source, const std::string& messages,
                               const std::string& categoryFile = "")
    {
        const std::string path = m_machine.file("EVT_" + source + ".msg");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the source is registered.
        std::ofstream(path) << messages;
        platform::EventSourceRegistration registration;
        registration.source = source;
        registration.eventMessageFile = path;
        registration.categoryMessageFile = categoryFile.empty() ? path : categoryFile;
        // EXPECT is needed here because the ASSERT macros return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(platform::registerEventSource(registration));
        return path;
    }

    // A failed ASSERT in here leaves this helper alone; the calling test goes on and fails later
    // on its own checks.
    void setHelpWebServer(const OLECHAR* value)
    {
        CKxRegKey key;
        ASSERT_EQ(key.AppendPath(u"KxLogMgr\\1.0"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(u"Help Web Server", value), ERROR_SUCCESS);
    }

    // Writes records 1..count under "TestSource", each with its number as its text.
    void writeNumbered(int count, const std::string& padding = "")
    {
        CKxEventLog log(u"TestSource");
        for (int i = 1; i <= count; ++i) {
            // In an empty log the leading number equals the record number, which lets a test
            // compare the two.
            const std::u16string text = platform::utf8ToUtf16(std::to_string(i) + padding);
            const OLECHAR* strings[] = {text.c_str()};
            ASSERT_EQ(log.Report(4, 0, 1, nullptr, 1, 0, strings, nullptr), S_OK);
        }
    }

    platform::TempMachineFolder m_machine;
};

// Null and an empty string are different inputs here: a null helpWebServer writes no setting at
// all, while "" writes an empty one.
struct HelpLinkCase
{
    const char* name;
    const OLECHAR* helpWebServer; // null: no value
    const char* serverMessages;   // null: the server's source is not registered
    const char* link;
};

// In the first case %1 is replaced by the address from the setting. The others each break one link
// in that chain and must still produce an empty last string.
const HelpLinkCase kHelpLinks[] = {
    {"message 105 with the address", u"http://help.example", "105\tFor more information see %1.\n",
     "For more information see http://help.example."},
    {"no setting", nullptr, "105\tFor more information see %1.\n", ""},
    {"an empty setting", u"", "105\tFor more information see %1.\n", ""},
    {"a message file without message 105", u"http://help.example", "100\tSomething else\n", ""},
    {"no message file for the server", u"http://help.example", nullptr, ""},
};

TEST_F(KxEventLogTest, EveryReportEndsOnTheHelpLink)
{
    for (const HelpLinkCase& c : kHelpLinks) {
        SCOPED_TRACE(c.name);
        // A new folder for each case hides the fixture's one, so the log starts empty and exactly
        // two records are expected. The link is then reset, or the first case's text would carry
        // over.
        platform::TempMachineFolder machine;
        KxResetHelpLink();
        if (c.helpWebServer != nullptr)
            setHelpWebServer(c.helpWebServer);
        if (c.serverMessages != nullptr) {
            const std::string path = machine.file("server.msg");
            std::ofstream(path) << c.serverMessages;
            ASSERT_TRUE(platform::registerEventSource({"ZorvaOlvane_KxQm", path, path, "", 0, 7}));
        }
        CKxEventLog log(u"KxTest");
        const OLECHAR* strings[] = {u"file.cpp", u"121", u"80004005H", u"\r\ndetails"};
        ASSERT_EQ(log.Report(1, 0, 100, nullptr, 4, 0, strings, nullptr), S_OK);
        // In the case that yields a link, the first Report builds it and this one finds it already
        // built; both records must read the same.
        ASSERT_EQ(log.Report(1, 0, 100, nullptr, 4, 0, strings, nullptr), S_OK);

        const std::vector<platform::EventRecord> records = platform::readEventLog();
        ASSERT_EQ(records.size(), 2u);
        // The record's text joins the strings with line feeds, so the link follows the fourth
        // separator. With an empty link the text still ends in that line feed, which shows that
        // the extra string was written.
        for (const platform::EventRecord& record : records)
            EXPECT_EQ(record.text, std::string("file.cpp\n121\n80004005H\n\r\ndetails\n") + c.link);
    }
}

TEST_F(KxEventLogTest, TheHelpLinkIsKeptOnceBuilt)
{
    setHelpWebServer(u"http://first.example");
    const std::string path = m_machine.file("server.msg");
    std::ofstream(path) << "105\tSee %1\n";
    ASSERT_TRUE(platform::registerEventSource({"ZorvaOlvane_KxQm", path, path, "", 0, 7}));
    CKxEventLog log(u"KxTest");
    ASSERT_EQ(log.Report(1, 0, 100, nullptr, 0, 0, nullptr, nullptr), S_OK);
    // The changed address must have no effect, because the link built by the first Report is used
    // until KxResetHelpLink.
    setHelpWebServer(u"http://second.example");
    ASSERT_EQ(log.Report(1, 0, 100, nullptr, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(utf8(KxHelpLink()), "See http://first.example");
    // The server's message file is freed after the link is built, not kept in the cache.
    EXPECT_EQ(KxMessageFileCache().GetCount(), 0);
}

TEST_F(KxEventLogTest, ARecordComesBackWithItsFieldsMessageAndCategory)
{
    registerSource("TestSource", "1\tLoaded mailbox%n\n3\tCopied %1 messages of %2 in %3.\n"
                                 "7\tExport category\n");
    CKxEventLog log(u"TestSource");
    ASSERT_EQ(log.GetLastOpenError(), S_OK);
    const OLECHAR* strings[] = {u"12", u"Dana Orr", u"", u"extra"};
    const BYTE data[] = {1, 2, 3, 4, 5};
    // Type 2, category 7 and event 3 all differ, so a mix-up between these fields would show. Four
    // strings go in, and the help link makes the fifth.
    ASSERT_EQ(log.Report(2, 7, 3, nullptr, 4, sizeof data, strings, data), S_OK);

    CKxEventLogRecord rec;
    ASSERT_EQ(log.MoveFirst(rec), S_OK);
    EXPECT_EQ(rec.GetRecordNumber(), 1u);
    EXPECT_EQ(rec.GetEventID(), 3u);
    EXPECT_EQ(rec.GetEventType(), 2);
    EXPECT_EQ(rec.GetCategory(), 7);
    EXPECT_EQ(utf8(rec.GetSourceName()), "TestSource");
    EXPECT_FALSE(rec.GetComputerName().IsEmpty());
    EXPECT_NE(rec.GetTimeGenerated(), 0u);
    ASSERT_EQ(rec.GetDataLength(), sizeof data);
    EXPECT_EQ(std::vector<BYTE>(rec.GetData(), rec.GetData() + sizeof data), std::vector<BYTE>(data, data + 5));
    ASSERT_EQ(rec.GetNumStrings(), 5u);
    EXPECT_EQ(utf8(rec.GetString(1)), "Dana Orr");
    // An empty string in the middle must keep its place, or "extra" would move from index 3 to 2.
    EXPECT_EQ(utf8(rec.GetString(2)), "");
    EXPECT_EQ(utf8(rec.GetString(4)), ""); // the help link, with no log manager settings
    EXPECT_EQ(utf8(rec.GetString(5)), "String index out of bounds");

    CKxString text;
    rec.GetMessageText(text);
    // %3 takes the empty third string, hence the space before the point. The message does not use
    // "extra" or the help link.
    EXPECT_EQ(utf8(text), "Copied 12 messages of Dana Orr in .");
    rec.GetCategoryText(text);
    EXPECT_EQ(utf8(text), "Export category");

    CKxEventLogRecord copy(rec);
    // Assigning an empty record frees rec's arrays, so the checks below would fail if copy shared
    // them.
    rec = CKxEventLogRecord();
    EXPECT_EQ(utf8(copy.GetString(1)), "Dana Orr");
    EXPECT_EQ(copy.GetData()[4], 5);
}

struct MoveCase
{
    const char* name;
    int records;
    size_t padding; // characters added to each record's text
};

// The cases are sized against the 2048-byte buffer. The source name alone takes 22 bytes with its
// zero, so 120 records need more than 2640 bytes. With 3000 characters of padding, one text is
// over 6000 bytes and cannot fit until the buffer grows.
const MoveCase kMoves[] = {
    {"one record", 1, 0},
    {"a few records in one buffer", 5, 0},
    {"many records over several buffers", 120, 0},
    {"records larger than the buffer", 6, 3000},
};

TEST_F(KxEventLogTest, RecordsAreWalkedInBothDirectionsAndStopAtTheEnds)
{
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.name);
        platform::TempMachineFolder machine;
        writeNumbered(c.records, std::string(c.padding, 'x'));
        // Cuts the padding off the end before parsing: "3" followed by 3000 x's has 3001
        // characters, so one is kept and gives 3.
        const auto number = [&c](const CKxEventLogRecord& rec) {
            return std::stoi(utf8(rec.GetString(0)).substr(0, utf8(rec.GetString(0)).size() - c.padding));
        };

        CKxEventLog log(u"TestSource");
        CKxEventLogRecord rec;
        ASSERT_EQ(log.MoveFirst(rec), S_OK);
        for (int i = 1; i <= c.records; ++i) {
            EXPECT_EQ(number(rec), i);
            EXPECT_EQ(rec.GetRecordNumber(), static_cast<DWORD>(i));
            if (i < c.records) {
                ASSERT_EQ(log.MoveNext(rec), S_OK);
            }
        }
        // The failed move must change neither rec nor the position, so the last record's number is
        // checked in both.
        EXPECT_EQ(log.MoveNext(rec), kNoMoreRecords);
        EXPECT_EQ(number(rec), c.records); // left untouched
        DWORD current = 0;
        log.GetCurrentRecordNumber(&current);
        EXPECT_EQ(current, static_cast<DWORD>(c.records));

        // A second log object starts the backward walk with no buffer or position left from the
        // forward one.
        CKxEventLog back(u"TestSource");
        ASSERT_EQ(back.MoveLast(rec), S_OK);
        for (int i = c.records; i >= 1; --i) {
            EXPECT_EQ(number(rec), i);
            if (i > 1) {
                ASSERT_EQ(back.MovePrev(rec), S_OK);
            }
        }
        EXPECT_EQ(back.MovePrev(rec), kNoMoreRecords);
        back.GetCurrentRecordNumber(&current);
        EXPECT_EQ(current, 1u);
        // Padded records cannot be read with the opening size, so a larger value shows that the
        // buffer was grown for them.
        if (c.padding > 0) {
            EXPECT_GT(back.GetBufferSize(), 2048u);
        }
    }
}

TEST_F(KxEventLogTest, CountsBackupAndClear)
{
    writeNumbered(3);
    CKxEventLog log(u"TestSource");
    DWORD count = 0;
    DWORD oldest = 0;
    ASSERT_EQ(log.GetNumberOfRecords(&count), S_OK);
    ASSERT_EQ(log.GetOldestRecord(&oldest), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(oldest, 1u);

    const std::u16string backup = platform::utf8ToUtf16(m_machine.file("backup.evt"));
    ASSERT_EQ(log.Backup(backup.c_str()), S_OK);
    // A backup does not overwrite an existing file; error 183 comes back as 0x800700B7.
    EXPECT_EQ(log.Backup(backup.c_str()), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(log.Clear(), S_OK);
    ASSERT_EQ(log.GetNumberOfRecords(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // On an empty log both ends report 259 instead of success with an empty record.
    CKxEventLog fresh(u"TestSource");
    CKxEventLogRecord rec;
    EXPECT_EQ(fresh.MoveFirst(rec), kNoMoreRecords);
    EXPECT_EQ(fresh.MoveLast(rec), kNoMoreRecords);
}

TEST_F(KxEventLogTest, ALogThatDidNotOpenFailsEveryCallAndMayBeOpenedLater)
{
    // The constructor does not throw on an unreachable machine. The reason stays in
    // GetLastOpenError (53 becomes 0x80070035), while later calls report the invalid handle
    // instead.
    CKxEventLog remote(u"TestSource", u"\\\\another-machine");
    EXPECT_EQ(remote.GetLastOpenError(), HRESULT_FROM_WIN32(ERROR_BAD_NETPATH));
    EXPECT_EQ(remote.Report(1, 0, 100, nullptr, 0, 0, nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    CKxEventLogRecord rec;
    EXPECT_EQ(remote.MoveFirst(rec), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));

    CKxEventLog unnamed(u"");
    EXPECT_EQ(unnamed.GetLastOpenError(), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));

    // An empty machine name means this machine, so the log opens. After Close the same object
    // fails like one that never opened, until Open is called again.
    CKxEventLog local(u"TestSource", u"");
    EXPECT_EQ(local.GetLastOpenError(), S_OK);
    EXPECT_EQ(local.Close(), S_OK);
    EXPECT_EQ(local.Report(1, 0, 100, nullptr, 0, 0, nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(local.Open(), S_OK);
    EXPECT_EQ(local.Report(1, 0, 100, nullptr, 0, 0, nullptr, nullptr), S_OK);
}

TEST_F(KxEventLogTest, ReportRefusesStringsAndDataItCannotRead)
{
    CKxEventLog log(u"TestSource");
    EXPECT_EQ(log.Report(1, 0, 100, nullptr, 2, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(log.Report(1, 0, 100, nullptr, 0, 8, nullptr, nullptr), E_INVALIDARG);
    // 0xFFFF strings plus the help link make 0x10000, which does not fit a WORD and would wrap to
    // 0.
    std::vector<const OLECHAR*> many(0xFFFF, u"x");
    EXPECT_EQ(log.Report(1, 0, 100, nullptr, 0xFFFF, 0, many.data(), nullptr), E_INVALIDARG);
    // The refusals must come before anything reaches the log, so no partial record is left.
    EXPECT_TRUE(platform::readEventLog().empty());
}

struct MessageFileCase
{
    const char* name;
    const char* messages; // the message file's content
    DWORD eventId;
    std::vector<std::u16string> strings;
    const char* message;
};

// In "%2 then %1%%" with a and b, the inserts give b and a, and the doubled percent sign gives
// one. "%100" is consumed as one number and yields nothing, so "x%100y" becomes "xy". With no
// strings, even %n stays as written. In the malformed case, 99999999999 does not fit a 32-bit id,
// yet the valid line after it is still found.
const MessageFileCase kMessageFiles[] = {
    {"inserts in any order", "5\t%2 then %1%%\n", 5, {u"a", u"b"}, "b then a%"},
    {"an insert past the record's strings", "5\tOnly %1 and %3\n", 5, {u"one"}, "Only one and"},
    {"an insert number too large", "5\tx%100y\n", 5, {u"one"}, "xy"},
    {"an insert that is no number", "5\t%x and %\n", 5, {u"one"}, "%x and %"},
    {"no strings leave the inserts as written", "5\tGot %1 of %2%n\n", 5, {}, "Got %1 of %2%n"},
    {"a missing message", "4\tOther\n", 5, {u"one"}, ""},
    {"malformed lines are passed over", "five\tNo\n\t6\n99999999999\tBig\n5\tYes %1\n", 5, {u"x"}, "Yes x"},
    {"a Windows line end", "5\tLine %1\r\n", 5, {u"x"}, "Line x"},
};

TEST_F(KxEventLogTest, MessagesAreFormattedFromTheSourcesMessageFile)
{
    for (const MessageFileCase& c : kMessageFiles) {
        SCOPED_TRACE(c.name);
        // Every case reuses the name TestSource, so a file cached by the previous case would
        // otherwise answer for this one.
        KxMessageFileCache().RemoveAll();
        registerSource("TestSource", c.messages);
        CKxMessageFile* pFile = KxMessageFileCache().Find(u"TestSource");
        ASSERT_NE(pFile, nullptr);
        std::vector<const OLECHAR*> args;
        for (const std::u16string& s : c.strings)
            args.push_back(s.c_str());
        // Starts with old text so that the missing-message case proves the output is emptied, not
        // just left alone.
        CKxString text(u"stale");
        pFile->FormatMessage(text, c.eventId, args.empty() ? nullptr : args.data(), static_cast<DWORD>(args.size()),
                             FALSE);
        EXPECT_EQ(utf8(text), c.message);
    }
}

TEST_F(KxEventLogTest, AMessageLongerThanTheFirstBufferIsFormattedWhole)
{
    const std::string longText(3000, 'm');
    // Message 5 is longer than the first buffer and must come out complete with its insert.
    // Message 6, at 70000 characters, is expected to give an empty text, not a shortened one.
    registerSource("TestSource", "5\t" + longText + "%1\n6\t" + std::string(70000, 'z') + "\n");
    CKxMessageFile file(u"TestSource");
    const OLECHAR* args[] = {u"!"};
    CKxString text;
    file.FormatMessage(text, 5, args, 1, FALSE);
    EXPECT_EQ(utf8(text), longText + "!");
    file.FormatMessage(text, 6, nullptr, 0, FALSE);
    EXPECT_EQ(utf8(text), "");
}

struct SourceCase
{
    const char* name;
    std::string eventFile;    // as registered; "@" stands for the machine folder
    std::string categoryFile; // as registered; empty: not registered
    bool messages;            // event texts come out
    bool categoryModule;      // a separate category file was loaded
};

// The event file value is taken as one full path: two names joined by a semicolon load nothing,
// and neither does a bare "ev.msg", though that file exists in the folder. When both values name
// the same file, no separate category module is loaded and the category text comes from the event
// file.
const SourceCase kSources[] = {
    {"one file for both", "@/ev.msg", "@/ev.msg", true, false},
    {"a separate category file", "@/ev.msg", "@/cat.msg", true, true},
    {"several files separated by semicolons", "@/ev.msg;@/cat.msg", "", false, false},
    {"a relative file name", "ev.msg", "", false, false},
    {"a missing file", "@/missing.msg", "", false, false},
    {"a folder", "@", "", false, false},
    {"a name longer than any path", "@/" + std::string(5000, 'n') + ".msg", "", false, false},
    {"an environment reference", "%VELKAR_MACHINE%/ev.msg", "", true, false},
};

TEST_F(KxEventLogTest, MessageFilesAreLoadedAsTheSourceRegisteredThem)
{
    std::ofstream(m_machine.file("ev.msg")) << "1\tEvent one\n2\tShared category\n";
    std::ofstream(m_machine.file("cat.msg")) << "2\tOwn category\n";
    const std::string folder = m_machine.file("");
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        const auto place = [&folder](std::string path) {
            // The folder text's last character is dropped because the cases supply their own slash
            // after "@".
            for (size_t at = path.find('@'); at != std::string::npos; at = path.find('@'))
                path.replace(at, 1, folder.substr(0, folder.size() - 1));
            return path;
        };
        ASSERT_TRUE(platform::registerEventSource({"TestSource", place(c.eventFile), place(c.categoryFile), "", 0, 7}));
        // Built directly instead of through the cache, so each pass reads the registration just
        // written.
        CKxMessageFile file(u"TestSource");
        EXPECT_EQ(file.IsLoaded(), c.messages);
        EXPECT_EQ(file.HasCategoryModule(), c.categoryModule);
        CKxString text;
        file.FormatMessage(text, 1, nullptr, 0, FALSE);
        EXPECT_EQ(utf8(text), c.messages ? "Event one" : "");
        file.FormatMessage(text, 2, nullptr, 0, TRUE);
        // Message 2 is in both files with different texts, so the result tells which file
        // answered: the category file if loaded, else the event file, else neither.
        EXPECT_EQ(utf8(text), c.categoryModule ? "Own category" : c.messages ? "Shared category" : "");
    }
}

TEST_F(KxEventLogTest, ASourceNameWithAPointIsItsOwnMessageFile)
{
    const std::string path = m_machine.file("direct.msg");
    std::ofstream(path) << "9\tDirect %1\n";
    CKxMessageFileCache cache;
    CKxMessageFile* pFile = cache.Find(platform::utf8ToUtf16(path).c_str());
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(pFile->IsLoaded());
    const OLECHAR* args[] = {u"hit"};
    CKxString text;
    pFile->FormatMessage(text, 9, args, 1, FALSE);
    EXPECT_EQ(utf8(text), "Direct hit");
    // A second lookup of the same name must return the same object and add no entry, so the count
    // stays at 1.
    EXPECT_EQ(cache.Find(platform::utf8ToUtf16(path).c_str()), pFile);
    EXPECT_EQ(cache.GetCount(), 1);
    cache.RemoveAll();
    EXPECT_EQ(cache.GetCount(), 0);
}

TEST_F(KxEventLogTest, ARecordWrittenByAnotherThreadSignalsTheEvent)
{
    constexpr DWORD kGenerousMs = 60000; // only the outcome is checked, never the time
    CKxEventLog log(u"TestSource");
    // The second argument makes this an auto-reset event: a successful wait also clears it, so
    // each later wait needs a new signal.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(log.NotifyChange(event), S_OK);
    // Asking for notification must not set the event by itself; otherwise the wait after the
    // thread starts would prove nothing.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    std::thread writer([] { writeRecord(u"from a thread"); });
    EXPECT_EQ(WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
    writer.join();

    // A closed log hears nothing more, and asks with a handle that is none.
    ASSERT_EQ(log.Close(), S_OK);
    // The result is ignored because the event may or may not be set here. Waiting with 0 clears
    // it, so a signal seen after the next write could not be an old one.
    WaitForSingleObject(event, 0); // what is left of the last write
    writeRecord(u"after the close");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // 0x80070006 is error 6, invalid handle, in HRESULT form: after Close there is no log handle
    // to pass on.
    EXPECT_EQ(log.NotifyChange(event), static_cast<HRESULT>(0x80070006));
    CloseHandle(event);
}

} // namespace
