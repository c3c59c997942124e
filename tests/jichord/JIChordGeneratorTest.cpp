#include "jichord/JIChordGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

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
    EXPECT_EQ (r[0], (Ratio { 1, 1 }));
    EXPECT_EQ (r[1], (Ratio { 4, 3 }));
    EXPECT_EQ (r[2], (Ratio { 3, 2 }));
    EXPECT_EQ (r[3], (Ratio { 5, 3 }));
    EXPECT_EQ (JIChord::generateRatios (5, 9.0, 0, false), (std::vector<Ratio> { { 1, 1 } }));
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
