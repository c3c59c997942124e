/*
 * Checks how ratios are folded into one octave, ordered, printed and enumerated, first against
 * fixed expected values and then against a slow enumeration of its own. The fixed cases pin the
 * edges: non-positive input, terms beyond 31 bits, count limits and odd limits. The reference
 * namespace collects folded ratios by walking exponent vectors, and rank cuts that set to a count
 * and sorts it by value. The last two tests demand the same list from the library, so a change to
 * height, tie rule or cut must be made on both sides.
 */
#include "jichord/JIChordGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

namespace
{
using JIChord::Ratio;

TEST (JIChordReduceRatio, Table)
{
    struct Case
    {
        long n, d;
        Ratio expected;
    };
    // Powers of two are moved until the value lies in [1, 2): 45/4 is 11.25, and doubling the
    // denominator three times gives 45/32. Zero, a negative term or a result that does not fit
    // gives 1/1, so a caller cannot tell such a failure from a true unison.
    const Case cases[] = {
        { 3, 2, { 3, 2 } },      { 6, 4, { 3, 2 } },     { 5, 1, { 5, 4 } },         { 1, 3, { 4, 3 } },
        { 2, 1, { 1, 1 } },      { 1, 8, { 1, 1 } },     { 0, 3, { 1, 1 } },         { 3, -2, { 1, 1 } },
        { 15, 32, { 15, 8 } },   { 45, 4, { 45, 32 } },
        // A denominator that would need more than 31 bits once folded.
        { 3, INT_MAX, { 1, 1 } }, { LONG_MAX, 1, { 1, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (JIChord::reduceRatio (c.n, c.d), c.expected) << c.n << "/" << c.d;
}

TEST (JIChordGenerateRatios, FiveLimitUnderNine)
{
    // The arguments are the prime limit, the ceiling on log2 of numerator times denominator, the
    // most ratios to keep, and the odd-limit switch. A ceiling of 9 admits products up to 512.
    const auto r = JIChord::generateRatios (5, 9.0, 768, false);
    ASSERT_FALSE (r.empty());
    EXPECT_EQ (r.front(), (Ratio { 1, 1 }));
    for (size_t i = 0; i < r.size(); ++i)
    {
        EXPECT_GT (r[i].numerator, 0);
        EXPECT_GE (r[i].numerator, r[i].denominator);
        EXPECT_LT (r[i].numerator, 2 * r[i].denominator);
        EXPECT_LE (std::log2 ((double) r[i].numerator * r[i].denominator), 9.0 + 1e-9);
        if (i > 0)
        {
            EXPECT_LT ((double) r[i - 1].numerator / r[i - 1].denominator, (double) r[i].numerator / r[i].denominator);
        }
    }
    auto has = [&] (int n, int d) { return std::find (r.begin(), r.end(), Ratio { n, d }) != r.end(); };
    EXPECT_TRUE (has (3, 2));
    EXPECT_TRUE (has (5, 4));
    EXPECT_TRUE (has (6, 5));
    EXPECT_TRUE (has (25, 18));  // log2 450 = 8.81
    EXPECT_FALSE (has (45, 32)); // log2 1440 = 10.49
    EXPECT_FALSE (has (36, 25));
    EXPECT_FALSE (has (7, 4)); // beyond the prime limit
}

TEST (JIChordGenerateRatios, CountLimitKeepsLowestHeights)
{
    const auto r = JIChord::generateRatios (5, 9.0, 4, false);
    // 1/1 (1), 3/2 (6), 4/3 (12), 5/3 (15): the four lowest products.
    ASSERT_EQ (r.size(), 4u);
    // The cut goes by height but the result is ordered by value, so 4/3 comes before 3/2 although
    // its product is larger.
    EXPECT_EQ (r[0], (Ratio { 1, 1 }));
    EXPECT_EQ (r[1], (Ratio { 4, 3 }));
    EXPECT_EQ (r[2], (Ratio { 3, 2 }));
    EXPECT_EQ (r[3], (Ratio { 5, 3 }));
    // Count 0 keeps nothing, not even 1/1.
    EXPECT_TRUE (JIChord::generateRatios (5, 9.0, 0, false).empty());
}

TEST (JIChordGenerateRatios, OddLimitAndLowCeilings)
{
    const auto odd = JIChord::generateRatios (5, 12.0, 768, true);
    for (auto& x : odd)
    {
        auto oddPart = [] (int v) { while (v % 2 == 0) v /= 2; return v; };
        EXPECT_LE (oddPart (x.numerator), 5);
        EXPECT_LE (oddPart (x.denominator), 5);
    }
    EXPECT_EQ (JIChord::generateRatios (3, 0.5, 768, false), (std::vector<Ratio> { { 1, 1 } }));
    EXPECT_EQ (JIChord::generateRatios (2, 20.0, 768, false), (std::vector<Ratio> { { 1, 1 } }));
    // A huge ceiling with eleven-limit primes must not overflow.
    const auto wide = JIChord::generateRatios (11, 200.0, 100000, false);
    EXPECT_GT (wide.size(), 1000u);
    for (auto& x : wide)
        EXPECT_GT (x.denominator, 0);
}
} // namespace

namespace
{
using JIChord::Ratio;

TEST (JIChordRatio, OrderByValueAndText)
{
    EXPECT_TRUE ((Ratio { 5, 4 } < Ratio { 4, 3 }));
    // Order looks at the value and equality at the terms, so 2/2 and 1/1 are neither less than
    // each other nor equal. A sorted set using this order would keep just one of the two.
    EXPECT_FALSE ((Ratio { 2, 2 } < Ratio { 1, 1 }));
    EXPECT_FALSE ((Ratio { 1, 1 } < Ratio { 2, 2 }));
    EXPECT_FALSE ((Ratio { 2, 2 } == Ratio { 1, 1 }));
    // Cross products beyond 32 bits.
    EXPECT_TRUE ((Ratio { INT_MAX - 1, INT_MAX } < Ratio { INT_MAX, INT_MAX - 1 }));
    EXPECT_EQ ((Ratio { 5, 4 }).text(), "5/4");
    EXPECT_EQ ((Ratio { 1, 1 }).text(), "1/1");
}

TEST (JIChordReduceRatio, GoldensOfTheOctaveFold)
{
    struct Case
    {
        long n, d;
        Ratio expected;
    };
    const Case cases[] = {
        { 2, 1, { 1, 1 } }, { 3, 1, { 3, 2 } }, { 1, 3, { 4, 3 } }, { 10, 4, { 5, 4 } }, { 0, 5, { 1, 1 } },
        { 5, -1, { 1, 1 } }, { 4, 6, { 4, 3 } }, { 5, 16, { 5, 4 } },
        // Folding 1/(2^62 - 1) up would take the numerator past 2^62.
        { 1, (1L << 62) - 1, { 1, 1 } },
        // Folds fine but ends with a 32-bit denominator.
        { (1L << 31) + 1, 1L << 31, { 1, 1 } },
        { INT_MAX, 1L << 30, { INT_MAX, 1 << 30 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (JIChord::reduceRatio (c.n, c.d), c.expected) << c.n << "/" << c.d;
}

TEST (JIChordGenerateRatios, GoldensOfTheLimits)
{
    using V = std::vector<Ratio>;
    EXPECT_EQ (JIChord::generateRatios (2, 50.0, 10, false), (V { { 1, 1 } }));
    EXPECT_EQ (JIChord::generateRatios (-7, 50.0, 10, true), (V { { 1, 1 } }));
    EXPECT_EQ (JIChord::generateRatios (5, 4.0, 100, false), (V { { 1, 1 }, { 4, 3 }, { 3, 2 }, { 5, 3 } }));
    EXPECT_EQ (JIChord::generateRatios (7, 10.0, 3, false), (V { { 1, 1 }, { 4, 3 }, { 3, 2 } }));
    EXPECT_EQ (JIChord::generateRatios (3, 2.5, 10, false), (V { { 1, 1 } })); // below log2 6
    EXPECT_TRUE (JIChord::generateRatios (2, 50.0, 0, false).empty());
    EXPECT_TRUE (JIChord::generateRatios (7, 10.0, -4, false).empty());

    // 9 is not prime, so the primes are 3, 5 and 7, yet the odd limit still measures against 9:
    // 9/8 stays, while 15/8 goes although its 6.91 bits are under the ceiling.
    const auto odd9 = JIChord::generateRatios (9, 8.0, 768, true);
    auto has = [] (const std::vector<Ratio>& v, Ratio r) { return std::find (v.begin(), v.end(), r) != v.end(); };
    EXPECT_TRUE (has (odd9, { 9, 8 }));
    EXPECT_FALSE (has (odd9, { 15, 8 }));
    EXPECT_TRUE (has (JIChord::generateRatios (9, 8.0, 768, false), { 15, 8 }));
}

TEST (JIChordGenerateRatios, FromPrimesGoldens)
{
    using V = std::vector<Ratio>;
    EXPECT_EQ (JIChord::generateRatiosFromPrimes ({}, 3, 10), (V { { 1, 1 } }));
    EXPECT_TRUE (JIChord::generateRatiosFromPrimes ({}, 3, 0).empty());
    // Reach 0 is read as 1.
    EXPECT_EQ (JIChord::generateRatiosFromPrimes ({ 3 }, 0, 100), (V { { 1, 1 }, { 4, 3 }, { 3, 2 } }));
    // Reach 9 is read as 6: 3^±6 and 5^±6 are there, 3^7 is not.
    const auto wide = JIChord::generateRatiosFromPrimes ({ 3, 5 }, 9, 1 << 20);
    // Thirteen exponents from -6 to 6 for each prime. No two pairs fold to the same ratio, because
    // a power of two cannot make up for a different power of 3 or 5.
    EXPECT_EQ (wide.size(), 13u * 13u);
    auto has = [&] (long n, long d) { return std::find (wide.begin(), wide.end(), JIChord::reduceRatio (n, d)) != wide.end(); };
    EXPECT_TRUE (has (729, 1));
    EXPECT_TRUE (has (1, 15625));
    EXPECT_FALSE (has (2187, 1));
}

// The enumeration exactly as first written: every exponent vector visited,
// the height bound only at the leaves, an ordered set, then the ranking.
namespace reference
{
struct ByValue
{
    // The cross products are formed in 64 bits, since two 31-bit terms can overflow an int.
    bool operator() (const Ratio& a, const Ratio& b) const
    {
        return (int64_t) a.numerator * b.denominator < (int64_t) a.denominator * b.numerator;
    }
};

Ratio reduce (int64_t n, int64_t d)
{
    if (n <= 0 || d <= 0)
        return {};
    auto g = std::gcd (n, d);
    n /= g;
    d /= g;
    while (n / 2 >= d) // n >= 2d, without forming 2d
    {
        // Halving the numerator comes before doubling the denominator, which keeps the terms small
        // and in lowest form: 12/1 goes to 6/1, 3/1 and then 3/2.
        if (n % 2 == 0)
            n /= 2;
        else if (d >= (int64_t { 1 } << 62))
            break;
        else
            d *= 2;
    }
    while (n < d)
    {
        if (d % 2 == 0)
            d /= 2;
        else if (n > (int64_t { 1 } << 61))
            return {};
        else
            n *= 2;
    }
    g = std::gcd (n, d);
    n /= g;
    d /= g;
    if (n >= (int64_t { 1 } << 31) || d >= (int64_t { 1 } << 31))
        return {};
    return { (int) n, (int) d };
}

int64_t oddPart (int64_t v)
{
    // Zero would stay even for good, so v must be non-zero; the terms of a folded ratio are at
    // least 1.
    while (v % 2 == 0)
        v /= 2;
    return v;
}

using Leaf = std::function<void (int64_t, int64_t)>;

// generateRatios ends a node on an overflowing power, the palette skips it.
void walk (const std::vector<int64_t>& primes, size_t i, int e, int64_t n, int64_t d, bool powerOverflowEnds, const Leaf& leaf)
{
    if (i == primes.size())
    {
        leaf (n, d);
        return;
    }
    // Negative exponents multiply the denominator and positive ones the numerator: with primes 3
    // and 5, the exponents 2 and -1 give 9/5.
    for (int j = -e; j <= e; ++j)
    {
        int64_t pj = 1;
        bool over = false;
        for (int k = 0; k < std::abs (j) && ! over; ++k)
            over = __builtin_mul_overflow (pj, primes[i], &pj);
        // The loop starts at -e, where the power is largest. With powerOverflowEnds an overflow
        // there drops the whole node, smaller exponents included; without it the loop goes on to
        // the powers that fit.
        if (over)
        {
            if (powerOverflowEnds)
                return;
            continue;
        }
        int64_t n2 = n, d2 = d;
        if (j > 0 && __builtin_mul_overflow (n, pj, &n2))
            continue;
        if (j < 0 && __builtin_mul_overflow (d, pj, &d2))
            continue;
        walk (primes, i + 1, e, n2, d2, powerOverflowEnds, leaf);
    }
}

std::vector<Ratio> rank (const std::set<Ratio, ByValue>& found, int count)
{
    std::vector<Ratio> list (found.begin(), found.end());
    auto height = [] (const Ratio& r) { return std::log2 ((double) ((int64_t) r.numerator * r.denominator)); };
    auto cents = [] (const Ratio& r) { return 1200.0 * std::log2 ((double) r.numerator / (double) r.denominator); };
    // Lower height ranks first, and heights within 1e-9 are a tie that goes to the narrower
    // interval: 35/24 and 40/21 both have the product 840, so 35/24 wins.
    std::stable_sort (list.begin(), list.end(), [&] (const Ratio& a, const Ratio& b) {
        if (std::abs (height (a) - height (b)) > 1e-9)
            return height (a) < height (b);
        return cents (a) < cents (b);
    });
    if ((size_t) count < list.size())
        list.resize ((size_t) count);
    std::sort (list.begin(), list.end(), ByValue {});
    return list;
}

std::set<Ratio, ByValue> limitSet (int primeLimit, double complexity, bool oddLimit)
{
    std::vector<int64_t> primes;
    // Trial division by the primes found so far: 9 is rejected because 3 divides it and 3 * 3 is
    // not above 9. The prime 2 is left out because folding takes care of it.
    for (int64_t v = 3; v <= primeLimit; v += 2)
        if (std::all_of (primes.begin(), primes.end(), [v] (int64_t p) { return p * p > v || v % p != 0; }))
            primes.push_back (v);
    std::set<Ratio, ByValue> found { Ratio {} };
    if (primes.empty())
        return found;
    // A ceiling of 4 gives ceil(2.22) + 2 = 5, so exponents run from -5 to 5; the clamp keeps that
    // bound between 3 and 7.
    const int e = std::clamp ((int) std::ceil (complexity / 1.8) + 2, 3, 7);
    walk (primes, 0, e, 1, 1, true, [&] (int64_t n, int64_t d) {
        const auto r = reduce (n, d);
        // Height is taken after folding, so the exponent of 2 counts as well: 5/1 is judged as
        // 5/4, with product 20.
        if (std::log2 ((double) ((int64_t) r.numerator * r.denominator)) > complexity + 1e-9)
            return;
        if (oddLimit && (oddPart (r.numerator) > primeLimit || oddPart (r.denominator) > primeLimit))
            return;
        found.insert (r);
    });
    return found;
}

std::set<Ratio, ByValue> paletteSet (const std::vector<int>& palette, int reach)
{
    std::set<Ratio, ByValue> found { Ratio {} };
    if (palette.empty())
        return found;
    const std::vector<int64_t> primes (palette.begin(), palette.end());
    // No height bound applies here, only the reach, clamped to 1 to 6. Zero or negative products
    // come back from reduce as 1/1, which the set already holds.
    walk (primes, 0, std::clamp (reach, 1, 6), 1, 1, false, [&] (int64_t n, int64_t d) {
        const auto r = reduce (n, d);
        if (r.numerator >= 1)
            found.insert (r);
    });
    return found;
}
} // namespace reference

// The fixed counts of the callers, and counts whose cut falls anywhere in
// the list.
std::vector<int> referenceCounts (size_t listSize)
{
    const int n = (int) listSize;
    // Both sets hold at least 1/1, so n - 1 is never negative, as the cast to size_t in rank
    // requires.
    return { 0, 3, 384, 1 << 30, n / 3, n / 2, n - 1 };
}

TEST (JIChordGenerateRatios, PrunedEnumerationEqualsEveryVector)
{
    for (int limit : { 3, 5, 7, 9, 11, 13 })
        for (double complexity = 2.0; complexity <= 10.0; complexity += 1.0)
            for (bool odd : { false, true })
            {
                const auto all = reference::limitSet (limit, complexity, odd);
                for (int count : referenceCounts (all.size()))
                    ASSERT_EQ (JIChord::generateRatios (limit, complexity, count, odd), reference::rank (all, count))
                        << "limit " << limit << " complexity " << complexity << " odd " << odd << " count " << count;
            }
    // Ceilings between the integers, where a product sits near the bound.
    for (double complexity : { 2.585, 2.5849625007, 4.3219280949, 6.49, 7.2 })
    {
        // log2 6 is 2.58496250072, so 2.5849625007 lies below it by less than the tolerance of
        // 1e-9 and 3/2 must still be admitted.
        const auto all = reference::limitSet (7, complexity, false);
        ASSERT_EQ (JIChord::generateRatios (7, complexity, 1 << 30, false), reference::rank (all, 1 << 30)) << complexity;
    }
}

TEST (JIChordGenerateRatios, PaletteEnumerationEqualsEveryVector)
{
    const std::vector<std::vector<int>> palettes = {
        { 3 },          { 7 },       { 3, 5 },          { 5, 3 },    { 3, 5, 7 }, { 11, 3, 13 },
        { 3, 5, 7, 11 }, { 7, 11, 13, 17 }, { 19, 23, 29, 31 }, { 17, 3, 13, 5, 11 },
        // Entries that are not distinct odd primes take the plain walk.
        { 3, 9 },       { 2, 3 },    { 3, 3, 5 },       { 15, 7 },   { 1, 0, 3 }, { -3, 5 },
    };
    // The walk visits (2 * reach + 1) ^ size vectors: five primes take 16807 at reach 3 and would
    // take 59049 at reach 4.
    for (const auto& palette : palettes)
        for (int reach = 1; reach <= (palette.size() > 4 ? 3 : 4); ++reach)
        {
            const auto all = reference::paletteSet (palette, reach);
            for (int count : referenceCounts (all.size()))
                ASSERT_EQ (JIChord::generateRatiosFromPrimes (palette, reach, count), reference::rank (all, count))
                    << "palette of " << palette.size() << " from " << palette[0] << " reach " << reach << " count " << count;
        }
}
} // namespace
