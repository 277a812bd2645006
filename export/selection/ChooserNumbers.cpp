/*
 * Reads numbers and extension ranges from text, and writes range bounds as twenty digits with
 * leading zeros. At that fixed width, comparing two bounds as text gives the same order as
 * comparing them as numbers.
 */
#include "export/selection/ChooserNumbers.h"

#include "export/base/VbRuntime.h"

#include <cmath>
#include <cstdio>

namespace chooser {

namespace {

constexpr int kPaddedWidth = 20;

std::string padded(double whole)
{
    // Twenty nines is the largest number twenty digits hold.
    if (whole >= 1e20)
        return std::string(kPaddedWidth, '9');
    if (whole <= 0)
        return std::string(kPaddedWidth, '0');
    // Below 1e20 a whole number has at most 20 digits, so it fits with its end mark; 150 becomes
    // 00000000000000000150.
    char text[32];
    std::snprintf(text, sizeof text, "%020.0f", whole);
    return text;
}

} // namespace

std::optional<double> NumberInText(const std::string& text)
{
    const std::string trimmed = vb::Trim(text);
    if (!vb::IsNumeric(trimmed))
        return std::nullopt;
    const double value = vb::Val(trimmed);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

double ExtensionValue(const db::Value& extension)
{
    // A missing extension counts as 0, so a range that starts at 0 takes it in.
    if (extension.isNull() || extension.isEmpty())
        return 0;
    // A text of more digits than a double holds reads as infinity, above every range.
    return vb::Val(extension.toText());
}

std::optional<ExtensionRange> ReadExtensionRange(const std::string& low, const std::string& high, std::string* refusal)
{
    const std::optional<double> lowValue = NumberInText(low);
    const std::optional<double> highValue = NumberInText(high);
    if (!lowValue || !highValue) {
        *refusal = kRangeNotNumbers;
        return std::nullopt;
    }
    // Equal bounds pass and make a range of one number.
    if (*lowValue < 0 || *highValue < 0 || *lowValue > *highValue) {
        *refusal = kRangeOutOfOrder;
        return std::nullopt;
    }
    refusal->clear();
    return ExtensionRange{*lowValue, *highValue};
}

std::string PaddedLowerBound(double low)
{
    // Rounds inwards, as does the upper bound: 100.5 to 199.9 becomes 101 to 199.
    return padded(std::ceil(low));
}

std::string PaddedUpperBound(double high)
{
    return padded(std::floor(high));
}

} // namespace chooser
