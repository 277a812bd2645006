// How the choosers read numbers: the texts that are numbers, the ranges the boxes make,
// the value of an extension, and the padded bounds the server compares.

#include "export/selection/ChooserNumbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace chooser {
namespace {

// Pins which texts count as numbers. "1e3" is refused although exponent notation would make it
// 1000, and "1 2" is refused because blanks may stand around the digits but not between them.
TEST(ChooserNumbersTest, NumberInText)
{
    const struct
    {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"100", 100.0},
        {"  100 ", 100.0},
        {"0100", 100.0},
        {"-5", -5.0},
        {"+7", 7.0},
        {"1.5", 1.5},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {std::string(400, '9'), std::nullopt}, // past what a double holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberInText(c.text), c.value) << "[" << c.text << "]";
}

TEST(ChooserNumbersTest, ExtensionRangeOrItsRefusal)
{
    const struct
    {
        const char* low;
        const char* high;
        std::optional<double> lowValue; // none: refused
        std::string refusal;
    } cases[] = {
        {"100", "100", 100.0, ""},
        {" 5 ", "6", 5.0, ""},
        {"0", "0", 0.0, ""},
        {"100", "99", std::nullopt, kRangeOutOfOrder},
        {"-1", "5", std::nullopt, kRangeOutOfOrder},
        {"1", "-5", std::nullopt, kRangeOutOfOrder},
        {"abc", "5", std::nullopt, kRangeNotNumbers},
        {"1", "", std::nullopt, kRangeNotNumbers},
    };
    for (const auto& c : cases) {
        // The string starts with old text, so an accepted range has to be seen to empty it: the
        // rows that expect "" would fail if the earlier message were left standing.
        std::string refusal = "earlier";
        const std::optional<ExtensionRange> range = ReadExtensionRange(c.low, c.high, &refusal);
        // Only has_value() is compared here, since a failed EXPECT lets the test run on; the bound
        // itself is read below once the range is known to exist.
        EXPECT_EQ(range.has_value(), c.lowValue.has_value()) << c.low << ".." << c.high;
        if (range) {
            EXPECT_EQ(range->low, *c.lowValue);
        }
        EXPECT_EQ(refusal, c.refusal) << c.low << ".." << c.high;
    }
    const ExtensionRange range{99, 100};
    EXPECT_TRUE(range.Contains(99));
    EXPECT_TRUE(range.Contains(100));
    EXPECT_FALSE(range.Contains(100.5));
}

// An extension is read more leniently than a typed bound: "12#3" gives 12 here, while NumberInText
// refuses "12a" outright.
TEST(ChooserNumbersTest, ExtensionValueIsTheNumberItsTextBeginsWith)
{
    const struct
    {
        db::Value extension;
        double value;
    } cases[] = {
        {db::Value("0100"), 100}, {db::Value(" 42"), 42}, {db::Value("12#3"), 12}, {db::Value("abc"), 0},
        {db::Value(""), 0},       {db::Value::null(), 0}, {db::Value("1.5"), 1.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionValue(c.extension), c.value) << c.extension.toText();
}

TEST(ChooserNumbersTest, PaddedBoundsAdmitTheWholeNumbersOfTheRange)
{
    EXPECT_EQ(PaddedLowerBound(150), "00000000000000000150");
    EXPECT_EQ(PaddedUpperBound(150), "00000000000000000150");
    // A fractional bound moves inwards to the nearest whole number, 99.5 becoming 100 as a lower
    // and 99 as an upper bound.
    EXPECT_EQ(PaddedLowerBound(99.5), "00000000000000000100");
    EXPECT_EQ(PaddedUpperBound(99.5), "00000000000000000099");
    EXPECT_EQ(PaddedLowerBound(0), "00000000000000000000");
    // 1e25 would need 26 digits, so the upper bound stops at the greatest text of 20.
    EXPECT_EQ(PaddedUpperBound(1e25), "99999999999999999999");
}

} // namespace
} // namespace chooser
