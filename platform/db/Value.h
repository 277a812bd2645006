#pragma once
// The one value type that crosses the database layer, with VB's conversion rules:
// Empty and Null are distinct, a Null converted to a number or text is error 94, a
// text that is no number is error 13, integers out of range are error 6.

#include "platform/db/VbError.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace db {

using Bytes = std::vector<uint8_t>;

class Value
{
public:
    enum class Kind { Empty, Null, Boolean, Integer, Long, LongLong, Double, Text, Date, Bytes };

    Value() = default; // Empty
    static Value null();
    Value(bool b);
    Value(int16_t i);
    Value(int32_t l);
    Value(int64_t ll);
    Value(double d);
    Value(std::string s);
    Value(const char* s);
    Value(Bytes b);
    static Value date(double oleDate);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isNumeric() const; // Boolean, integers, Double, Date
    bool isText() const { return m_kind == Kind::Text; }
    bool isBytes() const { return m_kind == Kind::Bytes; }

    // VB's CStr: Empty gives "", Boolean "True"/"False", numbers in plain form (no leading
    // blank, up to 15 significant digits), dates as ISO-8601, Bytes their bytes as they
    // are. Null throws 94; a date the date type does not hold throws 6.
    std::string toText() const;
    // VB's CDbl, CLng, CInt, CBool: Empty gives 0, True is -1, numeric text is parsed
    // (blanks around, thousands commas, "." as the decimal point whatever the locale),
    // halves of a fractional value round to the even neighbour. CBool also takes "True"
    // and "False" in any case. Null throws 94, other text and Bytes 13, out-of-range 6.
    double toDouble() const;
    int32_t toLong() const;
    int16_t toInteger() const;
    int64_t toLongLong() const;
    bool toBool() const;
    // The OLE date of a Date, of a number, or of ISO-8601 text; 13 otherwise. A value
    // outside the date type (NaN, an infinity, before the year 100, after 9999) throws 6.
    double toDate() const;
    // The bytes of a Bytes value; 13 otherwise.
    const Bytes& bytes() const;

    bool operator==(const Value& other) const = default;

private:
    Kind m_kind = Kind::Empty;
    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes> m_data;
};

} // namespace db
