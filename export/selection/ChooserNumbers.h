#pragma once
// How the choosers read numbers: the bounds typed into the extension-range boxes, the
// extension column of a CSV import, and the extensions of the server's rows. One reading
// for the subscriber, backup and list choosers, so that a bound or an extension means the
// same number in every window.

#include "platform/db/Value.h"

#include <optional>
#include <string>

namespace chooser {

// The value of a text that reads as a number: blanks around it allowed, then an optional
// sign and digits with at most one decimal point. None for any other text, and for a
// number too large for a double.
std::optional<double> NumberInText(const std::string& text);

// The value of an extension as the range modes compare it: the number its text begins
// with (leading blanks skipped, leading zeros without weight, the first character that
// cannot continue a number ending it); 0 for an empty text, a text that begins with no
// digit, and a null value.
double ExtensionValue(const db::Value& extension);

// An accepted range of extensions; both bounds belong to it.
struct ExtensionRange
{
    double low = 0;
    double high = 0;
    bool Contains(double value) const { return low <= value && value <= high; }
};

inline constexpr const char* kRangeNotNumbers = "Invalid input for extension range - only numbers are allowed";
inline constexpr const char* kRangeOutOfOrder =
    "The upper extension range must be strictly higher than the lower extension range";

// The range of the two boxes' texts, or none with the message that refuses it in
// *refusal: kRangeNotNumbers when a text is no number, kRangeOutOfOrder when a bound is
// negative or the lower one is above the upper one. Equal bounds make a range of one.
std::optional<ExtensionRange> ReadExtensionRange(const std::string& low, const std::string& high, std::string* refusal);

// A bound as the server compares extensions by text: the whole-number value that a
// range's lower (upper) bound admits, rounded up (down), as 20 digits with leading
// zeros. So " 150", "+150" and "150" bound alike, as their numbers do.
std::string PaddedLowerBound(double low);
std::string PaddedUpperBound(double high);

} // namespace chooser
