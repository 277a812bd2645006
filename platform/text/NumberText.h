#pragma once
// Numbers as the OLE Automation conversions read and write them, in the en-US form the
// suite's machines use: "." as the decimal point, "," as the thousands separator,
// blanks around the number allowed, an exponent after "E" or "D". Parsing keeps every
// digit, so that currency amounts of 19 digits convert exactly.

#include "platform/kernel/WinTypes.h"

#include <string>
#include <string_view>

namespace platform {

// A parsed number: (negative ? -1 : 1) x digits x 10^exponent, digits without leading
// zeros ("" for zero).
struct DecimalNumber
{
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

// False for text that is not a number (empty, letters, a lone sign or point).
bool parseNumberText(std::u16string_view text, DecimalNumber* out);

// The value x 10^scale rounded to a whole number, halves to the even neighbour. False
// when it does not fit a signed 64-bit number.
bool scaledInteger(const DecimalNumber& number, int scale, int64_t* out);
// The nearest double; false when it is beyond the double range.
bool toDouble(const DecimalNumber& number, double* out);

// Halves go to the even neighbour, as the OLE Automation conversions to integers round.
double roundHalfEven(double value);

// A double as text with up to significantDigits significant digits, in exponent form
// ("1E+20", "1.5E-07") outside the plain range; "0" for zero.
std::u16string doubleText(double value, int significantDigits);
// A count of ten-thousandths as a decimal amount without trailing zeros ("-3.25", "0").
std::u16string currencyText(int64_t tenThousandths);

} // namespace platform
