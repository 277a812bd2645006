/*
 * Checks the number, text and date helpers of VbRuntime against fixed expected values. The date
 * test builds its own local midnight and passes it in, so no test here depends on the current time
 * or changes the shared clock.
 */
#include "export/base/VbRuntime.h"

#include <gtest/gtest.h>

namespace {

TEST(VbRuntimeTest, StrPutsABlankBeforeNonNegativeNumbers)
{
    EXPECT_EQ(vb::Str(5), " 5");
    EXPECT_EQ(vb::Str(0), " 0");
    EXPECT_EQ(vb::Str(-5), "-5");
    EXPECT_EQ(vb::Str(12000), " 12000");
}

// One text for Val and the number expected from it; the text is also printed when the check fails,
// to tell the cases apart.
struct ValCase
{
    const char* text;
    double value;
};

TEST(VbRuntimeTest, ValReadsTheNumberAtTheStart)
{
    for (const ValCase& c : {ValCase{"30", 30}, ValCase{" 5 days", 5}, ValCase{"", 0}, ValCase{"abc", 0},
                             ValCase{"-3", -3}, ValCase{"4.5x", 4.5}, ValCase{"1 2", 12}})
        EXPECT_DOUBLE_EQ(vb::Val(c.text), c.value) << c.text;
}

TEST(VbRuntimeTest, HalvesRoundToTheEvenNeighbour)
{
    EXPECT_EQ(vb::RoundHalfEven(2.5), 2);
    EXPECT_EQ(vb::RoundHalfEven(3.5), 4);
    EXPECT_EQ(vb::RoundHalfEven(-2.5), -2);
    EXPECT_EQ(vb::RoundHalfEven(2.6), 3);
}

TEST(VbRuntimeTest, TrimRemovesBlanksOnly)
{
    EXPECT_EQ(vb::Trim("  a b  "), "a b");
    EXPECT_EQ(vb::Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(vb::Trim("   "), "");
}

TEST(VbRuntimeTest, GeneralDateDropsTheTimeAtMidnight)
{
    // Fields count from 1900 and from month 0, so 126 and 11 mean December 2026; -1 lets mktime
    // work out daylight saving time. The offset 19 * 3600 + 63 is 19:01:03.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&tm);
    EXPECT_EQ(vb::GeneralDate(midnight), "12/14/2026");
    EXPECT_EQ(vb::GeneralDate(midnight + 1), "12/14/2026 12:00:01 AM");
    EXPECT_EQ(vb::GeneralDate(midnight + 19 * 3600 + 63), "12/14/2026 7:01:03 PM");
    EXPECT_EQ(vb::RunStamp(midnight + 19 * 3600 + 63), "261214_19_01_03");
}

} // namespace
