/*
 * Expands a printf-style UTF-16 format by walking it once: plain characters go straight to an
 * Output, and each "%" is parsed into a Spec that then selects how the next argument is fetched
 * and written. Parsing and fetching share one va_list, so every argument must be taken with the
 * right type and in order, or the later ones are misread. Output counts all characters but stores
 * only those that fit, which lets the string-returning overload run the same code twice, first to
 * measure and then to fill.
 */
#include "platform/text/WideFormat.h"

#include "platform/text/Cp1252.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Where the formatted characters go: the caller's buffer as far as it reaches, while the
// count keeps the length of the whole text.
class Output
{
public:
    Output(char16_t* buffer, size_t room) : m_buffer(buffer), m_room(room) {}

    // The "+ 1" keeps the last place free for the NUL. The loop ends where the buffer does, so a
    // huge width costs no more steps than the room allows, while m_total still grows by the full
    // amount.
    void put(char16_t c, size_t times = 1)
    {
        for (size_t i = 0; i < times && m_total + i + 1 < m_room; ++i)
            m_buffer[m_total + i] = c;
        m_total += times;
    }

    void put(std::u16string_view text)
    {
        for (size_t i = 0; i < text.size() && m_total + i + 1 < m_room; ++i)
            m_buffer[m_total + i] = text[i];
        m_total += text.size();
    }

    // The NUL goes after the text, or into the last place when the text was cut: with room 4 and
    // "abcdef" it lands at index 3 and the result is 6.
    size_t finish()
    {
        if (m_room > 0)
            m_buffer[std::min(m_total, m_room - 1)] = 0;
        return m_total;
    }

private:
    char16_t* m_buffer;
    size_t m_room;
    // May exceed m_room; from then on the put methods only count.
    size_t m_total = 0;
};

enum class Size { None, Char, Short, Long, LongLong, Pointer, LongDouble, Narrow, Wide };

struct Spec
{
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    size_t width = 0;
    int precision = -1; // none
    Size size = Size::None;
    char16_t conversion = 0;
};

// Clamping after every digit keeps the value within an int however long the digit run is. Without
// digits the result is 0, which is why "%.f" means precision 0 and not the default.
size_t readNumber(const char16_t*& p)
{
    size_t value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = std::min<size_t>(value * 10 + static_cast<size_t>(*p - u'0'), INT_MAX);
        ++p;
    }
    return value;
}

// Reads one conversion after its "%"; p is left after the conversion character.
Spec readSpec(const char16_t*& p, va_list& args)
{
    Spec spec;
    // Flags may come in any order and repeat. A leading "0" is taken here, so "%05d" gives the
    // zero flag and width 5.
    for (;; ++p) {
        if (*p == u'-')
            spec.left = true;
        else if (*p == u'+')
            spec.plus = true;
        else if (*p == u' ')
            spec.blank = true;
        else if (*p == u'#')
            spec.alternate = true;
        else if (*p == u'0')
            spec.zero = true;
        else
            break;
    }
    // The width argument precedes the precision argument and the value in the list, so it has to
    // be fetched at this point. A width of -4 becomes left-justified 4; INT_MIN has no positive
    // counterpart in an int and becomes INT_MAX.
    if (*p == u'*') {
        ++p;
        const int width = va_arg(args, int);
        if (width < 0) {
            spec.left = true;
            spec.width = width == INT_MIN ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(-width);
        } else {
            spec.width = static_cast<size_t>(width);
        }
    } else {
        spec.width = readNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            const int precision = va_arg(args, int);
            spec.precision = precision < 0 ? -1 : precision;
        } else {
            spec.precision = static_cast<int>(readNumber(p));
        }
    }
    // Steps over the given prefix only if it comes next. The compared piece is limited to what
    // remains of the format, so a format ending within a prefix is not read past its NUL.
    const auto next = [&p](std::u16string_view text) {
        if (std::u16string_view(p, std::min(text.size(), std::char_traits<char16_t>::length(p))) != text)
            return false;
        p += text.size();
        return true;
    };
    // Longer prefixes must be tried before their own beginnings: if "h" came before "hh", "%hhd"
    // would leave the second "h" as the conversion character. The same holds for "ll" before "l"
    // and for "I64" and "I32" before "I".
    if (next(u"hh"))
        spec.size = Size::Char;
    else if (next(u"h"))
        spec.size = Size::Short;
    else if (next(u"ll") || next(u"I64") || next(u"j"))
        spec.size = Size::LongLong;
    else if (next(u"l") || next(u"w"))
        spec.size = Size::Long;
    else if (next(u"I32") || next(u"F") || next(u"N"))
        spec.size = Size::None; // an int's own size; far and near pointers have no meaning here
    else if (next(u"I") || next(u"z") || next(u"t"))
        spec.size = Size::Pointer;
    else if (next(u"L"))
        spec.size = Size::LongDouble;
    // At the end of the format the NUL becomes the conversion and p stays on it, so that the loop
    // in vformatWide stops there.
    spec.conversion = *p;
    if (*p != 0)
        ++p;
    return spec;
}

