#include "platform/text/NumberText.h"

#include "platform/text/WideString.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {

// Accepts blanks around the number, a sign, digits with commas and a point, and an exponent;
// anything left over fails the parse. *out is written only on success. For example "1,234.50e2"
// collects digits 123450 with two after the point, drops one trailing zero and ends as 12345 with
// exponent 2 - 2 + 1 = 1, which is 123450.
bool parseNumberText(std::u16string_view text, DecimalNumber* out)
{
    while (!text.empty() && isWideSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWideSpace(text.back()))
        text.remove_suffix(1);
    DecimalNumber number;
    size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number.negative = text[i++] == u'-';
    bool anyDigit = false;
    int64_t fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            // Leading zeros are not stored but still count as fraction digits below, so "0.05"
            // becomes digit 5 with exponent -2.
            if (!(number.digits.empty() && c == u'0'))
                number.digits += static_cast<char>(c);
            if (point)
                ++fractionDigits;
        } else if (c == u',' && !point && anyDigit) {
            // Commas are skipped wherever they follow a digit before the point; group sizes are
            // not checked, so "1,2,3" reads as 123.
            continue; // thousands separator
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    int64_t exponent = 0;
    // The letter d marks an exponent just as e does.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            negativeExponent = text[i++] == u'-';
        const size_t start = i;
        // The cap keeps a long exponent from overflowing; the remaining digits are still consumed
        // so that the end check holds.
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - u'0'), 1'000'000'000);
        // An exponent letter without digits, as in "1e", is not a number.
        if (i == start)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return false;
    // Trailing zeros of the digits move into the exponent.
    int64_t trailing = 0;
    while (!number.digits.empty() && number.digits.back() == '0') {
        number.digits.pop_back();
        ++trailing;
    }
    number.exponent = exponent - fractionDigits + trailing;
    // Zero has one form, so "-0.00" and "0e5" both end without sign or exponent.
    if (number.digits.empty()) {
        number.exponent = 0;
        number.negative = false;
    }
    *out = number;
    return true;
}

// Computes number times 10^scale, rounded half to even; false when the result does not fit in
// int64_t. With scale 4, 1.23455 gives whole 12345 and a dropped 5, and since 12345 is odd the
// result is 12346; 1.23445 stays at 12344.
bool scaledInteger(const DecimalNumber& number, int scale, int64_t* out)
{
    if (number.digits.empty()) {
        *out = 0;
        return true;
    }
    const int64_t exponent = number.exponent + scale;
    const auto length = static_cast<int64_t>(number.digits.size());
    // The magnitude is below 2^63 only with at most 19 whole digits.
    if (length + exponent > 19)
        return false;
    // Nineteen digits are below 10^19 and so fit in uint64_t, which lets the exact limit be tested
    // after rounding.
    uint64_t whole = 0;
    const int64_t wholeDigits = exponent >= 0 ? length : length + exponent;
    for (int64_t k = 0; k < wholeDigits; ++k)
        whole = whole * 10 + static_cast<uint64_t>(number.digits[static_cast<size_t>(k)] - '0');
    for (int64_t k = 0; k < exponent; ++k)
        whole *= 10;
    if (wholeDigits < length) {
        // The first dropped digit and whether anything follows it decide the rounding;
        // with fewer digits than the scale the first dropped digit is a leading zero.
        if (wholeDigits >= 0) {
            const auto first = static_cast<size_t>(wholeDigits);
            const int dropped = number.digits[first] - '0';
            const bool restNonZero = number.digits.find_first_not_of('0', first + 1) != std::string::npos;
            if (dropped > 5 || (dropped == 5 && (restNonZero || whole % 2 == 1)))
                ++whole;
        }
    }
    // Negative values reach one further, to 2^63, the magnitude of the smallest int64_t.
    const uint64_t limit = number.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (whole > limit)
        return false;
    *out = number.negative ? static_cast<int64_t>(0 - whole) : static_cast<int64_t>(whole);
    return true;
}

bool toDouble(const DecimalNumber& number, double* out)
{
    if (number.digits.empty()) {
        *out = 0;
        return true;
    }
    // from_chars ignores the locale and rounds the full decimal once, which multiplying by powers
    // of ten would not. The sign is applied afterwards.
    const std::string text = number.digits + "e" + std::to_string(number.exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large does not fit.
        if (number.exponent < 0) {
            *out = 0;
            return true;
        }
        return false;
    }
    if (result.ec != std::errc())
        return false;
    *out = number.negative ? -value : value;
    return true;
}

double roundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3,
    // which is odd, so it gives -2.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

std::u16string doubleText(double value, int significantDigits)
{
    // Negative zero compares equal to 0 as well, so it never prints as "-0".
    if (value == 0)
        return u"0";
    char buffer[64];
    // The G format drops trailing zeros and switches to an exponent for large or small values:
    // with 15 digits, 0.5 gives "0.5" and 1e20 gives "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.*G", significantDigits, value);
    std::u16string text;
    for (const char* p = buffer; *p != 0; ++p)
        text += static_cast<char16_t>(*p);
    return text;
}

// Writes an amount counted in ten-thousandths, without trailing zeros: -12500 splits into 1 and
// 2500 and becomes "-1.25".
std::u16string currencyText(int64_t tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negated as unsigned because the smallest int64_t has no positive counterpart.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
    std::string text = std::to_string(magnitude / 10000);
    const uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[8];
        // Padding to four digits keeps the zeros after the point: 50 becomes "0050" and then
        // "0.005".
        std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
        std::string f = digits;
        // Ends before the string is empty, since a nonzero fraction has a nonzero digit.
        while (f.back() == '0')
            f.pop_back();
        text += "." + f;
    }
    if (negative)
        text.insert(text.begin(), '-');
    return std::u16string(text.begin(), text.end());
}

} // namespace platform
