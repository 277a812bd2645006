/*
 * Keeps a currency amount as one signed 64-bit count of ten-thousandths beside a status, and turns
 * arithmetic that does not fit into the status invalid. Addition and subtraction share one helper
 * that wraps and then detects the overflow; multiplication and division work on unsigned
 * magnitudes and put the sign back at the end. The operators look at the status before the amount,
 * so null and invalid operands carry through. Variants and text enter through the platform's
 * conversions, whose failures are mapped to a status where they are expected.
 */
#include "Common/Src/KxCurrency.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxVariant.h"

#include <climits>
#include <cstdint>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxVariant";
// 2^63, the magnitude of INT64_MIN and one more than INT64_MAX, so it has no positive int64_t
// form.
constexpr uint64_t kMostNegativeMagnitude = uint64_t{1} << 63;

CY amountOf(int64_t value)
{
    CY cy;
    cy.int64 = value;
    return cy;
}

// The CY constructor makes the result valid, so the status has to be set after it.
CKxCurrency withStatus(int64_t value, CKxCurrency::CurrencyStatus status)
{
    CKxCurrency result(amountOf(value));
    result.SetStatus(status);
    return result;
}

// Subtracting in unsigned arithmetic also works for INT64_MIN, whose signed negation would
// overflow: 0 - 2^63 modulo 2^64 is 2^63.
uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Sum or difference of two operands, after the null and invalid rules.
CKxCurrency combine(const CKxCurrency& left, const CKxCurrency& right, bool subtract)
{
    // Testing null before invalid is what makes null + invalid come out as null. Both outcomes
    // drop the operands' amounts and use 0.
    if (left.GetStatus() == CKxCurrency::null || right.GetStatus() == CKxCurrency::null)
        return withStatus(0, CKxCurrency::null);
    if (left.GetStatus() == CKxCurrency::invalid || right.GetStatus() == CKxCurrency::invalid)
        return withStatus(0, CKxCurrency::invalid);
    const int64_t a = left.m_cur.int64;
    const int64_t b = right.m_cur.int64;
    // Signed overflow is undefined in C++, so the sum wraps in unsigned arithmetic: INT64_MAX + 1
    // becomes INT64_MIN.
    const uint64_t wrapped = subtract ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                      : static_cast<uint64_t>(a) + static_cast<uint64_t>(b);
    const auto result = static_cast<int64_t>(wrapped);
    // A sum can overflow only with operands of equal sign, a difference only with operands of
    // unlike sign; either did when the result's sign differs from that of the left operand. For
    // INT64_MIN - 1 the signs differ and the wrapped result is positive, so it is invalid.
    const bool overflow =
        subtract ? ((a < 0) != (b < 0) && (result < 0) != (a < 0)) : ((a < 0) == (b < 0) && (result < 0) != (a < 0));
    return withStatus(result, overflow ? CKxCurrency::invalid : CKxCurrency::valid);
}

} // namespace

CKxCurrency::CKxCurrency() : m_cur(amountOf(0)), m_status(valid) {}

CKxCurrency::CKxCurrency(CY cySrc) : m_cur(cySrc), m_status(valid) {}

CKxCurrency::CKxCurrency(const VARIANT& varSrc) : CKxCurrency()
{
    *this = varSrc;
}

CKxCurrency::CKxCurrency(LONG nUnits, LONG nFractionalUnits) : CKxCurrency()
{
    SetAmount(nUnits, nFractionalUnits);
}

CKxCurrency& CKxCurrency::operator=(CY cySrc)
{
    m_cur = cySrc;
    m_status = valid;
    return *this;
}

CKxCurrency& CKxCurrency::operator=(const VARIANT& varSrc)
{
    if (varSrc.vt == VT_CY)
        return *this = varSrc.cyVal;
    try {
        // The conversion works on a copy, so the caller's variant keeps its type and value.
        CKxVariant converted(varSrc);
        converted.ChangeType(VT_CY);
        *this = converted.cyVal;
    } catch (HRESULT) {
        m_cur = amountOf(0);
        m_status = invalid;
    }
    return *this;
}

void CKxCurrency::SetAmount(LONG nUnits, LONG nFractionalUnits)
{
    // Widening before the multiplication keeps large unit counts exact. Two LONG values cannot
    // reach the 64-bit limit here; 3 units and -2500 give 27500.
    m_cur.int64 = static_cast<int64_t>(nUnits) * 10000 + nFractionalUnits;
    m_status = valid;
}

