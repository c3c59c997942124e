#pragma once

// Ratios of harmonic numbers as the user or a chord table gives them.

#include <numeric>

namespace Sonvale
{
// Reduced to lowest terms by their greatest common divisor (both terms
// expected >= 1; left as they are when none above 1 divides both).
inline void normalizeExplicitHarmonicRatio (int& num, int& den) noexcept
{
    const int g = std::gcd (num, den);
    if (g > 1)
    {
        num /= g;
        den /= g;
    }
}
} // namespace Sonvale
