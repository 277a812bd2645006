// CKxRegKey::ConnectRemote and CheckRemoteRegistryService: this machine's registry by
// any of its names, any other machine refused with event 103, and the events the check
// writes for a remote registry service that is missing, stopped or running.

#include "Common/Src/KxRegKey.h"

#include "Common/Src/KxEventLog.h"
#include "platform/eventlog/EventLog.h"
#include "platform/process/ServiceControl.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Windows describes its services under this key, so creating it is how a test makes the service
// exist.
constexpr const OLECHAR* kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\RemoteRegistry";

// The records of the server's source: event id and texts (the help link, empty here,
// comes last).
std::vector<platform::StoredEvent> serverEvents()
{
    std::vector<platform::StoredEvent> events;
    EXPECT_TRUE(platform::readStoredEvents(0, true, 100, &events));
    // Other sources may write to the same log; dropping their records lets the tests count and
    // index the rest directly.
    std::erase_if(events, [](const platform::StoredEvent& e) { return e.source != "ZorvaOlvane_KxQm"; });
    return events;
}

class KxRegKeyRemoteTest : public ::testing::Test
{
protected:
    // The help link is the last text of a record and is expected to be empty, so it is reset
    // before the test and again after it.
    KxRegKeyRemoteTest() { KxResetHelpLink(); }
    ~KxRegKeyRemoteTest() override { KxResetHelpLink(); }

    platform::TempMachineFolder m_machine;
};

TEST_F(KxRegKeyRemoteTest, ThisMachineIsReachedByAnyOfItsNames)
{
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero byte stays as terminator even if
    // a long name is cut.
    gethostname(host, sizeof host - 1);
    const std::u16string hostName = platform::utf8ToUtf16(host);
    // Three spellings of this machine: a dot, the host name after two backslashes, and the bare
    // host name.
    for (const std::u16string& machine : {std::u16string(u"."), u"\\\\" + hostName, hostName}) {
        SCOPED_TRACE(platform::utf16ToUtf8(machine));
        CKxRegKey* pKey = nullptr;
        ASSERT_EQ(CKxRegKey::ConnectRemote(machine.c_str(), HKEY_LOCAL_MACHINE, &pKey), ERROR_SUCCESS);
        ASSERT_NE(pKey, nullptr);
        EXPECT_TRUE(pKey->IsRemote());
        // ConnectRemote drops the status of opening the path, so this is where a failure to open
        // would show.
        EXPECT_TRUE(pKey->IsOpen());
        EXPECT_EQ(pKey->GetRoot(), HKEY_LOCAL_MACHINE);
        EXPECT_EQ(std::u16string(pKey->GetPath()), u"Software\\Tavrel");
        EXPECT_EQ(pKey->SetDWORD(u"Reached", 1), ERROR_SUCCESS);
        delete pKey;
    }
    // The remote root is the predefined key itself: the local registry stays usable.
    CKxRegKey after(HKEY_LOCAL_MACHINE, u"Software\\Tavrel", FALSE);
    DWORD value = 0;
    EXPECT_EQ(after.GetDWORD(u"Reached", &value), ERROR_SUCCESS);
    // The service check runs only after a failed connection, so three successful ones must leave
    // no event.
    EXPECT_TRUE(serverEvents().empty());
}

TEST_F(KxRegKeyRemoteTest, AnotherMachineIsRefusedWithEvent103)
{
    // A marker that is never dereferenced; finding it unchanged afterwards proves that a failed
    // call does not touch the pointer.
    CKxRegKey* pKey = reinterpret_cast<CKxRegKey*>(0x1);
    EXPECT_EQ(CKxRegKey::ConnectRemote(u"ELSEWHERE", HKEY_LOCAL_MACHINE, &pKey), ERROR_BAD_NETPATH);
    EXPECT_EQ(pKey, reinterpret_cast<CKxRegKey*>(0x1));
    // The null pointer is refused before any connection is tried, so this call adds no event and
    // the count below stays at one.
    EXPECT_EQ(CKxRegKey::ConnectRemote(u"ELSEWHERE", HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);

    const auto events = serverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, 103u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].category, 0);
    // The texts are the machine, the message and the help link. ERROR_BAD_NETPATH is 53, or 0x35,
    // hence 0x80070035.
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"ELSEWHERE", "OpenSCManager failed 0x80070035", ""}));
}

TEST_F(KxRegKeyRemoteTest, TheCheckTellsWhyTheServiceIsOutOfReach)
{
    struct Case
    {
        const char* what;
        bool described;
        DWORD state; // 0: no state kept
        std::vector<DWORD> events;
        std::string message;
    };
    // A service without a key gives status 1060 (0x424), so the check fails with 103. A described
    // service is reached, and then only its state decides between 104 and silence.
    const Case cases[] = {
        {"not described", false, 0, {103}, "OpenService of RemoteRegistry failed 0x80070424"},
        {"stopped by default", true, 0, {104}, ""},
        {"stopped", true, platform::SERVICE_STOPPED, {104}, ""},
        {"running", true, platform::SERVICE_RUNNING, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a machine folder of its own, so neither the service key nor the events of
        // the case before are seen.
        platform::TempMachineFolder machine;
        if (c.described) {
            CKxRegKey service(HKEY_LOCAL_MACHINE, kServiceKey, TRUE);
            ASSERT_EQ(service.SetDWORD(u"Type", platform::SERVICE_WIN32_OWN_PROCESS), ERROR_SUCCESS);
            // State 0 writes no CurrentState at all; the expected 104 shows that such a service
            // counts as not running.
            if (c.state != 0) {
                ASSERT_EQ(service.SetDWORD(u"CurrentState", c.state), ERROR_SUCCESS);
            }
        }
        // Null stands for this machine and is recorded as an empty first text.
        CKxRegKey::CheckRemoteRegistryService(nullptr);
        const auto events = serverEvents();
        std::vector<DWORD> ids;
        for (const auto& event : events)
            ids.push_back(event.eventId);
        EXPECT_EQ(ids, c.events);
        // The running case leaves no record, so events[0] may be read only after this test.
        if (!events.empty()) {
            EXPECT_EQ(events[0].strings, (std::vector<std::string>{"", c.message, ""}));
        }
    }
}

} // namespace
