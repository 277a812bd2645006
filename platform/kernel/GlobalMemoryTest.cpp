#include "platform/kernel/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct AllocCase
{
    UINT flags;
    size_t bytes;
};

TEST(GlobalMemoryTest, BlocksHaveTheirSizeAndZeroInitIsZero)
{
    const AllocCase cases[] = {{GMEM_FIXED, 0}, {GMEM_FIXED, 1}, {GMEM_MOVEABLE, 17}, {GHND, 0}, {GHND, 4096}};
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GlobalSize(h), c.bytes);
        auto* p = static_cast<unsigned char*>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        if (c.flags & GMEM_ZEROINIT) {
            for (size_t i = 0; i < c.bytes; ++i)
                ASSERT_EQ(p[i], 0) << i;
        }
        std::memset(p, 0xAB, c.bytes); // the whole block is ours to write
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(GlobalMemoryTest, LockCountRisesAndFallsAsWindowsKeepsIt)
{
    HGLOBAL h = GlobalAlloc(GHND, 8);
    void* first = GlobalLock(h);
    EXPECT_EQ(GlobalLock(h), first); // the bytes stay where they are
    EXPECT_TRUE(GlobalUnlock(h));    // still locked once
    EXPECT_FALSE(GlobalUnlock(h));   // now unlocked
    EXPECT_FALSE(GlobalUnlock(h));   // unlocking an unlocked block changes nothing
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_FALSE(GlobalUnlock(h));
    GlobalFree(h);
}

TEST(GlobalMemoryTest, NullHandlesAndImpossibleSizesAreRefused)
{
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_FALSE(GlobalUnlock(nullptr));
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    // Sizes whose header would wrap the address range get no block.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX - 8), nullptr);
}

} // namespace
