#pragma once
// CKxCurrency: an OLE Automation currency amount (a signed 64-bit count of
// ten-thousandths) with a validity status. Arithmetic never throws: a result that does
// not fit, a division by zero and a text beyond the range become the status invalid,
// most of them with the most negative amount as the placeholder value. Only Parse (an
// unexpected conversion failure) and Format (a failing text conversion) throw an HRESULT.

#include "Common/Src/KxString.h"

#include "platform/ole/Variant.h"

class CKxCurrency
{
public:
    enum CurrencyStatus : int32_t { valid = 0, invalid = 1, null = 2 };

    CKxCurrency();
    CKxCurrency(CY cySrc);
    // VT_CY is taken as it is; any other value is converted to currency, and a value that
    // cannot be converted gives amount 0 and the status invalid.
    CKxCurrency(const VARIANT& varSrc);
    CKxCurrency(LONG nUnits, LONG nFractionalUnits);

    CKxCurrency& operator=(CY cySrc);
    CKxCurrency& operator=(const VARIANT& varSrc);

    // units x 10000 + fractional units, each with its own sign; the status becomes valid.
    void SetAmount(LONG nUnits, LONG nFractionalUnits);
    // Reads the text (null: empty). FALSE with amount 0 for text that is not a number,
    // FALSE with the most negative amount for a number beyond the range (both invalid);
    // any other conversion failure is reported and thrown.
    BOOL Parse(const OLECHAR* lpszCurrency, DWORD dwFlags = 0, LCID lcid = LOCALE_USER_DEFAULT);
    // The amount as text; "" for null, "Invalid Currency" for invalid.
    CKxString Format(DWORD dwFlags = 0, LCID lcid = LOCALE_USER_DEFAULT) const;

    CurrencyStatus GetStatus() const { return m_status; }
    void SetStatus(CurrencyStatus status) { m_status = status; }
    const CY& GetAmount() const { return m_cur; }

    // Compare the amounts; an operand that is not valid is reported and compared all the same.
    bool operator<(const CKxCurrency& cur) const;
    bool operator>(const CKxCurrency& cur) const;
    bool operator<=(const CKxCurrency& cur) const;
    bool operator>=(const CKxCurrency& cur) const;

    // null wins over invalid; an overflow wraps and is invalid.
    CKxCurrency operator+(const CKxCurrency& cur) const;
    CKxCurrency operator-(const CKxCurrency& cur) const;
    CKxCurrency& operator+=(const CKxCurrency& cur);
    CKxCurrency& operator-=(const CKxCurrency& cur);
    CKxCurrency operator-() const;
    // A product beyond the range, a division by zero and the most negative amount divided
    // by -1 give the most negative amount, invalid.
    CKxCurrency operator*(LONG nOperand) const;
    CKxCurrency operator/(LONG nOperand) const;

    CY m_cur;
    CurrencyStatus m_status;

private:
    void CheckOperands(const CKxCurrency& cur) const;
};
