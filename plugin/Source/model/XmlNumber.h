#pragma once

// Decimal text for doubles stored in the project document: the shortest form
// that reads back to the same value (juce's own attribute writer keeps only
// 15 significant digits, so a reloaded position could drift).

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>

namespace Sonvale
{
// Any thread. Exact round-trip text of `value`; "0" for values that are not finite.
inline juce::String exactDecimal (double value)
{
    if (! std::isfinite (value))
        return "0";
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    if (result.ec != std::errc())
        return juce::String (value, 17);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace Sonvale