// Pads a finished field to the width.
void putField(Output& out, const Spec& spec, std::u16string_view prefix, std::u16string_view body, bool zeroPad = false)
{
    // Sign and "0x" come separately from the digits because zeros go between them: -42 with "%05d"
    // has prefix "-", body "42" and two zeros, giving "-0042". Left-justifying overrides zero
    // padding.
    const size_t length = prefix.size() + body.size();
    const size_t pad = spec.width > length ? spec.width - length : 0;
    if (!spec.left && !zeroPad)
        out.put(u' ', pad);
    out.put(prefix);
    if (!spec.left && zeroPad)
        out.put(u'0', pad);
    out.put(body);
    if (spec.left)
        out.put(u' ', pad);
}

void putText(Output& out, const Spec& spec, std::u16string_view text)
{
    // Applies to the "(null)" replacement as well, so a null text with "%.3s" prints "(nu".
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
        text = text.substr(0, static_cast<size_t>(spec.precision));
    putField(out, spec, {}, text);
}

// Wide text, read no further than the precision allows.
std::u16string_view wideArgument(const char16_t* text, const Spec& spec)
{
    if (text == nullptr)
        return u"(null)";
    size_t n = 0;
    // The precision is tested before the character is read; the other order would touch one
    // element past an unterminated text.
    while ((spec.precision < 0 || n < static_cast<size_t>(spec.precision)) && text[n] != 0)
        ++n;
    return {text, n};
}

std::u16string narrowArgument(const char* text, const Spec& spec)
{
    if (text == nullptr)
        return u"(null)";
    // The precision counts bytes here, before the conversion to UTF-16.
    size_t n = 0;
    while ((spec.precision < 0 || n < static_cast<size_t>(spec.precision)) && text[n] != 0)
        ++n;
    return cp1252ToUtf16(std::string_view(text, n));
}

std::u16string digitsOf(uint64_t value, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string text;
    // The body runs at least once, so zero yields "0" and not an empty text.
    do {
        text.insert(text.begin(), static_cast<char16_t>(digits[value % base]));
        value /= base;
    } while (value != 0);
    return text;
}

void putInteger(Output& out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base, bool upper)
{
    std::u16string body = digitsOf(magnitude, base, upper);
    // An explicit precision of 0 prints no digits for zero; a sign and the width padding still
    // apply.
    if (spec.precision == 0 && magnitude == 0)
        body.clear();
    // The precision is a minimum number of digits: 7 with "%.3d" becomes "007".
    if (spec.precision > 0 && body.size() < static_cast<size_t>(spec.precision))
        body.insert(0, static_cast<size_t>(spec.precision) - body.size(), u'0');
    std::u16string prefix;
    if (negative)
        prefix = u"-";
    else if (spec.plus && base == 10)
        prefix = u"+";
    else if (spec.blank && base == 10)
        prefix = u" ";
    // The octal form only needs a leading zero, so none is added when the precision has already
    // supplied one: 8 gives "010" with "%#o".
    if (spec.alternate && magnitude != 0) {
        if (base == 16)
            prefix += upper ? u"0X" : u"0x";
        else if (base == 8 && (body.empty() || body[0] != u'0'))
            body.insert(body.begin(), u'0');
    }
    // A given precision switches the zero flag off, and the field is then padded with blanks.
    putField(out, spec, prefix, body, spec.zero && spec.precision < 0);
}

int64_t signedArgument(const Spec& spec, va_list& args)
{
    // Types smaller than int are promoted when passed through "...", so they are fetched as int
    // and cut down afterwards: 70000 with "%hd" becomes 70000 - 65536 = 4464.
    switch (spec.size) {
    case Size::Char:
        return static_cast<signed char>(va_arg(args, int));
    case Size::Short:
        return static_cast<short>(va_arg(args, int));
    case Size::LongLong:
        return va_arg(args, long long);
    case Size::Pointer:
        return va_arg(args, intptr_t);
    default:
        return va_arg(args, int); // a Windows long is 32 bits
    }
}

uint64_t unsignedArgument(const Spec& spec, va_list& args)
{
    switch (spec.size) {
    case Size::Char:
        return static_cast<unsigned char>(va_arg(args, unsigned));
    case Size::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned));
    case Size::LongLong:
        return va_arg(args, unsigned long long);
    case Size::Pointer:
        return va_arg(args, uintptr_t);
    default:
        return va_arg(args, unsigned);
    }
}

