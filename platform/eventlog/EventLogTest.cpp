/*
 * Runs the event log end to end against a temporary machine folder: events go in through
 * reportEvent or writeEvent, land in an SQLite file called eventlog.db, and come back as plain
 * records, as stored events or through Win32-style handle calls. Registration through the registry
 * links a source to a message file, which decides the message a record is read back with. Several
 * tests fork, because the log is shared between processes and both its creation and its change
 * notifications must work across them. Two tables drive the message formatting and the handle
 * reads, one case per row.
 */
#include "platform/eventlog/EventLog.h"

#include "platform/eventlog/EventLogApi.h"

#include "platform/kernel/Event.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

class EventLogTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own folder. The
    // tests that expect exact record counts or start from a log that does not exist yet depend on
    // this.
    TempMachineFolder m_machine;
};

TEST_F(EventLogTest, RegistrationWritesTheSourceKey)
{
    EventSourceRegistration registration;
    registration.source = "VELKARExport";
    registration.eventMessageFile = "/opt/velkar/VELKARExport";
    registration.categoryMessageFile = "/opt/velkar/categories";
    registration.parameterMessageFile = "/opt/velkar/parameters";
    registration.categoryCount = 3;
    registration.typesSupported = 7;
    ASSERT_TRUE(registerEventSource(registration));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VELKARExport", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    // The buffer starts zeroed, so a failed query yields an empty string and not leftover bytes.
    // The checks are EXPECT and not ASSERT because a fatal assertion returns void and cannot be
    // used in a lambda that returns a value.
    const auto text = [key](const char* name) {
        char buffer[256] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        return std::string(buffer);
    };
    // A failed query leaves the value at 0, which matches neither of the expected numbers 3 and 7,
    // so the comparison fails as well.
    const auto number = [key](const char* name) {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        return value;
    };
    EXPECT_EQ(text("EventMessageFile"), "/opt/velkar/VELKARExport");
    EXPECT_EQ(text("CategoryMessageFile"), "/opt/velkar/categories");
    EXPECT_EQ(text("ParameterMessageFile"), "/opt/velkar/parameters");
    EXPECT_EQ(number("CategoryCount"), 3u);
    EXPECT_EQ(number("TypesSupported"), 7u);
    RegCloseKey(key);

    // The source becomes the last element of a registry path, where a backslash would start a
    // further level and an empty name would leave no key of its own. The other fields stay valid,
    // so the name alone causes both refusals.
    registration.source = "Bad\\Source";
    EXPECT_FALSE(registerEventSource(registration));
    registration.source.clear();
    EXPECT_FALSE(registerEventSource(registration));
}

