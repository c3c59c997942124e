/*
 * Turns a ratio or a cents offset into counts of table commas. Ratios are factored exactly, prime
 * by prime, while a bare offset is matched to the nearest multiple of a single comma.
 */
#include "jichord/HejiAccidental.h"

#include <cmath>
#include <numeric>

namespace zibro::heji
{
namespace
{
// Divides v in place and returns the exponent: 12 with p = 2 gives 2 and leaves 3. v must not be
// zero, or the loop would never end.
int strip (int64_t& v, int64_t p)
{
    int count = 0;
    for (; v % p == 0; v /= p)
        ++count;
    return count;
}
} // namespace

const std::vector<CommaInfo>& commaTable()
{
    static const std::vector<CommaInfo> table {
        { 5, 21.5063, 0xE2D0, 0xE2D1, "syntonic comma (5)" },
        { 7, 27.2641, 0xE2DE, 0xE2DF, "septimal comma (7)" },
        { 11, 53.2729, 0xE2E3, 0xE2E4, "undecimal quartertone (11)" },
        { 13, 65.3375, 0xE2E7, 0xE2E8, "tridecimal thirdtone (13)" },
        { 17, 8.7296, 0xE2EB, 0xE2EC, "17-schisma (17)" },
        { 19, 3.3781, 0xE2EF, 0xE2F0, "19-schisma (19)" },
        { 23, 16.5443, 0xE2F3, 0xE2F4, "23-comma (23)" },
        { 29, 33.4873, 0xE2F7, 0xE2F8, "29-comma (29)" },
        { 31, 54.9642, 0xE2FB, 0xE2FC, "31-comma (31)" },
    };
    return table;
}

Derivation deriveFromRatio (int64_t num, int64_t den)
{
    Derivation d;
    if (num <= 0 || den <= 0)
        return d;
    const auto g = std::gcd (num, den);
    if (g >= 2)
    {
        num /= g;
        den /= g;
    }
    // Saved now because the strip calls below consume num and den.
    d.num = num;
    d.den = den;
    d.cents = 1200.0 * std::log2 ((double) num / (double) den);
    d.twos = strip (num, 2) - strip (den, 2);
    d.threes = strip (num, 3) - strip (den, 3);
    for (const auto& row : commaTable())
    {
        const int count = strip (num, row.prime) - strip (den, row.prime);
        if (count == 0)
            continue;
        const double signedCents = count > 0 ? row.cents : -row.cents;
        d.commas.push_back ({ row.prime, count, signedCents });
        // The sign is already in signedCents, so the count enters as a magnitude.
        d.commaCents += std::abs (count) * signedCents;
    }
    d.valid = true;
    // Whatever is left has no table prime in it: 37/32 leaves 37.
    d.hasHigherPrimes = num != 1 || den != 1;
    return d;
}

Derivation deriveFromCents (double cents)
{
    Derivation d;
    d.valid = true;
    d.cents = cents;
    if (std::abs (cents) < 2.0)
        return d;
    const CommaInfo* best = nullptr;
    int bestK = 0;
    // Starting at the limit with a strict comparison rejects distances of 7 or more. For -43
    // cents, two commas of 21.5063 miss by 0.0126, so the count is -2.
    double bestDistance = 7.0;
    for (const auto& row : commaTable())
        for (int k = 1; k <= 3; ++k)
        {
            const double distance = std::abs (std::abs (cents) - k * row.cents);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = &row;
                bestK = k;
            }
        }
    if (best == nullptr)
        return d;
    const double signedCents = cents > 0 ? best->cents : -best->cents;
    d.commas.push_back ({ best->prime, cents > 0 ? bestK : -bestK, signedCents });
    d.commaCents = bestK * signedCents;
    return d;
}
} // namespace zibro::heji
