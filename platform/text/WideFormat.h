#pragma once
// printf-style formatting of UTF-16 text with the Windows conventions, for the COM world
// (glibc's swprintf works on 32-bit wchar_t and reads %s as narrow, so it is never used):
//
//   %s %c       wide text / character in a wide format; %S %C the narrow (ANSI) ones;
//               the size prefixes h (narrow) and l or w (wide) override either.
//   %d %i %u %o %x %X   a 32-bit int without prefix; h short, hh char, l 32-bit (a
//               Windows long), ll and I64 64-bit, I32 32-bit, I z t pointer-sized.
//   %e %E %f %F %g %G %a %A   a double (L is a double too, as on Windows).
//   %p          an address in upper-case hex, at least 8 digits, more when it needs them.
//   %%          a percent sign.
//   flags - + blank # 0, a width and a precision, each a number or "*" (an int argument;
//   a negative width left-justifies, a negative precision counts as none).
//
// A null text prints "(null)". Narrow text is read as Windows-1252. A precision on %s or
// %S bounds how far the text is read, so an unterminated text with a precision is safe.
// %n consumes its argument and stores nothing. An unknown conversion character is
// written as itself. The formatter never writes past the buffer it is given.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Formats into buffer, which holds room characters including the terminating NUL; writes
// what fits and always terminates when room > 0. Returns the length of the whole text
// (without the NUL): a result >= room means it was cut.
size_t vformatWide(char16_t* buffer, size_t room, const char16_t* format, va_list args);
// The whole formatted text.
std::u16string vformatWide(const char16_t* format, va_list args);
std::u16string formatWide(const char16_t* format, ...);

} // namespace platform