TEST_F(EventLogTest, RecordsComeBackOldestFirst)
{
    // No log exists yet: reading it gives an empty list, not an error.
    EXPECT_TRUE(readEventLog().empty());
    ASSERT_TRUE(reportEvent("VELKARExport", 1001, EventType::Information, {"Backup started"}));
    ASSERT_TRUE(reportEvent("VELKARExport", 1002, EventType::Error, {"Backup failed", "Disk full"}));
    ASSERT_TRUE(reportEvent("GroupDump", 7, EventType::Warning, {}));

    const std::vector<EventRecord> records = readEventLog();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].source, "VELKARExport");
    EXPECT_EQ(records[0].eventId, 1001u);
    EXPECT_EQ(records[0].type, EventType::Information);
    EXPECT_EQ(records[0].text, "Backup started");
    EXPECT_EQ(records[1].type, EventType::Error);
    // The strings of one event are joined by a newline in text, and an event without strings has
    // empty text, as the third record shows.
    EXPECT_EQ(records[1].text, "Backup failed\nDisk full");
    EXPECT_EQ(records[2].source, "GroupDump");
    EXPECT_EQ(records[2].text, "");
    // The value depends on the clock, so only its form is checked: date and time to the second,
    // joined by T, without a zone.
    EXPECT_TRUE(std::regex_match(records[2].timeWritten, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << records[2].timeWritten;

    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits with the
    // permissions, so the mode must be exactly read and write for the owner.
    struct stat st = {};
    ASSERT_EQ(stat(m_machine.file("eventlog.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(EventLogTest, ALogThatIsNotOursIsNeitherReadNorWritten)
{
    const std::string path = m_machine.file("eventlog.db");
    {
        // The inner scope closes the stream, which puts the text on disk before the log code opens
        // the same path.
        std::ofstream out(path, std::ios::binary);
        out << "not an event log";
    }
    EXPECT_FALSE(reportEvent("VELKARExport", 1, EventType::Error, {"lost?"}));
    EXPECT_TRUE(readEventLog().empty());
    // The bytes are compared, because the failed report must also have left the foreign file as it
    // was.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "not an event log");
}

TEST_F(EventLogTest, ProcessesAppendToOneLog)
{
    // Both start before the log exists, so they also race to create it.
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            bool ok = true;
            // The report stands before "&& ok", so a failed write is remembered but does not stop
            // the remaining ones from being tried.
            for (DWORD i = 0; i < 20; ++i)
                ok = reportEvent("Writer" + std::to_string(p), i, EventType::Information, {"line"}) && ok;
            // _exit leaves without running destructors or exit handlers, so the child neither
            // carries on with the parent's test nor tears down the fixture the parent still uses.
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    // Both children must have ended before the log is read, or the count could fall short of 2 x
    // 20 = 40.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<EventRecord> records = readEventLog();
    ASSERT_EQ(records.size(), 40u);
    // Each writer's records keep their order.
    DWORD next[2] = {0, 0};
    // The two writers may interleave in whatever way they like. The order Writer0/0, Writer1/0,
    // Writer1/1, Writer0/1 passes, since each source has its own counter, while a lost, repeated
    // or swapped record of one writer breaks its sequence.
    for (const EventRecord& record : records) {
        const int writer = record.source == "Writer1" ? 1 : 0;
        EXPECT_EQ(record.eventId, next[writer]++);
    }
}

// One formatting case: the pattern, the strings to insert and the message expected from them.
struct MessageCase
{
    const char* pattern;
    std::vector<std::string> strings;
    const char* message;
};

// With no strings, "%n%1" loses its line break along with the insert, leaving just "Backup
// stopped.". A missing %3 in the middle leaves the spaces on both sides, hence the double space.
// "%10" is read as the tenth insert, giving "j" and not "a0". An unknown sequence such as %x and a
// lone % at the end are kept as written.
const MessageCase kMessages[] = {
    {"Backup started.", {}, "Backup started."},
    {"Backup stopped.%n%1", {"Disk full"}, "Backup stopped.\nDisk full"},
    {"Backup stopped.%n%1", {}, "Backup stopped."},
    {"%2 before %1", {"one", "two"}, "two before one"},
    {"100%% of %1, %3 missing", {"rows"}, "100% of rows,  missing"},
    {"%10 is the tenth", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "j is the tenth"},
    {"a %x and a trailing %", {}, "a %x and a trailing %"},
};

TEST_F(EventLogTest, MessagesAreFormattedWithTheirInsertedTexts)
{
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatEventMessage(c.pattern, c.strings), c.message);
    }
}

TEST_F(EventLogTest, RecordsCarryTheMessageOfTheSourcesMessageFile)
{
    const std::string messages = m_machine.file("EVT_Test.msg");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the source is registered. The first line has no tab and is therefore no message; only
    // numbers 1 and 3 are defined.
    std::ofstream(messages) << "# a comment line\n1\tThe run started.\n3\tThe run stopped:%n%1\n";
    EventSourceRegistration registration;
    registration.source = "TestSource";
    registration.eventMessageFile = messages;
    ASSERT_TRUE(registerEventSource(registration));

    ASSERT_TRUE(reportEvent("TestSource", 1, EventType::Information, {}));
    ASSERT_TRUE(reportEvent("TestSource", 3, EventType::Error, {"the disk is full"}));
    // The file has no message 9, so the record's own text serves as its message. The unregistered
    // source on the next line falls back in the same way.
    ASSERT_TRUE(reportEvent("TestSource", 9, EventType::Information, {"no message for this one"}));
    ASSERT_TRUE(reportEvent("Unregistered", 1, EventType::Information, {"plain text"}));

    const std::vector<EventRecord> records = readEventLog();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "The run started.");
    EXPECT_EQ(records[1].message, "The run stopped:\nthe disk is full");
    // The text keeps the raw string although the message was built from it.
    EXPECT_EQ(records[1].text, "the disk is full");
    EXPECT_EQ(records[2].message, "no message for this one");
    EXPECT_EQ(records[3].message, "plain text");
}

TEST_F(EventLogTest, ALogOfTheFirstLayoutIsReadAndGainsMessages)
{
    // Builds a log of layout 1 by hand: the table has no columns for messages, categories or data.
    // The \n is resolved by C++, so the row holds a real line break between its two strings.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_machine.file("eventlog.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE event(id INTEGER PRIMARY KEY, source TEXT NOT NULL, event_id INTEGER NOT NULL,"
                           " type INTEGER NOT NULL, text TEXT NOT NULL, time_written TEXT NOT NULL);"
                           "PRAGMA application_id = 1447773516; PRAGMA user_version = 1;"
                           "INSERT INTO event VALUES (1, 'Old', 2, 4, 'old text\nsecond', '2026-01-01T00:00:00');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed first, so that the log code does not meet a second open connection to the file.
    sqlite3_close(db);

    // Read before anything is written, so the old layout has to be readable as it stands; with no
    // stored message, the text is returned in its place.
    std::vector<EventRecord> records = readEventLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "old text\nsecond");
    // Writing to the old log must succeed and must keep the old row, so the count goes from 1 to
    // 2.
    ASSERT_TRUE(reportEvent("New", 1, EventType::Information, {"new text"}));
    records = readEventLog();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "old text\nsecond");
    EXPECT_EQ(records[1].message, "new text");

    // Read by handle, the old record's joined text comes back as its strings.
    std::vector<StoredEvent> stored;
    ASSERT_TRUE(readStoredEvents(0, true, 10, &stored));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].strings, (std::vector<std::string>{"old text", "second"}));
    // The row holds its time as text while a stored event holds a number, so a value other than
    // zero shows that it was converted.
    EXPECT_NE(stored[0].timeWritten, 0u);
    EXPECT_EQ(stored[1].strings, (std::vector<std::string>{"new text"}));
}

