/*
 * Checks the factor arithmetic behind prime-based pitch notation: a ratio's arrow text, its
 * exponent vector, that vector's place in the plane, and the comma accidentals derived from a
 * ratio or from cents. Larger sets of inputs sit in tables whose rows a loop compares one by one.
 * Octaves vanish from the text and the vector, while deriveFromRatio reports them as twos. Zero
 * terms and the most negative integers recur because zero can be halved forever and those integers
 * have no positive counterpart.
 */
#include "jichord/HejiAccidental.h"
#include "jichord/PrimeLattice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using JIChord::Ratio;

TEST (PrimeLatticeFormatMove, Table)
{
    struct Case
    {
        int64_t num, den;
        const char* text;
    };
    // What remains once the small primes are divided out is written as one number: 41 * 43 gives
    // 1763↑, where formatRatioMove splits the same product into 41↑ 43↑. INT64_MIN is -2^63,
    // nothing but sign and octaves, so only the other term shows.
    const Case cases[] = {
        { 1, 1, "" },          { 2, 1, "" },           { 4, 8, "" },         { 9, 8, "3↑2" },
        { 8, 9, "3↓2" },       { 45, 32, "3↑2 5↑" },   { 16, 15, "3↓ 5↓" },  { 7, 4, "7↑" },
        { 35, 32, "5↑ 7↑" },   { 15, 14, "3↑ 5↑ 7↓" }, { 37, 32, "37↑" },    { 37, 41, "37↑ 41↓" },
        { 41 * 43, 1, "1763↑" }, { 3, -2, "3↑" }, // signs are not written      { 27, 18, "3↑" },
        // A zero term: nothing to write (and no endless halving).
        { 0, 5, "" },          { 3, 0, "" },           { 0, 0, "" },
        { INT64_MIN, 3, "3↓" }, { 5, INT64_MIN, "5↑" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::lattice::formatMove (c.num, c.den), c.text) << c.num << "/" << c.den;
}

TEST (PrimeLatticeFormatRatioMove, EveryPrimeOnItsOwn)
{
    struct Case
    {
        Ratio r;
        const char* text;
    };
    const Case cases[] = {
        { { 1, 1 }, "" },          { { 2, 1 }, "" },         { { 45, 32 }, "3↑2 5↑" },
        { { 16, 15 }, "3↓ 5↓" },   { { 41 * 43, 1024 }, "41↑ 43↑" },
        // Numerator and denominator primes interleaved by size.
        { { 7 * 37, 5 * 41 }, "5↓ 7↑ 37↑ 41↓" },
        { { 9, 49 }, "3↑2 7↓2" },  { { 0, 3 }, "" },         { { 3, 0 }, "" },
        { { INT_MIN, 3 }, "3↓" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (JIChord::formatRatioMove (c.r), c.text) << c.r.text();
}

TEST (PrimeLatticeMonzo, FromRatio)
{
    // Exact comparison works because the exponents are small whole numbers, which float holds
    // without rounding.
    auto same = [] (const zibro::lattice::Monzo& m, float e3, float e5, float e7, float e11, float e13) {
        return m.e3 == e3 && m.e5 == e5 && m.e7 == e7 && m.e11 == e11 && m.e13 == e13;
    };
    // The vector has places for 3 to 13 only, so 17/16 lands on the origin like 1/1. Two lines
    // down, 37 is dropped the same way.
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ 17, 16 }), 0, 0, 0, 0, 0));
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ 10, 9 }), -2, 1, 0, 0, 0));
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ 7 * 11 * 13, 3 * 37 }), -1, 0, 1, 1, 1));
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ 0, 3 }), 0, 0, 0, 0, 0));
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ 5, 0 }), 0, 0, 0, 0, 0));
    EXPECT_TRUE (same (JIChord::monzoFromRatio ({ INT_MIN, 5 }), 0, -1, 0, 0, 0));
}

TEST (PrimeLatticeProjection, AxesInPrimeOrder)
{
    const auto p = zibro::lattice::standardProjection().project ({ 1, 1, 0, 0, 0 });
    EXPECT_FLOAT_EQ (p.x, 1.5f);
    EXPECT_FLOAT_EQ (p.y, -0.866f);
    // auto makes a copy, so the new scale stays in this test. One step down on 11 and one up on 13
    // give x = 2 * 4.11916 = 8.23832.
    auto weighted = zibro::lattice::weightedProjection();
    weighted.scale = 2.0f;
    const auto q = weighted.project ({ 0, 0, 0, -1, 1 });
    EXPECT_FLOAT_EQ (q.x, 2.0f * (1.969847f + 2.149313f));
    EXPECT_FLOAT_EQ (q.y, 2.0f * (1.253238f - 0.380066f));
    EXPECT_EQ (zibro::lattice::colourForPrime (7), 0xFF9B6DD6u);
    EXPECT_EQ (zibro::lattice::colourForPrime (17), zibro::lattice::colourForPrime (2));
}

