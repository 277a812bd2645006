/*
 * Runs the event log against a temporary machine folder. The tests cover the registry values of a
 * source, the content and order of the records and the mode of the file, the refusal of a foreign
 * file, and two processes that append at the same time. They report through reportEvent and look
 * at the result through readEventLog, so a fault in either one shows up here.
 */
#include "platform/win/EventLog.h"

#include "platform/win/Registry.h"
#include "platform/win/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// GoogleTest builds a new fixture for each test, so the tests do not share a machine folder
// object.
class EventLogTest : public ::testing::Test
{
protected:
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
    // The helper also checks the stored type, since a number saved as text could otherwise pass
    // unnoticed.
    const auto text = [key](const char* name) {
        char buffer[256] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        return std::string(buffer);
    };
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

    // A backslash would make the source two key levels, and an empty name would address the parent
    // key; both must be refused.
    registration.source = "Bad\\Source";
    EXPECT_FALSE(registerEventSource(registration));
    registration.source.clear();
    EXPECT_FALSE(registerEventSource(registration));
}

TEST_F(EventLogTest, RecordsComeBackOldestFirst)
{
    // Reading before anything was reported must give an empty list and not fail.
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
    EXPECT_EQ(records[1].text, "Backup failed\nDisk full");
    EXPECT_EQ(records[2].source, "GroupDump");
    EXPECT_EQ(records[2].text, "");
    EXPECT_TRUE(std::regex_match(records[2].timeWritten, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << records[2].timeWritten;

    struct stat st = {};
    ASSERT_EQ(stat(m_machine.file("eventlog.db").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits, so none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// SQLite opens such a file without complaint and notices only on the first read that it is no
// database. The final comparison shows that the refused call left the content unchanged.
TEST_F(EventLogTest, ALogThatIsNotOursIsNeitherReadNorWritten)
{
    const std::string path = m_machine.file("eventlog.db");
    {
        std::ofstream out(path, std::ios::binary);
        out << "not an event log";
    }
    EXPECT_FALSE(reportEvent("VELKARExport", 1, EventType::Error, {"lost?"}));
    EXPECT_TRUE(readEventLog().empty());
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
            // The call stands before "&& ok", so a failed report does not stop the later ones;
            // with the order reversed, they would be skipped.
            for (DWORD i = 0; i < 20; ++i)
                ok = reportEvent("Writer" + std::to_string(p), i, EventType::Information, {"line"}) && ok;
            // _exit ends the child without running destructors or the rest of the test, which
            // belong to the parent process.
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<EventRecord> records = readEventLog();
    // Two writers with 20 events each make 40 records; fewer would mean that one process had lost
    // or overwritten the other's.
    ASSERT_EQ(records.size(), 40u);
    // Each writer's records keep their order.
    DWORD next[2] = {0, 0};
    // The writers may interleave in any way, so each has its own counter: Writer0 0, Writer1 0,
    // Writer0 1 is as valid as one writer after the other.
    for (const EventRecord& record : records) {
        const int writer = record.source == "Writer1" ? 1 : 0;
        EXPECT_EQ(record.eventId, next[writer]++);
    }
}

} // namespace
} // namespace platform
