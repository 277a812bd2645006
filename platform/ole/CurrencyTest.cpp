/*
 * Checks currency conversions at the ends of the 64-bit range and OLE date conversions at the ends
 * of theirs. The parse and date tests run over tables that mix accepted and refused values, and
 * accepted dates are also converted back.
 */
#include "platform/ole/Currency.h"

#include "platform/ole/OleDate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase
{
    const char16_t* text;
    HRESULT expected;
    LONGLONG amount;
};

// Halves go to the even neighbour: 0.00005 is 0.5 units and gives 0, while 0.00015 is 1.5 units
// and gives 2. At the top of the range, a tail of .58065 rounds down to 5806 and still fits, but
// .58075 rounds up to 5808, one past the maximum.
const ParseCase kParses[] = {
    {u"1.5", S_OK, 15000},
    {u"-3.25", S_OK, -32500},
    {u" 1,234.56789 ", S_OK, 12345679},
    {u"0.00005", S_OK, 0},
    {u"0.00015", S_OK, 2},
    {u"1e3", S_OK, 10000000},
    {u"922337203685477.5807", S_OK, INT64_MAX},
    {u"-922337203685477.5808", S_OK, INT64_MIN},
    {u"922337203685477.58065", S_OK, INT64_MAX - 1},
    {u"922337203685477.58075", DISP_E_OVERFLOW, 0},
    {u"922337203685477.5808", DISP_E_OVERFLOW, 0},
    {u"1e20", DISP_E_OVERFLOW, 0},
    {u"abc", DISP_E_TYPEMISMATCH, 0},
    {u"1.2.3", DISP_E_TYPEMISMATCH, 0},
    {u"-", DISP_E_TYPEMISMATCH, 0},
    {u"", DISP_E_TYPEMISMATCH, 0},
    {nullptr, E_INVALIDARG, 0},
};

TEST(CurrencyTest, TextToCurrencyAtTheEdgesOfTheRange)
{
    for (const ParseCase& c : kParses) {
        CY amount;
        // A marker value that must survive every failing row, showing that the output is set on
        // success only.
        amount.int64 = 77;
        EXPECT_EQ(VarCyFromStr(c.text, 0, 0, &amount), c.expected) << (&c - kParses);
        EXPECT_EQ(amount.int64, SUCCEEDED(c.expected) ? c.amount : 77) << (&c - kParses);
    }
}

TEST(CurrencyTest, CurrencyToTextAndBack)
{
    // The extreme amounts need more digits than a double holds, so they come back intact only if
    // the text path stays in integers.
    for (const LONGLONG amount :
         {LONGLONG{0}, LONGLONG{1}, LONGLONG{-1}, LONGLONG{15000}, LONGLONG{INT64_MAX}, LONGLONG{INT64_MIN}}) {
        CY cy;
        cy.int64 = amount;
        BSTR text = nullptr;
        ASSERT_EQ(VarBstrFromCy(cy, 0, 0, &text), S_OK);
        CY back;
        ASSERT_EQ(VarCyFromStr(text, 0, 0, &back), S_OK);
        EXPECT_EQ(back.int64, amount);
        SysFreeString(text);
    }
    CY cy;
    EXPECT_EQ(VarCyFromR8(2.5e-5, &cy), S_OK);
    EXPECT_EQ(cy.int64, 0); // a half to the even neighbour
    // 1e15 * 10000 is 1e19, above 2^63, which is about 9.22e18.
    EXPECT_EQ(VarCyFromR8(1e15, &cy), DISP_E_OVERFLOW);
    EXPECT_EQ(VarCyFromR8(0.0 / 0.0, &cy), DISP_E_OVERFLOW);
}

// The fields after converts are compared only when it is true. In -1.25 the whole part counts back
// from day 0 to 29 December, but the fraction still runs forward, giving 06:00.
struct DateCase
{
    DATE date;
    bool converts;
    WORD year, month, day, hour, minute, second;
};

// The first and last days of the OLE range, day 0, a day before it and a time of day.
const DateCase kDates[] = {
    {-657434.0, true, 100, 1, 1, 0, 0, 0},  {2958465.0 + 86399.0 / 86400.0, true, 9999, 12, 31, 23, 59, 59},
    {0.0, true, 1899, 12, 30, 0, 0, 0},     {-1.25, true, 1899, 12, 29, 6, 0, 0},
    {36526.75, true, 2000, 1, 1, 18, 0, 0}, {-657435.0, false, 0, 0, 0, 0, 0, 0},
    {2958466.0, false, 0, 0, 0, 0, 0, 0},
};

TEST(CurrencyTest, OleDatesRoundTripAtTheEdges)
{
    for (const DateCase& c : kDates) {
        SYSTEMTIME st;
        EXPECT_EQ(platform::VariantTimeToSystemTime(c.date, &st) != 0, c.converts) << c.date;
        if (!c.converts)
            continue;
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        DATE back = 0;
        ASSERT_NE(platform::SystemTimeToVariantTime(&st, &back), 0);
        // The tolerance is under a tenth of a millisecond, so a result one second off would fail.
        EXPECT_NEAR(back, c.date, 1e-9);
    }
}

} // namespace