// Floating point goes through the C library's narrow formatter, which is exact for
// these conversions; only the conversion itself is rebuilt, never the caller's format.
void putFloat(Output& out, const Spec& spec, double value)
{
    // Width and precision travel as arguments through "*.*", so the rebuilt format holds only
    // flags and one conversion letter. A size prefix is left out because the value is already a
    // double.
    std::string format = "%";
    if (spec.left)
        format += '-';
    if (spec.plus)
        format += '+';
    if (spec.blank)
        format += ' ';
    if (spec.alternate)
        format += '#';
    if (spec.zero)
        format += '0';
    format += "*.*";
    format += static_cast<char>(spec.conversion);
    const int width = static_cast<int>(std::min<size_t>(spec.width, INT_MAX));
    // The rebuilt format always has a place for a precision, so a missing one must be passed as a
    // number.
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    // The first call only measures; the second needs one more byte for its NUL, which is not
    // copied to the output. If measuring fails, the field writes nothing.
    const int length = std::snprintf(nullptr, 0, format.c_str(), width, precision, value);
    if (length < 0)
        return;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format.c_str(), width, precision, value);
    for (int i = 0; i < length; ++i)
        out.put(static_cast<char16_t>(static_cast<unsigned char>(text[static_cast<size_t>(i)])));
}

void putConversion(Output& out, const Spec& spec, va_list& args)
{
    const bool narrowByDefault = spec.conversion == u'S' || spec.conversion == u'C';
    // The h prefix forces narrow on either letter case, while l and w turn "%S" and "%C" wide.
    // Getting this wrong would read the pointer as the wrong character type.
    const bool narrow = spec.size == Size::Short || (narrowByDefault && spec.size != Size::Long);
    switch (spec.conversion) {
    case u'c':
    case u'C': {
        const int value = va_arg(args, int);
        const char narrowChar = static_cast<char>(value);
        const std::u16string text =
            narrow ? cp1252ToUtf16(std::string_view(&narrowChar, 1)) : std::u16string(1, static_cast<char16_t>(value));
        putField(out, spec, {}, text);
        return;
    }
    case u's':
    case u'S':
        if (narrow)
            putText(out, spec, narrowArgument(va_arg(args, const char*), spec));
        else
            putText(out, spec, wideArgument(va_arg(args, const char16_t*), spec));
        return;
    case u'd':
    case u'i': {
        const int64_t value = signedArgument(spec, args);
        // The negation is done on the unsigned value because INT64_MIN cannot be negated as a
        // signed one; here it gives 9223372036854775808 as intended.
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        putInteger(out, spec, magnitude, value < 0, 10, false);
        return;
    }
    case u'u':
        putInteger(out, spec, unsignedArgument(spec, args), false, 10, false);
        return;
    case u'o':
        putInteger(out, spec, unsignedArgument(spec, args), false, 8, false);
        return;
    case u'x':
    case u'X':
        putInteger(out, spec, unsignedArgument(spec, args), false, 16, spec.conversion == u'X');
        return;
    case u'p': {
        std::u16string digits = digitsOf(reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, true);
        if (digits.size() < 8)
            digits.insert(0, 8 - digits.size(), u'0');
        putField(out, spec, {}, digits);
        return;
    }
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        putFloat(out, spec, va_arg(args, double));
        return;
    case u'n':
        // Writing through an argument is how format strings are abused; the argument
        // is taken so the ones after it line up, and nothing is stored.
        static_cast<void>(va_arg(args, void*));
        return;
    case u'%':
        out.put(u'%');
        return;
    // A "%" at the very end of the format: no argument is taken and nothing is written.
    case 0:
        return;
    default:
        out.put(spec.conversion);
        return;
    }
}

} // namespace

size_t vformatWide(char16_t* buffer, size_t room, const char16_t* format, va_list args)
{
    // A null buffer is treated as room 0, so Output never dereferences it and the call just
    // measures.
    Output out(buffer, buffer == nullptr ? 0 : room);
    if (format != nullptr) {
        va_list walk;
        // The helpers take the list by reference to advance it for one another. A va_list
        // parameter may be an array that has decayed to a pointer and would not bind to that
        // reference, so a local copy is walked.
        va_copy(walk, args);
        for (const char16_t* p = format; *p != 0;) {
            if (*p != u'%') {
                out.put(*p++);
                continue;
            }
            ++p;
            // Must come before the conversion is written, since "*" arguments precede the value.
            const Spec spec = readSpec(p, walk);
            putConversion(out, spec, walk);
        }
        va_end(walk);
    }
    return out.finish();
}

std::u16string vformatWide(const char16_t* format, va_list args)
{
    // A list that has been walked cannot be reused, so the measuring and filling passes each get
    // their own copy.
    va_list measure;
    va_copy(measure, args);
    const size_t length = vformatWide(nullptr, 0, format, measure);
    va_end(measure);
    std::u16string text(length, u'\0');
    va_list fill;
    va_copy(fill, args);
    // The extra place is the string's own terminator, which is overwritten with another NUL.
    vformatWide(text.data(), length + 1, format, fill);
    va_end(fill);
    return text;
}

std::u16string formatWide(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = vformatWide(format, args);
    va_end(args);
    return text;
}

} // namespace platform