// One call of ReadEventLogW with the status and the record numbers it should give.
struct ReadCase
{
    const char* name;
    DWORD flags;
    // A record number for the seek reads; the sequential reads pass 0.
    DWORD offset;
    // In bytes, and a multiple of 4, since the test allocates the buffer in DWORDs.
    DWORD size;
    LONG status;
    std::vector<DWORD> numbers; // the records read, in order
};

// A seek includes the record it names: from 2 in a log of three, forwards gives 2, 3 and backwards
// gives 2, 1. A read needs exactly one direction and a kind, sequential or seek; both directions
// at once, or no kind, is an invalid parameter. The failing cases expect no records.
const ReadCase kReads[] = {
    {"forwards from the oldest", EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, 4096, ERROR_SUCCESS, {1, 2, 3}},
    {"backwards from the newest",
     EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ,
     0,
     4096,
     ERROR_SUCCESS,
     {3, 2, 1}},
    {"seek forwards", EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 2, 4096, ERROR_SUCCESS, {2, 3}},
    {"seek backwards", EVENTLOG_SEEK_READ | EVENTLOG_BACKWARDS_READ, 2, 4096, ERROR_SUCCESS, {2, 1}},
    {"seek past the end", EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 9, 4096, ERROR_HANDLE_EOF, {}},
    {"a buffer too small for one record",
     EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ,
     0,
     40,
     ERROR_INSUFFICIENT_BUFFER,
     {}},
    {"both directions",
     EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ | EVENTLOG_BACKWARDS_READ,
     0,
     4096,
     ERROR_INVALID_PARAMETER,
     {}},
    {"no kind of read", EVENTLOG_FORWARDS_READ, 0, 4096, ERROR_INVALID_PARAMETER, {}},
};

