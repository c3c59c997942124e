#pragma once

// Integer helpers shared by the explorer's files: the octave reduction in
// 64 bits and odd parts. Internal to the jichord library.

#include "jichord/JIChordGenerator.h"

#include <climits>
#include <cstdint>

namespace JIChord::detail
{
inline constexpr int64_t termLimit = INT_MAX; // reduced terms stay below 2^31
inline constexpr int64_t foldLimit = int64_t { 1 } << 62;

inline int64_t binaryGcd (int64_t a, int64_t b) noexcept
{
    // Both positive.
    const int shift = __builtin_ctzll ((uint64_t) (a | b));
    a >>= __builtin_ctzll ((uint64_t) a);
    while (b != 0)
    {
        b >>= __builtin_ctzll ((uint64_t) b);
        if (a > b)
        {
            const auto t = a;
            a = b;
            b = t;
        }
        b -= a;
    }
    return a << shift;
}

inline int64_t oddPart (int64_t v) noexcept { return v > 0 ? v >> __builtin_ctzll ((uint64_t) v) : v; }

// Lowest terms folded into [1, 2); 1/1 for a non-positive term, a fold past
// 2^62 or a result term of 2^31 or more.
inline Ratio reduce (int64_t n, int64_t d) noexcept
{
    if (n <= 0 || d <= 0)
        return {};
    auto g = binaryGcd (n, d);
    n /= g;
    d /= g;
    while (n / 2 >= d) // n >= 2d without forming 2d
    {
        if ((n & 1) == 0)
            n /= 2;
        else
            d *= 2; // stays below 2^62: d <= n / 2
    }
    while (n < d)
    {
        if ((d & 1) == 0)
            d /= 2;
        else if (n > foldLimit / 2)
            return {};
        else
            n *= 2;
    }
    g = binaryGcd (n, d);
    n /= g;
    d /= g;
    if (n > termLimit || d > termLimit)
        return {};
    return { (int) n, (int) d };
}
} // namespace JIChord::detail
