/*
 * Factors ratios into odd primes, either as lattice exponents or as text. monzoFromRatio counts
 * the exponents of 3 to 13, and Projection::project sums one axis vector per exponent into a
 * screen point. formatMove and formatRatioMove both write through appendMove, but the first
 * divides by a fixed table of primes and the second by trial division, so they differ for factors
 * above 31. Factors of 2 are dropped throughout, which makes octaves equivalent. Nothing here
 * keeps state between calls.
 */
#include "jichord/PrimeLattice.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

namespace zibro::lattice
{
namespace
{
constexpr int tablePrimes[] = { 3, 5, 7, 11, 13, 17, 19, 23, 29, 31 };

// Appends "p↑n" / "p↓n" with a separating blank; nothing for exponent 0.
void appendMove (std::string& text, const std::string& factor, int64_t exponent)
{
    if (exponent == 0)
        return;
    if (! text.empty())
        text += ' ';
    text += factor;
    text += exponent > 0 ? "↑" : "↓"; // UTF-8 bytes: a std::string
    // An exponent of 1 shows the arrow alone; the sign is already in the arrow, so -2 adds just a
    // 2.
    if (std::abs (exponent) > 1)
        text += std::to_string (std::abs (exponent));
}

std::string decimal (__int128 v)
{
    if (v <= INT64_MAX)
        return std::to_string ((int64_t) v);
    std::string digits;
    for (; v > 0; v /= 10)
        digits += (char) ('0' + (int) (v % 10));
    return { digits.rbegin(), digits.rend() };
}
} // namespace

Point Projection::project (const Monzo& m) const noexcept
{
    const float e[5] = { m.e3, m.e5, m.e7, m.e11, m.e13 };
    Point p;
    for (size_t i = 0; i < 5; ++i)
    {
        p.x += e[i] * axes[i].x;
        p.y += e[i] * axes[i].y;
    }
    return { scale * p.x, scale * p.y };
}

Projection standardProjection() noexcept
{
    // The 3 and 5 axes are one unit long and 60 degrees apart, so moves by 3, by 5 and by 5/3 are
    // all unit steps.
    return { { { { 1.0f, 0.0f }, { 0.5f, -0.866f }, { 0.25f, 0.55f }, { -0.65f, 0.33f }, { -0.45f, -0.58f } } }, 1.0f };
}

Projection weightedProjection() noexcept
{
    return { { { { -0.73736f, -0.6755f },
                 { 0.128038f, 1.459368f },
                 { 1.077749f, -1.405618f },
                 { -2.149313f, 0.380066f },
                 { 1.969847f, 1.253238f } } },
             1.0f };
}

uint32_t colourForPrime (int prime) noexcept
{
    switch (prime)
    {
        case 3: return 0xFFE85D9A;
        case 5: return 0xFF5FC46B;
        case 7: return 0xFF9B6DD6;
        case 11: return 0xFFE8923D;
        case 13: return 0xFFE8D34A;
        default: return 0xFF4EC8C8;
    }
}

std::string formatMove (int64_t numerator, int64_t denominator)
{
    // 128 bits so that negating the most negative term is defined.
    __int128 num = numerator, den = denominator;
    if (num == 0 || den == 0)
        return {};
    if (den < 0)
    {
        num = -num;
        den = -den;
    }
    // Reducing first keeps a shared factor outside the table from showing twice: 74/37 becomes 2/1
    // and gives an empty text, not 37 up and 37 down.
    __int128 a = num < 0 ? -num : num, b = den;
    while (b != 0)
    {
        const auto t = a % b;
        a = b;
        b = t;
    }
    num /= a;
    den /= a;
    while (num % 2 == 0)
        num /= 2;
    while (den % 2 == 0)
        den /= 2;
    if (num == 1 && den == 1)
        return {};

    std::string text;
    for (int p : tablePrimes)
    {
        int64_t up = 0, down = 0;
        for (; num % p == 0; num /= p)
            ++up;
        for (; den % p == 0; den /= p)
            ++down;
        appendMove (text, std::to_string (p), up - down);
    }
    // What the table could not divide stays one number: 1763/1 gives 1763 with an up arrow, while
    // formatRatioMove splits it into 41 and 43.
    if (num > 1)
        appendMove (text, decimal (num), 1);
    if (den > 1)
        appendMove (text, decimal (den), -1);
    return text;
}
} // namespace zibro::lattice

namespace JIChord
{
zibro::lattice::Monzo monzoFromRatio (const Ratio& r) noexcept
{
    zibro::lattice::Monzo m;
    if (r.numerator == 0 || r.denominator == 0)
        return m;
    // Same order as the first five table primes, since strip uses the table position as the index.
    float* axes[] = { &m.e3, &m.e5, &m.e7, &m.e11, &m.e13 };
    auto strip = [&] (int64_t v, float sign) {
        v = std::abs (v);
        v >>= __builtin_ctzll ((uint64_t) v);
        int index = 0;
        for (int p : zibro::lattice::tablePrimes)
        {
            for (; v % p == 0; v /= p)
                if (index < 5)
                    *axes[index] += sign;
            ++index;
        }
    };
    strip (r.numerator, 1.0f);
    strip (r.denominator, -1.0f);
    return m;
}

std::string formatRatioMove (const Ratio& r)
{
    if (r.numerator == 0 || r.denominator == 0)
        return {};
    std::vector<std::pair<int64_t, int64_t>> pairs; // prime, exponent
    auto add = [&] (int64_t prime, int64_t exponent) {
        auto it = std::find_if (pairs.begin(), pairs.end(), [prime] (const auto& p) { return p.first == prime; });
        if (it == pairs.end())
            pairs.emplace_back (prime, exponent);
        else
            it->second += exponent;
    };
    auto factor = [&] (int64_t v, int64_t sign) {
        v = std::abs (v);
        v >>= __builtin_ctzll ((uint64_t) v);
        // A composite d never divides, because its smaller prime factors are gone from v by then;
        // what remains above 1 after the loop is itself prime.
        for (int64_t d = 3; d * d <= v; d += 2)
            for (; v % d == 0; v /= d)
                add (d, sign);
        if (v > 1)
            add (v, sign);
    };
    factor (r.numerator, 1);
    factor (r.denominator, -1);
    if (pairs.empty())
        return {};
    std::sort (pairs.begin(), pairs.end());
    std::string text;
    // A prime found in both terms can net to exponent 0 here, and appendMove writes nothing for
    // it.
    for (const auto& [prime, exponent] : pairs)
        zibro::lattice::appendMove (text, std::to_string (prime), exponent);
    return text;
}
} // namespace JIChord