TEST_F(EventLogTest, RecordsAreReadByHandleInThePlatformsLayout)
{
    // This record alone carries a category (3) and binary data (9, 8, 7), which the loop below
    // checks when it meets record number 1.
    ASSERT_TRUE(writeEvent({"Reader", 1, 4, 3, {"one"}, {9, 8, 7}}));
    ASSERT_TRUE(reportEvent("Reader", 2, EventType::Warning, {"two", "2"}));
    ASSERT_TRUE(reportEvent("Reader", 3, EventType::Error, {}));
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        HEVENTLOG log = nullptr;
        // Opened anew for each case, so a sequential read starts at the end its direction calls
        // for and not where the previous case stopped.
        ASSERT_EQ(OpenEventLogW(nullptr, u"Reader", &log), ERROR_SUCCESS);
        // DWORD elements give the records aligned storage: 4096 bytes are 1024 elements, 40 bytes
        // are 10.
        std::vector<DWORD> buffer(c.size / sizeof(DWORD));
        DWORD read = 0;
        DWORD needed = 0;
        EXPECT_EQ(ReadEventLogW(log, c.flags, c.offset, buffer.data(), c.size, &read, &needed), c.status);
        if (c.status == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_GT(needed, c.size);
        }
        std::vector<DWORD> numbers;
        // Walks the packed records by their own lengths. After a failed read the byte count is
        // still 0, so the loop does not run and the list stays empty, as those cases expect.
        for (DWORD at = 0; at < read;) {
            EVENTLOGRECORD record;
            std::memcpy(&record, reinterpret_cast<const BYTE*>(buffer.data()) + at, sizeof record);
            numbers.push_back(record.RecordNumber);
            if (record.RecordNumber == 1) {
                EXPECT_EQ(record.EventCategory, 3);
                EXPECT_EQ(record.DataLength, 3u);
                EXPECT_EQ(record.NumStrings, 1);
                // DataOffset counts from the start of its record, so the record's position in the
                // buffer is added.
                EXPECT_EQ(reinterpret_cast<const BYTE*>(buffer.data())[at + record.DataOffset], 9);
            }
            // Must stop the test before the step: a length of 0 would keep the loop on the same
            // record for ever.
            ASSERT_GE(record.Length, sizeof record);
            at += record.Length;
        }
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(CloseEventLog(log), ERROR_SUCCESS);
    }
}

TEST_F(EventLogTest, ANotificationHearsEveryWriteUntilTheLogIsClosed)
{
    constexpr DWORD kGenerousMs = 60000; // only the outcome is checked, never the time
    HEVENTLOG log = nullptr;
    ASSERT_EQ(OpenEventLogW(nullptr, u"Watcher", &log), ERROR_SUCCESS);
    // Auto-reset and initially unsignalled: a wait that succeeds also clears the event, so each
    // later wait needs a new signal.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(NotifyChangeEventLog(nullptr, event), ERROR_INVALID_HANDLE);
    EXPECT_EQ(NotifyChangeEventLog(log, nullptr), ERROR_INVALID_HANDLE);
    // Registered before the log exists: its first write creates it.
    ASSERT_EQ(NotifyChangeEventLog(log, event), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    // The first round creates the log and the second writes to an existing one.
    // NotifyChangeEventLog is not called again in between, so one registration has to serve
    // repeated writes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        if (child == 0)
            _exit(reportEvent("Writer", 7, EventType::Information, {"from a child"}) ? 0 : 1);
        ASSERT_GT(child, 0);
        // The write happens in the child, so the signal has to cross from one process to the
        // other.
        EXPECT_EQ(WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // One write may take more than one commit (the first makes the log): the rest
        // of it is taken by one more look, and then nothing was written since.
        WaitForSingleObject(event, 0);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
    // A write from within the watching process must signal the event too.
    std::thread writer([] { reportEvent("Writer", 8, EventType::Information, {"from a thread"}); });
    EXPECT_EQ(WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
    writer.join();

    // Closing the log ends the notification but not the event, which the test created and closes
    // itself.
    ASSERT_EQ(CloseEventLog(log), ERROR_SUCCESS);
    ASSERT_TRUE(reportEvent("Writer", 9, EventType::Information, {"after the close"}));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

} // namespace
} // namespace platform
