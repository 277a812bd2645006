/*
 * Checks db::Value conversions and the ISO text and OLE date functions, mostly from two tables of
 * cases. A conversion row pairs an input with a lambda that calls one conversion and wraps its
 * answer in a Value again, so a single loop can compare kind and content, or the number of the
 * VbError thrown. The date rows go through the parser alone, while formatting and the round trip
 * have their own test. A new case usually needs just a new row.
 */
#include "platform/db/Value.h"
#include "platform/ole/OleDateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <variant>

using db::Bytes;
using db::Value;

namespace {

// One conversion and what it gives: a value or a VB error number.
struct ConversionCase
{
    // Shown through SCOPED_TRACE when the row fails, so it should tell the row apart from the
    // others.
    const char* name;
    Value input;
    std::function<Value(const Value&)> convert;
    // A bare int selects the error alternative. An expected Long therefore has to be written
    // Value(12), as a plain 12 would make the row expect error 12.
    std::variant<Value, int> expected;
};

// The return type of the conversion picks the Value constructor here, so each lambda also fixes
// the kind the row must expect: kLong yields a Long, kInteger an Integer.
const auto kText = [](const Value& v) { return Value(v.toText()); };
const auto kDouble = [](const Value& v) { return Value(v.toDouble()); };
const auto kLong = [](const Value& v) { return Value(v.toLong()); };
const auto kInteger = [](const Value& v) { return Value(v.toInteger()); };
const auto kLongLong = [](const Value& v) { return Value(v.toLongLong()); };
const auto kBool = [](const Value& v) { return Value(v.toBool()); };
// toDate returns a plain double, which Value(double) would turn into a Double. Value::date keeps
// the kind Date that the expected values have.
const auto kDate = [](const Value& v) { return Value::date(v.toDate()); };

// An int literal makes a Long, which never equals an Integer of the same number, so expected
// Integers go through this cast. The argument must lie between -32768 and 32767.
Value i16(int v)
{
    return Value(static_cast<int16_t>(v));
}

// Some rows sit exactly on an edge. 32767.5 is halfway between 32767 and 32768, and the even
// neighbour 32768 no longer fits 16 bits, hence error 6; -32768.5 goes to the even -32768, which
// fits. The 19-digit text would become 9223372036854775808 if it passed through a double, so it
// has to be read as an integer. Date 36526.25 is day 36526 plus a quarter of a day, 06:00.
const ConversionCase kConversions[] = {
    // Empty reads as nothing, Null refuses every conversion.
    {"empty text", Value(), kText, Value("")},
    {"empty double", Value(), kDouble, Value(0.0)},
    {"empty long", Value(), kLong, Value(0)},
    {"empty bool", Value(), kBool, Value(false)},
    {"null text", Value::null(), kText, 94},
    {"null double", Value::null(), kDouble, 94},
    {"null long", Value::null(), kLong, 94},
    {"null integer", Value::null(), kInteger, 94},
    {"null bool", Value::null(), kBool, 94},
    {"null date", Value::null(), kDate, 94},
    // Text as a number.
    {"text blanks around", Value(" 12 "), kLong, Value(12)},
    {"text decimal", Value("2.75"), kDouble, Value(2.75)},
    {"text thousands", Value("1,000"), kLong, Value(1000)},
    {"text exponent", Value("1e3"), kLong, Value(1000)},
    {"text negative half", Value("-2.5"), kLong, Value(-2)},
    {"text letters", Value("abc"), kLong, 13},
    {"text empty", Value(""), kDouble, 13},
    {"text number then letters", Value("12abc"), kInteger, 13},
    {"text too big for integer", Value("40000"), kInteger, 6},
    {"text 19 digits exact", Value("9223372036854775807"), kLongLong, Value(int64_t{9223372036854775807})},
    // Halves round to the even neighbour.
    {"0.5 to 0", Value(0.5), kLong, Value(0)},
    {"1.5 to 2", Value(1.5), kLong, Value(2)},
    {"2.5 to 2", Value(2.5), kInteger, i16(2)},
    {"3.5 to 4", Value(3.5), kInteger, i16(4)},
    {"-0.5 to 0", Value(-0.5), kLong, Value(0)},
    {"-1.5 to -2", Value(-1.5), kLong, Value(-2)},
    {"2.4999 down", Value(2.4999), kLong, Value(2)},
    // Ranges.
    {"integer max", Value(32767.4), kInteger, i16(32767)},
    {"integer max rounds over", Value(32767.5), kInteger, 6},
    {"integer min half to even", Value(-32768.5), kInteger, i16(-32768)},
    {"integer from long", Value(40000), kInteger, 6},
    {"long max", Value(2147483647.0), kLong, Value(2147483647)},
    {"long over", Value(2147483647.5), kLong, 6},
    {"long from longlong", Value(int64_t{5000000000}), kLong, 6},
    {"longlong over", Value(1e19), kLongLong, 6},
    // Booleans are -1 and 0 as numbers, True and False as text.
    {"true as long", Value(true), kLong, Value(-1)},
    {"false as double", Value(false), kDouble, Value(0.0)},
    {"true as text", Value(true), kText, Value("True")},
    {"false as text", Value(false), kText, Value("False")},
    {"text true", Value(" true "), kBool, Value(true)},
    {"text FALSE", Value("FALSE"), kBool, Value(false)},
    {"text zero", Value("0"), kBool, Value(false)},
    {"text yes", Value("yes"), kBool, 13},
    {"number to bool", Value(0.25), kBool, Value(true)},
    // Numbers as text: plain form, no leading blank.
    {"long text", Value(-42), kText, Value("-42")},
    {"double text", Value(1.5), kText, Value("1.5")},
    {"double tenth", Value(0.1), kText, Value("0.1")},
    {"double big", Value(1e20), kText, Value("1E+20")},
    {"double negative zero", Value(-0.0), kText, Value("0")},
    {"longlong text", Value(int64_t{5000000000}), kText, Value("5000000000")},
    // Dates.
    {"date text", Value::date(36526.25), kText, Value("2000-01-01 06:00:00")},
    {"date as double", Value::date(36526.25), kDouble, Value(36526.25)},
    {"iso text to date", Value("2000-01-01 06:00:00"), kDate, Value::date(36526.25)},
    {"number to date", Value(2), kDate, Value::date(2)},
    {"bad text to date", Value("yesterday"), kDate, 13},
    // Bytes are no number.
    {"bytes to long", Value(Bytes{1, 2}), kLong, 13},
    {"text bytes", Value("ab"), [](const Value& v) { return Value(v.bytes()); }, 13},
    // A date beyond what the date type holds has no text and no date: error 6, never an
    // overflowing conversion. Both ends of the range still convert.
    {"NaN date as text", Value::date(std::nan("")), kText, 6},
    {"infinite date as text", Value::date(HUGE_VAL), kText, 6},
    {"-infinite date", Value::date(-HUGE_VAL), kDate, 6},
    {"1e308 date as text", Value::date(1e308), kText, 6},
    {"-1e308 date as text", Value::date(-1e308), kText, 6},
    {"1e308 number as date", Value(1e308), kDate, 6},
    {"a day before the first date", Value::date(-657435.0), kText, 6},
    {"a day after the last date", Value::date(2958466.0), kText, 6},
    {"first date as text", Value::date(-657434.0), kText, Value("0100-01-01 00:00:00")},
    {"last second as text", Value::date(2958465.0 + 86399.0 / 86400.0), kText, Value("9999-12-31 23:59:59")},
};

TEST(ValueTest, ConvertsAsVbDoes)
{
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        // The alternative held by expected decides the branch: an int means the conversion must
        // throw, a Value means it must return.
        if (std::holds_alternative<int>(c.expected)) {
            try {
                const Value got = c.convert(c.input);
                // Reached only when nothing was thrown. The failure is not fatal, so the remaining
                // rows still run.
                ADD_FAILURE() << "expected error " << std::get<int>(c.expected) << ", got a value of kind "
                              << static_cast<int>(got.kind());
            } catch (const VbError& e) {
                EXPECT_EQ(e.number, std::get<int>(c.expected));
            }
        } else {
            // A VbError thrown here is not caught in the loop. It leaves the test body, and the
            // rows after this one are not tried.
            const Value got = c.convert(c.input);
            // Equality covers the kind as well as the data, so a Long 2 does not pass for an
            // Integer 2. The message, with its toText call, is built only when the comparison
            // fails.
            EXPECT_TRUE(got == std::get<Value>(c.expected))
                << "kind " << static_cast<int>(got.kind()) << " text " << got.toText();
        }
    }
}

