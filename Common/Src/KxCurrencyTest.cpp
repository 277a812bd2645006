/*
 * Checks CKxCurrency at the edges of its 64-bit range, in its handling of null and invalid, and in
 * its conversions from and to text and variants. Amounts are written as raw ten-thousandths, so
 * 10000 stands for one unit. A fixture records assertion reports for the whole of each test, which
 * lets the tests tell silent failures, such as unreadable text, from reported ones, such as
 * comparing an invalid amount.
 */
#include "Common/Src/KxCurrency.h"

#include "Common/Src/KxVariant.h"
#include "Common/testing/KxAssertCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

// Builds a currency from raw ten-thousandths. The status is set last because construction from a
// CY makes it valid.
CKxCurrency amount(int64_t tenThousandths, CKxCurrency::CurrencyStatus status = CKxCurrency::valid)
{
    CY cy;
    cy.int64 = tenThousandths;
    CKxCurrency c(cy);
    c.SetStatus(status);
    return c;
}

std::u16string text(const CKxString& s)
{
    return std::u16string(s.GetText(), static_cast<size_t>(s.NumChars()));
}

// The capture lives as long as the test, so reports from successive steps add up in one list.
class KxCurrencyTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

TEST_F(KxCurrencyTest, SetAmountAddsUnitsAndFractionsEachWithItsSign)
{
    // The fraction keeps its own sign: 3 and -2500 give 30000 - 2500 = 27500. The last row needs
    // the LL suffix, since INT32_MIN times 10000 does not fit 32 bits.
    const struct
    {
        LONG units;
        LONG fraction;
        int64_t expected;
    } cases[] = {{-3, -2500, -32500}, {3, -2500, 27500}, {0, 1, 1}, {INT32_MIN, -9999, INT32_MIN * 10000LL - 9999}};
    for (const auto& c : cases) {
        const CKxCurrency cur(c.units, c.fraction);
        EXPECT_EQ(cur.m_cur.int64, c.expected);
        EXPECT_EQ(cur.GetStatus(), CKxCurrency::valid);
    }
}

// One text with the return value, amount and status that Parse must leave.
struct ParseCase
{
    const OLECHAR* text;
    BOOL result;
    int64_t amount;
    CKxCurrency::CurrencyStatus status;
};

TEST_F(KxCurrencyTest, ParseTurnsBadAndOverflowingTextIntoInvalid)
{
    // The limits are tested on both sides: ...5807 is the largest amount, and ...5808 fits only
    // with a minus sign. In 1,234.00005 the last digit is half of the smallest unit and does not
    // raise the amount. The lone surrogate is a separate literal so that the following 1 is not
    // read as part of the hexadecimal escape.
    const ParseCase cases[] = {
        {u"12.34", TRUE, 123400, CKxCurrency::valid},
        {u"-3.25", TRUE, -32500, CKxCurrency::valid},
        {u"1,234.00005", TRUE, 12340000, CKxCurrency::valid},
        {u"922337203685477.5807", TRUE, kMax, CKxCurrency::valid},
        {u"-922337203685477.5808", TRUE, kMin, CKxCurrency::valid},
        {u"922337203685477.5808", FALSE, kMin, CKxCurrency::invalid},
        {u"1E+300", FALSE, kMin, CKxCurrency::invalid},
        {u"dollars", FALSE, 0, CKxCurrency::invalid},
        {u"", FALSE, 0, CKxCurrency::invalid},
        {nullptr, FALSE, 0, CKxCurrency::invalid},
        {u"\xD800"
         u"1",
         FALSE, 0, CKxCurrency::invalid},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "null" : "");
        // Starting from a valid 70000 shows that a failing Parse replaces both the amount and the
        // status.
        CKxCurrency cur(7, 0);
        EXPECT_EQ(cur.Parse(c.text), c.result);
        EXPECT_EQ(cur.m_cur.int64, c.amount);
        EXPECT_EQ(cur.GetStatus(), c.status);
    }
    // Unreadable and overflowing texts are ordinary input, so neither may raise an assertion.
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(KxCurrencyTest, FormatAndParseRoundTrip)
{
    for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{-32500}, int64_t{123456789}, kMax, kMin}) {
        // Format and Parse both use their default locale, so the separators written are the ones
        // read back.
        const CKxString formatted = amount(value).Format();
        CKxCurrency back;
        EXPECT_TRUE(back.Parse(formatted.GetText())) << value;
        EXPECT_EQ(back.m_cur.int64, value);
    }
    EXPECT_EQ(text(amount(27500).Format()), u"2.75");
    EXPECT_EQ(text(amount(kMin).Format()), u"-922337203685477.5808");
    // The amount 5 must not show through: for an amount that is not valid, the status alone
    // decides the text.
    EXPECT_EQ(text(amount(5, CKxCurrency::invalid).Format()), u"Invalid Currency");
    EXPECT_EQ(text(amount(5, CKxCurrency::null).Format()), u"");
}

// The operation runs while the table is built; the loop afterwards compares its stored result with
// the expected amount and status.
struct ArithmeticCase
{
    const char* name;
    CKxCurrency result;
    int64_t amount;
    CKxCurrency::CurrencyStatus status;
};

