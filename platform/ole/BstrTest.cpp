/*
 * Checks the BSTR functions at their edges: embedded NULs, null strings, odd byte lengths, sizes
 * too large for the prefix, and reallocation from the string's own text. Each test frees what it
 * allocates, because a BSTR has no owner that would do so.
 */
#include "platform/ole/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LengthCase
{
    const char16_t* text;
    UINT count;
    UINT expectedChars;
};

// The prefix counts what was asked for, embedded NULs included; the text is always
// followed by a NUL the prefix does not count.
const LengthCase kLengths[] = {
    {u"", 0, 0}, {u"abc", 3, 3}, {u"a\0b", 3, 3}, {u"abc", 1, 1}, {nullptr, 5, 5},
};

TEST(BstrTest, PrefixCountsTheCharactersAndATerminatorFollows)
{
    for (const LengthCase& c : kLengths) {
        BSTR b = SysAllocStringLen(c.text, c.count);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.expectedChars);
        EXPECT_EQ(SysStringByteLen(b), 2 * c.expectedChars);
        // This index lies just past the counted text, where the terminator must be.
        EXPECT_EQ(b[c.expectedChars], 0);
        if (c.text != nullptr)
            EXPECT_EQ(std::u16string(b, c.expectedChars), std::u16string(c.text, c.count));
        else
            EXPECT_EQ(std::u16string(b, c.expectedChars), std::u16string(c.count, u'\0'));
        SysFreeString(b);
    }
}

TEST(BstrTest, NullIsTheEmptyText)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(BstrTest, OddByteLengthKeepsTheBytesAndATerminator)
{
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole character, as 3 / 2 rounds down.
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    const char* bytes = reinterpret_cast<const char*>(b);
    // The two-byte terminator starts right after the odd third byte, so it covers bytes 3 and 4.
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    SysFreeString(b);
}

TEST(BstrTest, LengthsBeyondThe32BitPrefixAreRefused)
{
    // 0x80000000 characters need 2^32 bytes, which would wrap to 0 in 32 bits, so the count has to
    // be checked before it is doubled.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
    // Just above the largest accepted byte length, 0xFFFFFFFF - 4 - 2 - 1 = 0xFFFFFFF8.
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFAu), nullptr);
    BSTR b = SysAllocString(u"keep");
    EXPECT_FALSE(SysReAllocStringLen(&b, nullptr, 0x80000000u));
    EXPECT_EQ(std::u16string(b), u"keep");
    SysFreeString(b);
}

TEST(BstrTest, ReallocationMayTakeItsTextFromTheOldString)
{
    BSTR b = SysAllocString(u"abcdef");
    // The source lies inside the block being replaced, so this works only if the copy is made
    // before the old block is freed.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 2, 3));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"cde");
    ASSERT_TRUE(SysReAllocString(&b, b + 1));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"de");
    // A null source frees the old string and leaves b null, so nothing remains to free.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

} // namespace
