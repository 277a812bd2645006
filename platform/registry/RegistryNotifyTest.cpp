// Change notifications on registry keys: which changes signal the event for which
// filter, changes made by another thread or process, the key deleted or its handle
// closed, the synchronous form, and the status codes of bad requests.

#include "platform/registry/Registry.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/SecurityDescriptor.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Far longer than a change takes to be seen; only the outcome is checked, never the time.
constexpr DWORD kGenerousMs = 60000;

// Creates the key if it is missing and opens it otherwise, so the same call sets up a key, adds
// one as a change, or gets a second handle. The caller closes the handle.
HKEY open(const char16_t* path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// Opens and closes a handle of its own, so a change can be made on another thread without touching
// the handle that is being watched.
void setNumber(const char16_t* path, const char16_t* name, DWORD number)
{
    HKEY key = open(path);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives each test a watched key with a child and an old value, an unrelated key, and one event
// that is not signalled yet.
class RegistryNotifyTest : public ::testing::Test
{
protected:
    RegistryNotifyTest()
    {
        RegCloseKey(open(u"Software\\Watched\\Child"));
        RegCloseKey(open(u"Software\\Unrelated"));
        setNumber(u"Software\\Watched", u"Old", 1);
        // Manual reset: once signalled it stays so until ResetEvent, which tests that use it twice
        // must call in between.
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~RegistryNotifyTest() override { CloseHandle(m_event); }

    // As a member it is built before the constructor body runs, so the keys made there land in
    // this folder.
    TempMachineFolder m_machine;
    HANDLE m_event = nullptr;
};

// Runs each pair of filter and change against a new store and event. A case that should fire waits
// for the signal; one that should not only looks once.
TEST_F(RegistryNotifyTest, EachFilterHearsItsOwnKindOfChange)
{
    // A bare 20-byte header with all offsets 0, so it names no owner. Setting it still counts as a
    // security change. The action captures it by reference, so it must outlive the map's use.
    const std::string owner = [] {
        std::string sd(20, '\0');
        sd[0] = 1;
        const WORD control = SE_SELF_RELATIVE;
        std::memcpy(sd.data() + 2, &control, 2);
        return sd;
    }();
    // Cases find their action by name through at(), which throws on a misspelt name instead of
    // testing nothing.
    const std::map<std::string, std::function<void()>> actions = {
        {"value of the key", [] { setNumber(u"Software\\Watched", u"New", 2); }},
        {"value deleted",
         [] {
             HKEY key = open(u"Software\\Watched");
             RegDeleteValueW(key, u"Old");
             RegCloseKey(key);
         }},
        {"value below", [] { setNumber(u"Software\\Watched\\Child", u"New", 2); }},
        {"key added", [] { RegCloseKey(open(u"Software\\Watched\\Added")); }},
        {"key deleted below", [] { RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Watched\\Child"); }},
        {"key added further below", [] { RegCloseKey(open(u"Software\\Watched\\Child\\Deeper")); }},
        {"security",
         [&owner] {
             HKEY key = open(u"Software\\Watched");
             RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, owner.data());
             RegCloseKey(key);
         }},
        {"another key", [] { setNumber(u"Software\\Unrelated", u"New", 2); }},
    };
    struct Case
    {
        DWORD filter;
        BOOL subtree;
        const char* action;
        bool fires;
    };
    // Without subtree, a name filter hears direct children come and go but not "Deeper", a
    // grandchild. Values need subtree to be heard even one level down. ATTRIBUTES and SECURITY
    // both hear the security change, because the watch compares the same serial for both.
    const Case cases[] = {
        {REG_NOTIFY_CHANGE_LAST_SET, FALSE, "value of the key", true},
        {REG_NOTIFY_CHANGE_LAST_SET, FALSE, "value deleted", true},
        {REG_NOTIFY_CHANGE_LAST_SET, FALSE, "value below", false},
        {REG_NOTIFY_CHANGE_LAST_SET, TRUE, "value below", true},
        {REG_NOTIFY_CHANGE_LAST_SET, TRUE, "key added", false},
        {REG_NOTIFY_CHANGE_NAME, FALSE, "key added", true},
        {REG_NOTIFY_CHANGE_NAME, FALSE, "key deleted below", true},
        {REG_NOTIFY_CHANGE_NAME, FALSE, "value of the key", false},
        {REG_NOTIFY_CHANGE_NAME, FALSE, "key added further below", false},
        {REG_NOTIFY_CHANGE_NAME, TRUE, "key added further below", true},
        {REG_NOTIFY_CHANGE_SECURITY, FALSE, "security", true},
        {REG_NOTIFY_CHANGE_ATTRIBUTES, FALSE, "security", true},
        {REG_NOTIFY_CHANGE_LAST_SET, FALSE, "security", false},
        {REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, TRUE, "another key", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " filter " << c.filter << " subtree " << c.subtree);
        // A new store for each case, so a child deleted or a value added by one case cannot affect
        // the next. The keys have to be made again in it.
        TempMachineFolder machine;
        RegCloseKey(open(u"Software\\Watched\\Child"));
        RegCloseKey(open(u"Software\\Unrelated"));
        setNumber(u"Software\\Watched", u"Old", 1);
        HKEY key = open(u"Software\\Watched");
        // An event of its own: closing the key ends a notification with a signal.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Comes after all the setup: the request remembers the serials as they are now, so the
        // writes above do not count as changes.
        ASSERT_EQ(RegNotifyChangeKeyValue(key, c.subtree, c.filter, event, TRUE), ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT); // nothing changed yet
        std::thread changer(actions.at(c.action));
        changer.join();
        // The change is in the store before the wait looks, so a look settles it.
        EXPECT_EQ(WaitForSingleObject(event, c.fires ? kGenerousMs : 0), c.fires ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        // Closed only after the result is checked, since closing would itself signal the event in
        // the cases that must stay silent.
        RegCloseKey(key);
        CloseHandle(event);
    }
}

TEST_F(RegistryNotifyTest, AWaitingThreadHearsAnotherProcess)
{
    HKEY key = open(u"Software\\Watched");
    ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE), ERROR_SUCCESS);
    // The child is made before the waiting thread (a fork copies no running thread's
    // locks) and writes once the parent lets it, most likely while the thread waits.
    int go[2];
    // The pipe holds the child back: its read blocks until the parent writes one byte.
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        char byte = 0;
        // The child drops its copy of the write end, so that if the parent goes away the read
        // returns 0 and the child exits instead of blocking for good.
        close(go[1]);
        if (read(go[0], &byte, 1) != 1)
            _exit(2);
        // The child opens a handle of its own, with just the right to set values, and writes to
        // the sub-key, which the parent hears because it asked for the subtree.
        HKEY mine = nullptr;
        const DWORD number = 5;
        const bool written =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Watched\\Child", 0, KEY_SET_VALUE, &mine) == ERROR_SUCCESS &&
            RegSetValueExW(mine, u"FromChild", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) ==
                ERROR_SUCCESS;
        // _exit runs no destructors or exit handlers, so the fixture's teardown is left to the
        // parent. The exit code carries the result, since a failed check in the child would not
        // reach the parent's test run.
        _exit(written ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    close(go[0]);
    // Starts as WAIT_FAILED, so the test cannot pass unless the thread stored a real result.
    std::atomic<DWORD> waited{WAIT_FAILED};
    std::thread waiter([this, &waited] { waited = WaitForSingleObject(m_event, kGenerousMs); });
    EXPECT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    waiter.join();
    EXPECT_EQ(waited.load(), WAIT_OBJECT_0);

    // A notification fires once: the next change needs a new request.
    ASSERT_TRUE(ResetEvent(m_event));
    setNumber(u"Software\\Watched", u"Again", 1);
    EXPECT_EQ(WaitForSingleObject(m_event, 0), WAIT_TIMEOUT);
    RegCloseKey(key);
}

TEST_F(RegistryNotifyTest, TheKeyDeletedOrItsHandleClosedEndsTheNotification)
{
    struct Case
    {
        const char* what;
        bool deleteKey;
    };
    // Both rounds share m_event, which the first leaves signalled, hence the reset. No value is
    // written in either round, so the signal can only come from the notification ending.
    for (const Case& c : {Case{"handle closed", false}, Case{"key deleted", true}}) {
        SCOPED_TRACE(c.what);
        HKEY key = open(u"Software\\Watched\\Child");
        ASSERT_TRUE(ResetEvent(m_event));
        ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE), ERROR_SUCCESS);
        std::atomic<DWORD> waited{WAIT_FAILED};
        // It does not matter whether the wait begins before or after the key goes: a look at the
        // watch finds the handle closed or the key deleted and signals the event.
        std::thread waiter([this, &waited] { waited = WaitForSingleObject(m_event, kGenerousMs); });
        if (c.deleteKey)
            EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Watched\\Child"), ERROR_SUCCESS);
        else
            RegCloseKey(key);
        waiter.join();
        EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
        // Deleting the key leaves this handle open, so it still has to be closed; in the other
        // round that has been done already.
        if (c.deleteKey)
            RegCloseKey(key);
    }
}

TEST_F(RegistryNotifyTest, TheSynchronousFormReturnsAtTheChange)
{
    HKEY key = open(u"Software\\Watched");
    std::atomic<bool> returned{false};
    std::atomic<LONG> status{-1};
    std::thread watcher([&] {
        // With no event and fAsynchronous FALSE, the call makes its own event and blocks this
        // thread until a watched change or the closing of the handle.
        status = RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE);
        // Set after the status, so the loop below stops only once the result is there.
        returned = true;
    });
    // The request may not be made yet when a change comes, so changes go on until it
    // returns; the bound only keeps a broken build from hanging.
    for (int i = 0; i < 6000 && !returned; ++i) {
        setNumber(u"Software\\Watched", u"Tick", static_cast<DWORD>(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!returned)
        RegCloseKey(key); // ends the request, so the thread can be joined
    watcher.join();
    EXPECT_EQ(status.load(), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryNotifyTest, BadRequestsGiveTheirStatusCodes)
{
    HKEY key = open(u"Software\\Watched");
    HKEY noNotify = open(u"Software\\Watched", KEY_QUERY_VALUE);
    // Made and closed at once, to have a handle value that no longer refers to an open event.
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    struct Case
    {
        const char* what;
        HKEY key;
        DWORD filter;
        HANDLE event;
        LONG status;
    };
    // The filter and the event's presence are checked first, then the key and its right, and a
    // closed event is noticed only when the watch is attached. REG_NOTIFY_THREAD_AGNOSTIC is
    // accepted beside a kind of change; alone it would count as no filter.
    const Case cases[] = {
        {"no filter", key, 0, m_event, ERROR_INVALID_PARAMETER},
        {"unknown filter bit", key, REG_NOTIFY_CHANGE_NAME | 0x100, m_event, ERROR_INVALID_PARAMETER},
        {"thread agnostic", key, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_THREAD_AGNOSTIC, m_event, ERROR_SUCCESS},
        {"no event", key, REG_NOTIFY_CHANGE_NAME, nullptr, ERROR_INVALID_PARAMETER},
        {"closed event", key, REG_NOTIFY_CHANGE_NAME, closed, ERROR_INVALID_HANDLE},
        {"no KEY_NOTIFY", noNotify, REG_NOTIFY_CHANGE_NAME, m_event, ERROR_ACCESS_DENIED},
        {"not a key", reinterpret_cast<HKEY>(0x10), REG_NOTIFY_CHANGE_NAME, m_event, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegNotifyChangeKeyValue(c.key, FALSE, c.filter, c.event, TRUE), c.status) << c.what;
    RegCloseKey(noNotify);
    // The "thread agnostic" request is still pending on this handle; closing it here ends that one
    // while m_event still exists.
    RegCloseKey(key);
}

} // namespace
} // namespace platform
