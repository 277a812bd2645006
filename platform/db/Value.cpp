#include "platform/db/Value.h"

#include "platform/db/DbErrors.h"
#include "platform/ole/OleDate.h"
#include "platform/ole/OleDateText.h"
#include "platform/text/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace db {

namespace {

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Numeric text as VB reads it: blanks around, a sign, digits with thousands commas in
// the whole part, a decimal point and an exponent (E or D). The decimal point is always
// "." whatever the process locale.
bool parseNumericText(std::string_view text, double* out)
{
    // " -1,234.5D2 " sets negative, collects "1234.5e2" in cleaned and gives -123450. False means
    // that the text is no number; a number too large for a double, such as 1E400, throws overflow
    // instead.
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string cleaned;
    size_t i = 0;
    bool digits = false;
    // A comma is skipped only after a digit, so "1,234" gives 1234 while ",5" is refused.
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == ',' && digits)); ++i) {
        if (s[i] != ',') {
            cleaned += s[i];
            digits = true;
        }
    }
    if (i < s.size() && s[i] == '.') {
        cleaned += s[i++];
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            cleaned += s[i];
            digits = true;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, a lone "." does not.
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        cleaned += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            cleaned += s[i++];
        const size_t start = i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            cleaned += s[i];
        if (i == start)
            return false;
    }
    if (i != s.size())
        return false;
    double value = 0;
    // from_chars ignores the locale, but it takes no leading "+", which is one reason why the sign
    // was stripped above.
    const auto result = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        throwDaoError(vberr::kOverflow);
    if (result.ec != std::errc() || result.ptr != cleaned.data() + cleaned.size())
        return false;
    *out = negative ? -value : value;
    return true;
}

// CStr of a Double: up to 15 significant digits, exponent form outside the plain range.
std::string doubleText(double d)
{
    // Negative zero is caught here as well; the format below would print it as "-0".
    if (d == 0)
        return "0";
    char buffer[64];
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 gives "0.3". An exponent of 15 or more
    // switches the form: 1E15 gives "1E+15".
    std::snprintf(buffer, sizeof buffer, "%.15G", d);
    return buffer;
}

} // namespace

Value Value::null()
{
    Value v;
    v.m_kind = Kind::Null;
    return v;
}

Value::Value(bool b) : m_kind(Kind::Boolean), m_data(b) {}
Value::Value(int16_t i) : m_kind(Kind::Integer), m_data(int64_t{i}) {}
Value::Value(int32_t l) : m_kind(Kind::Long), m_data(int64_t{l}) {}
Value::Value(int64_t ll) : m_kind(Kind::LongLong), m_data(ll) {}
Value::Value(double d) : m_kind(Kind::Double), m_data(d) {}
Value::Value(std::string s) : m_kind(Kind::Text), m_data(std::move(s)) {}
// Without this constructor a string literal would become a Boolean, since C++ prefers the
// pointer-to-bool conversion to building a std::string. A null pointer gives empty text.
Value::Value(const char* s) : m_kind(Kind::Text), m_data(std::string(s ? s : "")) {}
Value::Value(Bytes b) : m_kind(Kind::Bytes), m_data(std::move(b)) {}

// Any double is accepted here; the range is checked when toDate reads it.
Value Value::date(double oleDate)
{
    Value v(oleDate);
    v.m_kind = Kind::Date;
    return v;
}

// Text does not count even when it holds digits, while Boolean and Date do, so callers that mean
// plain numbers must exclude those two.
bool Value::isNumeric() const
{
    switch (m_kind) {
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Long:
    case Kind::LongLong:
    case Kind::Double:
    case Kind::Date:
        return true;
    default:
        return false;
    }
}

std::string Value::toText() const
{
    switch (m_kind) {
    case Kind::Empty:
        return {};
    case Kind::Null:
        throwDaoError(vberr::kInvalidUseOfNull);
    case Kind::Boolean:
        return std::get<bool>(m_data) ? "True" : "False";
    case Kind::Integer:
    case Kind::Long:
    case Kind::LongLong:
        return std::to_string(std::get<int64_t>(m_data));
    case Kind::Double:
        return doubleText(std::get<double>(m_data));
    case Kind::Date:
        // Goes through toDate for its range check, so a Date outside the range throws overflow
        // instead of giving text.
        return platform::oleDateToIsoText(toDate());
    case Kind::Text:
        return std::get<std::string>(m_data);
    case Kind::Bytes: {
        const Bytes& b = std::get<Bytes>(m_data);
        return std::string(b.begin(), b.end());
    }
    }
    return {};
}