TEST(ValueTest, ErrorsCarryVbTexts)
{
    try {
        (void)Value::null().toLong();
        // Reached only if the conversion returned; it ends the test, so the later errors are then
        // not checked.
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.description, "Invalid use of Null");
    }
    try {
        (void)Value("x").toLong();
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.description, "Type mismatch");
    }
    // 1e10 lies above 2147483647, the largest Long.
    try {
        (void)Value(1e10).toLong();
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.description, "Overflow");
    }
}

TEST(ValueTest, EmptyAndNullAreDistinctKinds)
{
    EXPECT_TRUE(Value().isEmpty());
    EXPECT_FALSE(Value().isNull());
    EXPECT_TRUE(Value::null().isNull());
    EXPECT_FALSE(Value() == Value::null());
    // The variant has a single integer alternative, int64_t, so the kind is what separates these
    // two.
    EXPECT_FALSE(Value(1) == Value(int64_t{1})); // Long and LongLong stay apart
    EXPECT_TRUE(Value(true).isNumeric());
    EXPECT_TRUE(Value::date(1).isNumeric());
    // isNumeric goes by the kind and not by the content: this text converts to 1 and still is not
    // numeric.
    EXPECT_FALSE(Value("1").isNumeric());
}

struct DateCase
{
    const char* text;
    bool valid;
    // Not looked at when valid is false.
    double oleDate;
};