BOOL CKxCurrency::Parse(const OLECHAR* lpszCurrency, DWORD dwFlags, LCID lcid)
{
    const HRESULT hr = VarCyFromStr(lpszCurrency != nullptr ? lpszCurrency : u"", lcid, dwFlags, &m_cur);
    if (SUCCEEDED(hr)) {
        m_status = valid;
        return TRUE;
    }
    if (hr == DISP_E_TYPEMISMATCH) {
        m_cur = amountOf(0);
        m_status = invalid;
        return FALSE;
    }
    // The placeholder amount tells the two failures apart: 0 for text that is no number, INT64_MIN
    // for a number out of range.
    if (hr == DISP_E_OVERFLOW) {
        m_cur = amountOf(INT64_MIN);
        m_status = invalid;
        return FALSE;
    }
    KX_DEBUG_MESSAGE(u"\nCKxCurrency VarCyFromStr call failed.\n\t");
    throw hr;
}

CKxString CKxCurrency::Format(DWORD dwFlags, LCID lcid) const
{
    if (m_status == null)
        return CKxString();
    if (m_status == invalid)
        return CKxString(u"Invalid Currency");
    // The conversion hands over a BSTR that this method must free, which it does once wide has
    // been built from it.
    BSTR text = nullptr;
    KxThrowIfFailed(VarBstrFromCy(m_cur, lcid, dwFlags, &text));
    CKxString wide(text);
    SysFreeString(text);
    // The text passes through the ANSI code page, as the system's own string did.
    return CKxString(wide.GetAnsi());
}

// Reports each operand separately and does not stop the comparison, so two operands that are not
// valid give two reports.
void CKxCurrency::CheckOperands(const CKxCurrency& cur) const
{
    KX_ASSERT(GetStatus() == valid);
    KX_ASSERT(cur.GetStatus() == valid);
}

bool CKxCurrency::operator<(const CKxCurrency& cur) const
{
    CheckOperands(cur);
    return m_cur.int64 < cur.m_cur.int64;
}

bool CKxCurrency::operator>(const CKxCurrency& cur) const
{
    CheckOperands(cur);
    return m_cur.int64 > cur.m_cur.int64;
}

bool CKxCurrency::operator<=(const CKxCurrency& cur) const
{
    CheckOperands(cur);
    return m_cur.int64 <= cur.m_cur.int64;
}

bool CKxCurrency::operator>=(const CKxCurrency& cur) const
{
    CheckOperands(cur);
    return m_cur.int64 >= cur.m_cur.int64;
}

CKxCurrency CKxCurrency::operator+(const CKxCurrency& cur) const
{
    return combine(*this, cur, false);
}

CKxCurrency CKxCurrency::operator-(const CKxCurrency& cur) const
{
    return combine(*this, cur, true);
}

CKxCurrency& CKxCurrency::operator+=(const CKxCurrency& cur)
{
    return *this = combine(*this, cur, false);
}

CKxCurrency& CKxCurrency::operator-=(const CKxCurrency& cur)
{
    return *this = combine(*this, cur, true);
}

CKxCurrency CKxCurrency::operator-() const
{
    if (m_status != valid)
        return *this;
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (m_cur.int64 == INT64_MIN)
        return withStatus(INT64_MIN, invalid);
    return withStatus(-m_cur.int64, valid);
}

CKxCurrency CKxCurrency::operator*(LONG nOperand) const
{
    if (m_status != valid)
        return *this;
    if (m_cur.int64 == 0 || nOperand == 0)
        return withStatus(0, valid);
    // Handled early because the magnitude 2^63 would be refused by the limit test below.
    if (m_cur.int64 == INT64_MIN && nOperand == 1)
        return *this;
    const uint64_t a = magnitude(m_cur.int64);
    const uint64_t n = magnitude(nOperand);
    uint64_t product = 0;
    // The first test catches products beyond 64 bits, the second those that do not fit a positive
    // int64_t. What passes is at most 2^63 - 1, so the cast and the negation below cannot
    // overflow.
    if (__builtin_mul_overflow(a, n, &product) || product >= kMostNegativeMagnitude)
        return withStatus(INT64_MIN, invalid);
    const auto value = static_cast<int64_t>(product);
    return withStatus((m_cur.int64 < 0) != (nOperand < 0) ? -value : value, valid);
}

CKxCurrency CKxCurrency::operator/(LONG nOperand) const
{
    if (m_status != valid)
        return *this;
    if (nOperand == 0)
        return withStatus(INT64_MIN, invalid);
    // Dividing magnitudes truncates toward zero for either sign.
    const uint64_t quotient = magnitude(m_cur.int64) / magnitude(nOperand);
    const bool negative = (m_cur.int64 < 0) != (nOperand < 0);
    if (quotient == kMostNegativeMagnitude) // only the most negative amount divided by +1 or -1
        return withStatus(INT64_MIN, negative ? valid : invalid);
    const auto value = static_cast<int64_t>(quotient);
    return withStatus(negative ? -value : value, valid);
}