double Value::toDouble() const
{
    switch (m_kind) {
    case Kind::Empty:
        return 0;
    case Kind::Null:
        throwDaoError(vberr::kInvalidUseOfNull);
    case Kind::Boolean:
        // True is -1 as in VB. Statement::bind stores 1 instead, because it asks toBool.
        return std::get<bool>(m_data) ? -1 : 0;
    case Kind::Integer:
    case Kind::Long:
    case Kind::LongLong:
        return static_cast<double>(std::get<int64_t>(m_data));
    case Kind::Double:
    case Kind::Date:
        return std::get<double>(m_data);
    case Kind::Text: {
        double d = 0;
        if (!parseNumericText(std::get<std::string>(m_data), &d))
            throwDaoError(vberr::kTypeMismatch);
        return d;
    }
    case Kind::Bytes:
        break;
    }
    throwDaoError(vberr::kTypeMismatch);
}

int64_t Value::toLongLong() const
{
    if (m_kind == Kind::Integer || m_kind == Kind::Long || m_kind == Kind::LongLong)
        return std::get<int64_t>(m_data);
    if (m_kind == Kind::Text) {
        // A whole number in text keeps all 19 digits, which a double would not.
        const std::string_view s = trimBlanks(std::get<std::string>(m_data));
        int64_t exact = 0;
        const auto result = std::from_chars(s.data(), s.data() + s.size(), exact);
        // Only digits with an optional leading minus pass here. "+5", "1,000" and "2.5" go on to
        // the double path, and so does a number beyond 64 bits, which then throws overflow.
        if (!s.empty() && result.ec == std::errc() && result.ptr == s.data() + s.size())
            return exact;
    }
    // The range test that follows is written as a negation so that NaN, for which both comparisons
    // are false, throws too.
    const double r = platform::roundHalfEven(toDouble());
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throwDaoError(vberr::kOverflow);
    return static_cast<int64_t>(r);
}

int32_t Value::toLong() const
{
    const int64_t v = toLongLong();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throwDaoError(vberr::kOverflow);
    return static_cast<int32_t>(v);
}

int16_t Value::toInteger() const
{
    const int64_t v = toLongLong();
    // 40000 passes toLong but throws overflow here; a bare cast would wrap it to a negative
    // number.
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        throwDaoError(vberr::kOverflow);
    return static_cast<int16_t>(v);
}

bool Value::toBool() const
{
    switch (m_kind) {
    case Kind::Empty:
        return false;
    case Kind::Boolean:
        return std::get<bool>(m_data);
    case Kind::Text: {
        const std::string_view s = trimBlanks(std::get<std::string>(m_data));
        if (equalsNoCase(s, "true"))
            return true;
        if (equalsNoCase(s, "false"))
            return false;
        // Other text has to be a number: "0" gives False, "-1" gives True and "yes" throws type
        // mismatch.
        return toDouble() != 0;
    }
    default:
        return toDouble() != 0;
    }
}

double Value::toDate() const
{
    if (m_kind == Kind::Text) {
        double d = 0;
        // Text is read only as a date; there is no second try as a number, unlike in the other
        // conversions.
        if (!platform::isoTextToOleDate(std::get<std::string>(m_data), &d))
            throwDaoError(vberr::kTypeMismatch);
        return d;
    }
    const double d = toDouble();
    if (!platform::isOleDateInRange(d))
        throwDaoError(vberr::kOverflow);
    return d;
}

const Bytes& Value::bytes() const
{
    // Null gives type mismatch here, not invalid use of Null. The reference returned points into
    // m_data, so it is valid only while this Value lives and is not assigned to.
    if (m_kind != Kind::Bytes)
        throwDaoError(vberr::kTypeMismatch);
    return std::get<Bytes>(m_data);
}

} // namespace db