TEST (HejiDeriveFromRatio, Table)
{
    using zibro::heji::CommaApplication;
    struct Case
    {
        int64_t num, den;
        bool valid;
        int twos, threes;
        std::vector<CommaApplication> commas;
        double commaCents;
        int64_t storedNum, storedDen;
        bool higher;
    };
    // Each comma holds a signed count and the signed cents of a single application, so commaCents
    // sums |count| * cents: 25/24 = 2^-3 * 3^-1 * 5^2 gives 2 * 21.5063 = 43.0126. 6/4 is stored
    // reduced, 37 only sets the higher flag, and an invalid ratio is stored as 1/1.
    const Case cases[] = {
        { 81, 80, true, -4, 4, { { 5, -1, -21.5063 } }, -21.5063, 81, 80, false },
        { 25, 24, true, -3, -1, { { 5, 2, 21.5063 } }, 43.0126, 25, 24, false },
        { 3, 2, true, -1, 1, {}, 0.0, 3, 2, false },
        { 6, 4, true, -1, 1, {}, 0.0, 3, 2, false },
        { 37, 32, true, -5, 0, {}, 0.0, 37, 32, true },
        { 7 * 19, 11 * 8, true, -3, 0, { { 7, 1, 27.2641 }, { 11, -1, -53.2729 }, { 19, 1, 3.3781 } },
          27.2641 - 53.2729 + 3.3781, 133, 88, false },
        { -3, 2, false, 0, 0, {}, 0.0, 1, 1, false },
        { 3, 0, false, 0, 0, {}, 0.0, 1, 1, false },
    };
    for (const auto& c : cases)
    {
        const auto d = zibro::heji::deriveFromRatio (c.num, c.den);
        EXPECT_EQ (d.valid, c.valid) << c.num << "/" << c.den;
        EXPECT_EQ (d.twos, c.twos) << c.num << "/" << c.den;
        EXPECT_EQ (d.threes, c.threes) << c.num << "/" << c.den;
        ASSERT_EQ (d.commas.size(), c.commas.size()) << c.num << "/" << c.den;
        for (size_t i = 0; i < c.commas.size(); ++i)
        {
            EXPECT_EQ (d.commas[i].prime, c.commas[i].prime);
            EXPECT_EQ (d.commas[i].count, c.commas[i].count);
            EXPECT_DOUBLE_EQ (d.commas[i].cents, c.commas[i].cents);
        }
        EXPECT_NEAR (d.commaCents, c.commaCents, 1e-9) << c.num << "/" << c.den;
        EXPECT_EQ (d.num, c.storedNum);
        EXPECT_EQ (d.den, c.storedDen);
        EXPECT_EQ (d.hasHigherPrimes, c.higher) << c.num << "/" << c.den;
        // log2 gives a finite size only for a positive ratio: -3/2 would be NaN and 3/0 infinite.
        if (c.valid)
            EXPECT_NEAR (d.cents, 1200.0 * std::log2 ((double) c.num / (double) c.den), 1e-9);
        else
            EXPECT_EQ (d.cents, 0.0);
    }
    // cents is the size of the ratio, commaCents the shift of its accidentals; for 81/80 they have
    // opposite signs.
    EXPECT_NEAR (zibro::heji::deriveFromRatio (81, 80).cents, 21.506, 1e-3);
}

TEST (HejiDeriveFromCents, NearestCommaWithinSevenCents)
{
    struct Case
    {
        double cents;
        int prime, count; // prime 0: no comma
    };
    const Case cases[] = {
        { 21.0, 5, 1 },   // 0.51 away
        { -54.0, 7, -2 }, // 0.53 away, nearer than the 11 quartertone and the 31-comma
        { 5.0, 19, 1 },   // the 17-schisma is met first but is farther
        { 1.5, 0, 0 },    // under 2 cents
        { -27.3, 7, -1 },
        { 500.0, 0, 0 },  // nothing within 7 cents
        { NAN, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto d = zibro::heji::deriveFromCents (c.cents);
        EXPECT_TRUE (d.valid);
        EXPECT_EQ (d.num, 1);
        EXPECT_EQ (d.den, 1);
        // Finding no comma still counts as valid. Leaving here also keeps the NAN row from the
        // cents comparison below, which NaN fails even against itself.
        if (c.prime == 0)
        {
            EXPECT_TRUE (d.commas.empty()) << c.cents;
            EXPECT_EQ (d.commaCents, 0.0);
            continue;
        }
        ASSERT_EQ (d.commas.size(), 1u) << c.cents;
        EXPECT_EQ (d.commas[0].prime, c.prime) << c.cents;
        EXPECT_EQ (d.commas[0].count, c.count) << c.cents;
        // cents and count share their sign, so one is made positive before multiplying: for -54.0
        // the total is -2 * 27.2641 = -54.5282, while d.cents stays -54.0.
        const double one = c.count > 0 ? d.commas[0].cents : -d.commas[0].cents;
        EXPECT_GT (one, 0.0);
        EXPECT_DOUBLE_EQ (d.commaCents, c.count * one);
        EXPECT_EQ (d.cents, c.cents);
    }
}

TEST (HejiCommaTable, BuiltOnceFromTwoThreads)
{
    const std::vector<zibro::heji::CommaInfo>* seen[2] = {};
    // Each thread writes its own element and both are joined before the reads, so the test adds no
    // data race of its own. Equal addresses mean one shared table.
    std::thread a ([&] { seen[0] = &zibro::heji::commaTable(); });
    std::thread b ([&] { seen[1] = &zibro::heji::commaTable(); });
    a.join();
    b.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], &zibro::heji::commaTable());
    const auto& t = *seen[0];
    ASSERT_EQ (t.size(), 9u);
    const int primes[] = { 5, 7, 11, 13, 17, 19, 23, 29, 31 };
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (t[i].prime, primes[i]);
    EXPECT_EQ (t[0].cents, 21.5063);
    EXPECT_EQ (t[8].glyph2, 0xE2FCu);
    EXPECT_STREQ (t[2].name, "undecimal quartertone (11)");
}
} // namespace
