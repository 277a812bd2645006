/*
 * Checks the critical section with real threads and the block holder with a scripted lock that
 * counts calls and throws on demand. The threaded test shows that one thread can nest holders
 * while another stays out until the outermost one is gone. The scripted tests compare call counts,
 * so they need no timing.
 */
#include "Common/Src/KxLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(KxLockTest, NestedHoldersInOneThreadAndASecondThreadWaits)
{
    CKxCritSect lock;
    std::atomic<bool> taken{false};
    std::thread other;
    {
        CKxAutoLock outer(&lock, true);
        {
            CKxAutoLock inner(&lock, true);
            other = std::thread([&] {
                CKxAutoLock holder(&lock, true);
                taken = true;
            });
            // The pause gives the other thread time to reach Lock(). A slow thread leaves the flag
            // false too, so timing cannot make the check fail wrongly.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(taken);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(taken); // the outer holder still has it
    }
    // Joining has to wait until the outer holder is gone; inside its block the two threads would
    // wait for each other for ever.
    other.join();
    EXPECT_TRUE(taken);
}

// Counts its calls; throws from the calls it is told to.
class ScriptedLock : public CKxLock
{
public:
    void Lock() override
    {
        // Counted before the throw, so that a failing call shows up in the totals as well.
        ++locks;
        if (throwOnLock)
            throw E_FAIL;
    }
    void Unlock() override
    {
        ++unlocks;
        if (throwOnUnlock)
            throw E_FAIL;
    }

    int locks = 0;
    int unlocks = 0;
    bool throwOnLock = false;
    bool throwOnUnlock = false;
};

struct HolderCase
{
    bool lockNow;
    bool throwOnLock;
    bool throwOnUnlock;
    int locks;
    int unlocks;
};

const HolderCase kHolders[] = {
    {true, false, false, 1, 1},
    {true, true, false, 1, 0}, // a Lock() that threw is never undone
    {true, false, true, 1, 1}, // a throwing Unlock() does not escape
    {false, false, false, 0, 0},
};

TEST(KxLockTest, AHolderUnlocksOnlyWhatItLocked)
{
    for (const HolderCase& c : kHolders) {
        ScriptedLock lock;
        lock.throwOnLock = c.throwOnLock;
        lock.throwOnUnlock = c.throwOnUnlock;
        bool blockRan = false;
        {
            CKxAutoLock holder(&lock, c.lockNow);
            blockRan = true;
        }
        // Shows that an exception from Lock() did not leave the holder's constructor.
        EXPECT_TRUE(blockRan);
        EXPECT_EQ(lock.locks, c.locks);
        EXPECT_EQ(lock.unlocks, c.unlocks);
    }
}

TEST(KxLockTest, TheLockIsGivenBackWhenTheBlockThrows)
{
    ScriptedLock lock;
    try {
        CKxAutoLock holder(&lock, true);
        throw E_OUTOFMEMORY;
    } catch (HRESULT) {
    }
    // Nothing in the block calls Unlock(), so the count can only come from the holder's destructor
    // during unwinding.
    EXPECT_EQ(lock.unlocks, 1);
}

} // namespace