// The whole part counts days from 1899-12-30 and the fraction is the time of day, so 36526.75 is
// 18:00 on 2000-01-01. A time without a date falls on day 0, which makes 12:00:00 0.5. The refused
// rows cover days and months the calendar lacks, hour 24, trailing characters, another date order
// and empty text.
const DateCase kDates[] = {
    {"1899-12-30 00:00:00", true, 0},
    {"1899-12-31 00:00:00", true, 1},
    {"1900-01-01 00:00:00", true, 2},
    {"2000-01-01 06:00:00", true, 36526.25},
    {"2000-01-01", true, 36526},
    {"2000-01-01T18:00:00", true, 36526.75},
    {"2000-01-01 18:00", true, 36526.75},
    {"  2000-01-01 18:00:00  ", true, 36526.75},
    {"1899-12-29 06:00:00", true, -1.25}, // before the epoch the time still counts forward
    {"2024-02-29 12:00:00", true, 45351.5},
    {"12:00:00", true, 0.5},
    {"2023-02-29", false, 0},
    {"2024-13-01", false, 0},
    {"2024-01-01 24:00:00", false, 0},
    {"2024-01-01x", false, 0},
    {"01/02/2024", false, 0},
    {"", false, 0},
};

TEST(OleDateTextTest, ParsesIsoText)
{
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a parser that reports success without storing a date is noticed.
        double d = -99;
        // Stops at the first row whose validity is wrong, since d would mean nothing there.
        ASSERT_EQ(platform::isoTextToOleDate(c.text, &d), c.valid);
        if (c.valid) {
            EXPECT_DOUBLE_EQ(d, c.oleDate);
        }
    }
}

TEST(OleDateTextTest, FormatsToTheNearestSecond)
{
    EXPECT_EQ(platform::oleDateToIsoText(0), "1899-12-30 00:00:00");
    EXPECT_EQ(platform::oleDateToIsoText(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(platform::oleDateToIsoText(45351.5), "2024-02-29 12:00:00");
    // Just below midnight rounds into the next day, on both sides of the epoch.
    EXPECT_EQ(platform::oleDateToIsoText(36526.999999999), "2000-01-02 00:00:00");
    // The whole part -1 is 1899-12-29 and the fraction .999999999 is a moment before its midnight,
    // so rounding moves forward to day 0.
    EXPECT_EQ(platform::oleDateToIsoText(-1.999999999), "1899-12-30 00:00:00");
    EXPECT_EQ(platform::oleDateToIsoText(2958465.5), "9999-12-31 12:00:00");
    EXPECT_EQ(platform::oleDateToIsoText(-657434), "0100-01-01 00:00:00");
    // Every second of a day survives the round trip.
    for (int s = 0; s < 86400; s += 1013) {
        // s advances by 1013, which tries 86 times of day, from 0 to 86105 seconds.
        const double d = 40000 + s / 86400.0;
        double back = 0;
        ASSERT_TRUE(platform::isoTextToOleDate(platform::oleDateToIsoText(d), &back));
        // One second is about 1.16e-5 of a day, so this tolerance lets floating-point noise pass
        // but not a result that is a second off.
        EXPECT_NEAR(back, d, 1e-9);
    }
}

} // namespace
