// Event objects: manual and automatic reset, waits released by another thread, and
// handles that are not (or no longer) events.

#include "platform/kernel/Event.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

// Far longer than any wait below needs; only the outcome is checked, never the time.
constexpr DWORD kGenerousMs = 60000;

TEST(EventTest, ResetRulesDecideWhatTheNextWaitSees)
{
    struct Case
    {
        BOOL manualReset;
        BOOL initialState;
        bool set;
        DWORD firstWait;
        DWORD secondWait;
    };
    const Case cases[] = {
        {TRUE, TRUE, false, WAIT_OBJECT_0, WAIT_OBJECT_0}, // manual: stays signalled
        {FALSE, TRUE, false, WAIT_OBJECT_0, WAIT_TIMEOUT}, // automatic: one wait takes it
        {TRUE, FALSE, false, WAIT_TIMEOUT, WAIT_TIMEOUT},  {TRUE, FALSE, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, FALSE, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.manualReset << c.initialState << c.set);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        if (c.set) {
            EXPECT_TRUE(SetEvent(event));
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(EventTest, AnotherThreadReleasesTheWait)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([event] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(EventTest, HandlesThatAreNoEventsFail)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    for (HANDLE handle : {event, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x1234)}) {
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_FALSE(ResetEvent(handle));
        EXPECT_FALSE(CloseHandle(handle));
    }
    // Named events and security attributes are not offered.
    int attributes = 0;
    EXPECT_EQ(CreateEventW(&attributes, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Name"), nullptr);
}

} // namespace
} // namespace platform