TEST_F(KxCurrencyTest, ArithmeticMarksResultsThatDoNotFitAsInvalid)
{
    const CKxCurrency::CurrencyStatus valid = CKxCurrency::valid;
    const CKxCurrency::CurrencyStatus invalid = CKxCurrency::invalid;
    const CKxCurrency::CurrencyStatus null = CKxCurrency::null;
    // The two large products fail in different ways: the maximum times 2 still fits an unsigned
    // 64-bit number but exceeds the signed range, while half the maximum times 2^31 exceeds 64
    // bits altogether. Minus the maximum minus 0.0001 lands exactly on the minimum and stays
    // valid.
    const ArithmeticCase cases[] = {
        {"max + 0.0001", amount(kMax) + amount(1), kMin, invalid},
        {"min - 0.0001", amount(kMin) - amount(1), kMax, invalid},
        {"1 - -1", amount(10000) - amount(-10000), 20000, valid},
        {"-max - 1", amount(-kMax) - amount(1), kMin, valid},
        {"null + invalid", amount(1, null) + amount(1, invalid), 0, null},
        {"invalid - valid", amount(1, invalid) - amount(1), 0, invalid},
        {"-min", -amount(kMin), kMin, invalid},
        {"-5", -amount(50000), -50000, valid},
        {"-invalid", -amount(9, invalid), 9, invalid},
        {"-5 / 2", amount(-50000) / 2, -25000, valid},
        {"7 / -2", amount(70000) / -2, -35000, valid},
        {"/ 0", amount(50000) / 0, kMin, invalid},
        {"min / 1", amount(kMin) / 1, kMin, valid},
        {"min / -1", amount(kMin) / -1, kMin, invalid},
        {"min / 2", amount(kMin) / 2, kMin / 2, valid},
        {"invalid / 0", amount(3, invalid) / 0, 3, invalid},
        {"max * 2", amount(kMax) * 2, kMin, invalid},
        {"max * -1", amount(kMax) * -1, -kMax, valid},
        {"min * 1", amount(kMin) * 1, kMin, valid},
        {"min * -1", amount(kMin) * -1, kMin, invalid},
        {"big * big", amount(kMax / 2) * INT32_MIN, kMin, invalid},
        {"0 * min", amount(0) * INT32_MIN, 0, valid},
        {"-3 * 4", amount(-30000) * 4, -120000, valid},
        {"null * 2", amount(4, null) * 2, 4, null},
    };
    for (const ArithmeticCase& c : cases) {
        EXPECT_EQ(c.result.m_cur.int64, c.amount) << c.name;
        EXPECT_EQ(c.result.GetStatus(), c.status) << c.name;
    }
    CKxCurrency sum(1, 0);
    // 10000 plus the maximum wraps to a negative amount and becomes invalid.
    sum += amount(kMax);
    EXPECT_EQ(sum.GetStatus(), invalid);
    // Invalid sticks: subtracting a valid amount cannot repair the sum, and the wrapped amount is
    // replaced by 0.
    sum -= amount(1);
    EXPECT_EQ(sum.GetStatus(), invalid);
    EXPECT_EQ(sum.m_cur.int64, 0);
}

TEST_F(KxCurrencyTest, VariantsConvertOrBecomeInvalid)
{
    // Every failed conversion gives amount 0, including 1e300, which is out of range. Parse
    // differs here, as it marks an overflowing text with the minimum.
    const struct
    {
        CKxVariant value;
        int64_t amount;
        CKxCurrency::CurrencyStatus status;
    } cases[] = {
        {CKxVariant(u"1.5"), 15000, CKxCurrency::valid},
        {CKxVariant(LONG(-2)), -20000, CKxCurrency::valid},
        {CKxVariant(u"many"), 0, CKxCurrency::invalid},
        {CKxVariant(static_cast<const OLECHAR*>(nullptr)), 0, CKxCurrency::invalid},
        {[] {
             CKxVariant v;
             v = 1e300;
             return v;
         }(),
         0, CKxCurrency::invalid},
    };
    for (const auto& c : cases) {
        const CKxCurrency cur(c.value);
        EXPECT_EQ(cur.m_cur.int64, c.amount) << c.value.vt;
        EXPECT_EQ(cur.GetStatus(), c.status) << c.value.vt;
    }
}

TEST_F(KxCurrencyTest, ComparisonsReportInvalidOperandsAndCompareAnyway)
{
    EXPECT_TRUE(amount(-1) < amount(1));
    EXPECT_TRUE(amount(1) >= amount(1));
    EXPECT_TRUE(amount(kMin) <= amount(kMax));
    EXPECT_FALSE(amount(2) > amount(3));
    // Checked before the misuse starts, so the two reports expected below come from the next two
    // comparisons.
    EXPECT_TRUE(m_reports.reports().empty());
    // One operand of each pair is not valid, so each comparison adds one report, and the result
    // still follows the amounts.
    EXPECT_TRUE(amount(1, CKxCurrency::invalid) < amount(2));
    EXPECT_FALSE(amount(1) > amount(2, CKxCurrency::null));
    EXPECT_EQ(m_reports.texts(), (std::vector<std::u16string>{u"GetStatus() == valid", u"cur.GetStatus() == valid"}));
    // The currency variants order through their amounts.
    CKxVariant a, b;
    a = amount(kMin).m_cur;
    b = amount(1).m_cur;
    // The minimum must sort below 0.0001, which holds only if the amounts are compared as signed
    // numbers.
    EXPECT_LT(a.Compare(b), 0);
}

} // namespace
