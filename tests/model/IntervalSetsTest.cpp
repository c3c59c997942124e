#include "model/IntervalSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using Sonvale::HarmonicMatch;
using Sonvale::HarmonicWindowDirection;
using Sonvale::IntervalRatio;
using Ratios = std::vector<IntervalRatio>;

namespace
{
std::string describe (const Ratios& r)
{
    std::string s;
    for (const auto& x : r)
        s += std::to_string (x.num) + "/" + std::to_string (x.den) + " ";
    return s;
}

double cents (const IntervalRatio& r)
{
    return 1200.0 * std::log2 ((double) r.num / r.den);
}

void expectEmptyMatch (const HarmonicMatch& m)
{
    EXPECT_EQ (m.numerator, 1);
    EXPECT_EQ (m.denominator, 1);
    EXPECT_EQ (m.frequency, 0.0f);
    EXPECT_EQ (m.octaveShift, 0);
    EXPECT_EQ (m.cents, 0.0f);
}

// Every ratio reduced and in [1, 2).
void expectFoldedAndReduced (const Ratios& r)
{
    for (const auto& x : r)
    {
        EXPECT_EQ (std::gcd (x.num, x.den), 1) << x.num << "/" << x.den;
        EXPECT_GE (x.num, x.den) << x.num << "/" << x.den;
        EXPECT_LT (x.num, 2 * x.den) << x.num << "/" << x.den;
    }
}
} // namespace

TEST (IntervalSets, DefaultSetIsTheThirteenRatiosInOrder)
{
    const Ratios expected { { 1, 1 }, { 16, 15 }, { 9, 8 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 45, 32 },
                            { 3, 2 }, { 8, 5 }, { 5, 3 }, { 9, 5 }, { 15, 8 }, { 2, 1 } };
    auto a = Sonvale::getDefaultJIIntervals();
    EXPECT_EQ (a, expected);
    a.clear(); // a fresh copy: changing it leaves the table alone
    EXPECT_EQ (Sonvale::getDefaultJIIntervals(), expected);
}

TEST (IntervalSets, LowestTenneyTable)
{
    struct Case
    {
        int count;
        double spacing;
        Ratios expected;
    };
    const Case cases[] = {
        { 5, 0.0, { { 1, 1 }, { 3, 2 }, { 4, 3 }, { 5, 3 }, { 5, 4 } } },
        { 1, 0.0, { { 1, 1 } } },
        { 0, 0.0, { { 1, 1 } } },   // count below 1 counts as 1
        { -7, -50.0, { { 1, 1 } } }, // negative spacing counts as none
        // Tenney heights 1, 6, 12, 15, 20, 28, 30, 35.
        { 8, 0.0, { { 1, 1 }, { 3, 2 }, { 4, 3 }, { 5, 3 }, { 5, 4 }, { 7, 4 }, { 6, 5 }, { 7, 5 } } },
    };
    for (const auto& c : cases)
    {
        const auto got = Sonvale::generateLowestTenneyIntervals (c.count, c.spacing);
        EXPECT_EQ (got, c.expected) << "count " << c.count << " spacing " << c.spacing << ": " << describe (got);
    }
}

TEST (IntervalSets, LowestTenneySpacingLimitsCountAndDistance)
{
    struct Case
    {
        double spacing;
        double effectiveSpacing;
        size_t maxCount;
    };
    const Case cases[] = {
        { 100.0, 100.0, 13 },
        { 150.0, 150.0, 9 },
        { 200.0, 200.0, 7 },
        { 300.0, 200.0, 7 }, // above 200 behaves as 200
        { 500.0, 200.0, 7 },
    };
    for (const auto& c : cases)
    {
        const auto got = Sonvale::generateLowestTenneyIntervals (128, c.spacing);
        SCOPED_TRACE ("spacing " + std::to_string (c.spacing) + ": " + describe (got));
        ASSERT_FALSE (got.empty());
        EXPECT_LE (got.size(), c.maxCount);
        EXPECT_EQ (got.front(), (IntervalRatio { 1, 1 }));
        expectFoldedAndReduced (got);
        for (size_t i = 0; i < got.size(); ++i)
            for (size_t j = i + 1; j < got.size(); ++j)
                EXPECT_GE (std::abs (cents (got[i]) - cents (got[j])), c.effectiveSpacing);
        // Ascending Tenney height.
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LE ((long) got[i - 1].num * got[i - 1].den, (long) got[i].num * got[i].den);
    }
    EXPECT_EQ (Sonvale::generateLowestTenneyIntervals (128, 500.0), Sonvale::generateLowestTenneyIntervals (128, 200.0));
    EXPECT_EQ (Sonvale::generateLowestTenneyIntervals (10, std::nan ("")),
               Sonvale::generateLowestTenneyIntervals (10, 0.0));
}

TEST (IntervalSets, LowestTenneyFullCountIsDistinctAndNeverHoldsTheOctave)
{
    const auto got = Sonvale::generateLowestTenneyIntervals (500, 0.0); // clamped to 128
    ASSERT_EQ (got.size(), 128u);
    expectFoldedAndReduced (got);
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t j = i + 1; j < got.size(); ++j)
            EXPECT_FALSE (got[i] == got[j]);
}

TEST (IntervalSets, HarmonicWindowTable)
{
    struct Case
    {
        int count;
        int start;
        HarmonicWindowDirection direction;
        Ratios expected;
    };
    const Case cases[] = {
        { 4, 8, HarmonicWindowDirection::otonal, { { 1, 1 }, { 9, 8 }, { 5, 4 }, { 11, 8 } } },
        { 4, 8, HarmonicWindowDirection::utonal, { { 1, 1 }, { 11, 10 }, { 11, 9 }, { 11, 8 } } },
        { 4, 8, HarmonicWindowDirection::both, { { 1, 1 }, { 9, 8 }, { 5, 4 }, { 11, 8 } } },
        // Six harmonics 8..13: the utonal 13/9, 13/10 ... lose to 3/2 and 13/8 by Tenney height.
        { 6, 8, HarmonicWindowDirection::both, { { 1, 1 }, { 9, 8 }, { 5, 4 }, { 11, 8 }, { 3, 2 }, { 13, 8 } } },
        { 6, 8, HarmonicWindowDirection::utonal,
          { { 1, 1 }, { 13, 12 }, { 13, 11 }, { 13, 10 }, { 13, 9 }, { 13, 8 } } },
        // Start 1: harmonics 1, 3, 5, 7 are the first new pitch classes (2 and 4 fold onto 1).
        { 4, 1, HarmonicWindowDirection::otonal, { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 7, 4 } } },
        // Start 0 clamps to 1; count 0 clamps to 1.
        { 0, 0, HarmonicWindowDirection::otonal, { { 1, 1 } } },
        // Window 4..7 (4, 5, 6, 7): 7/4, 7/5, 7/6, 7/7.
        { 4, 4, HarmonicWindowDirection::utonal, { { 1, 1 }, { 7, 6 }, { 7, 5 }, { 7, 4 } } },
    };
    for (const auto& c : cases)
    {
        const auto got = Sonvale::generateHarmonicWindowIntervals (c.count, c.start, c.direction);
        EXPECT_EQ (got, c.expected) << "count " << c.count << " start " << c.start << " direction "
                                    << Sonvale::getHarmonicWindowDirectionName (c.direction) << ": "
                                    << describe (got);
    }
}

TEST (IntervalSets, HarmonicWindowLargeInputsStayBoundedAndSorted)
{
    for (auto direction : { HarmonicWindowDirection::otonal, HarmonicWindowDirection::utonal,
                            HarmonicWindowDirection::both })
    {
        const auto got = Sonvale::generateHarmonicWindowIntervals (1000, 100000, direction); // 128, 4096
        SCOPED_TRACE (Sonvale::getHarmonicWindowDirectionName (direction));
        ASSERT_EQ (got.size(), 128u);
        expectFoldedAndReduced (got);
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_LT (cents (got[i - 1]), cents (got[i]));
    }
}

TEST (IntervalSets, DirectionNames)
{
    EXPECT_STREQ (Sonvale::getHarmonicWindowDirectionName (HarmonicWindowDirection::otonal), "Otonal");
    EXPECT_STREQ (Sonvale::getHarmonicWindowDirectionName (HarmonicWindowDirection::utonal), "Utonal");
    EXPECT_STREQ (Sonvale::getHarmonicWindowDirectionName (HarmonicWindowDirection::both), "Both");
}

TEST (HarmonicSearch, ClosestHarmonicTable)
{
    struct Case
    {
        float fundamental;
        int key;
        int maxHarmonic;
        bool noShift;
        int numerator;
        int shift;
        float frequency;
        float cents;
    };
    const Case cases[] = {
        // Key 76 (659.26 Hz): harmonic 3 an octave up (660 Hz) ties with harmonic 6; the lower wins.
        { 110.0f, 76, 16, false, 3, 1, 660.0f, 1.955f },
        // Without shifts harmonic 6 is the one at 660 Hz.
        { 110.0f, 76, 16, true, 6, 0, 660.0f, 1.955f },
        // Limited to harmonic 1: 110 Hz moved up by 2.58 octaves, nearest is 3 octaves (880 Hz).
        { 110.0f, 76, 1, false, 1, 3, 880.0f, 500.0f },
        // Key 69 is 440 Hz = harmonic 1 of 440 Hz.
        { 440.0f, 69, 128, false, 1, 0, 440.0f, 0.0f },
        // Only the shifts next to the nearest octave are tried: 8 octaves down lies
        // outside -5..5, so nothing is found.
        { 440.0f * 256.0f, 69, 1, false, 1, 0, 0.0f, 0.0f },
        // Nearest octave -6: only -5 of -7, -6, -5 is allowed.
        { 440.0f * 64.0f, 69, 1, false, 1, -5, 440.0f * 2.0f, 1200.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = Sonvale::findClosestHarmonic (c.fundamental, c.key, c.maxHarmonic, c.noShift);
        SCOPED_TRACE ("fundamental " + std::to_string (c.fundamental) + " key " + std::to_string (c.key));
        EXPECT_EQ (m.numerator, c.numerator);
        EXPECT_EQ (m.denominator, 1);
        EXPECT_EQ (m.octaveShift, c.shift);
        EXPECT_NEAR (m.frequency, c.frequency, 1e-3f * c.frequency);
        EXPECT_NEAR (m.cents, c.cents, 0.05f);
    }
}

TEST (HarmonicSearch, HarmonicAtFrequencyUsesWiderShiftLimit)
{
    // 6 octaves down is allowed here, 5 in findClosestHarmonic.
    const auto m = Sonvale::findHarmonicAtFrequency (64.0f * 100.0f, 100.0f, 1, false);
    EXPECT_EQ (m.octaveShift, -6);
    EXPECT_NEAR (m.frequency, 100.0f, 1e-3f);
    EXPECT_NEAR (m.cents, 0.0f, 1e-3f);

    const auto k = Sonvale::findClosestHarmonic (64.0f * 440.0f, 69, 1, false);
    EXPECT_EQ (k.octaveShift, -5);

    // Harmonic 5 of 100 Hz is exactly 500 Hz.
    const auto five = Sonvale::findHarmonicAtFrequency (100.0f, 500.0f, 16, true);
    EXPECT_EQ (five.numerator, 5);
    EXPECT_EQ (five.octaveShift, 0);
}

TEST (HarmonicSearch, UnusableInputsGiveTheEmptyResult)
{
    const float nan = std::nanf ("");
    const float inf = INFINITY;
    expectEmptyMatch (Sonvale::findClosestHarmonic (0.0f, 60, 16, false));
    expectEmptyMatch (Sonvale::findClosestHarmonic (-110.0f, 60, 16, false));
    expectEmptyMatch (Sonvale::findClosestHarmonic (nan, 60, 16, false));
    expectEmptyMatch (Sonvale::findClosestHarmonic (110.0f, 100000, 16, false)); // key pitch overflows
    expectEmptyMatch (Sonvale::findClosestHarmonic (110.0f, std::numeric_limits<int>::min(), 16, false));
    expectEmptyMatch (Sonvale::findHarmonicAtFrequency (110.0f, 0.0f, 16, false));
    expectEmptyMatch (Sonvale::findHarmonicAtFrequency (110.0f, inf, 16, false));
    expectEmptyMatch (Sonvale::findHarmonicAtFrequency (inf, 440.0f, 16, false));
    const auto defaults = Sonvale::getDefaultJIIntervals();
    expectEmptyMatch (Sonvale::findClosestInterval (0.0f, 60, false, defaults, {}, false));
    expectEmptyMatch (Sonvale::findIntervalAtFrequency (220.0f, nan, false, defaults, {}));
    expectEmptyMatch (Sonvale::findClosestInterval (220.0f, 60, false, {}, {}, false));
    // Ratios that are not pitches are skipped, not divided by.
    expectEmptyMatch (Sonvale::findClosestInterval (220.0f, 60, false, { { 3, 0 }, { 0, 2 }, { -3, 2 } }, {}, true));
    // A huge maximum harmonic is clamped, not iterated.
    EXPECT_EQ (Sonvale::findClosestHarmonic (1.0f, 69, 1 << 30, true).numerator, 128);
}

TEST (IntervalSearch, ClosestIntervalTable)
{
    const auto defaults = Sonvale::getDefaultJIIntervals();
    const float a220 = 220.0f;
    struct Case
    {
        const char* name;
        float base;
        int key;
        bool useSub;
        Ratios sub;
        bool noShift;
        IntervalRatio expected;
        int shift;
    };
    const Case cases[] = {
        // 220 Hz to key 64 (329.63 Hz): 3/2 gives 330 Hz.
        { "fifth", a220, 64, false, {}, false, { 3, 2 }, 0 },
        // Key 76 is an octave higher: 3/2 shifted one octave.
        { "fifth up an octave", a220, 76, false, {}, false, { 3, 2 }, 1 },
        // Without shifts the same target can only use 2/1 (440 Hz) at best.
        { "no shift", a220, 76, false, {}, true, { 2, 1 }, 0 },
        // Below the base with sub intervals and an empty sub list: the inverted
        // default set; key 52 (164.81 Hz) is matched by 3/4 of 220 Hz (165 Hz).
        { "inverted defaults", a220, 52, true, {}, true, { 3, 4 }, 0 },
        // With a sub list the sub list is used as given.
        { "sub list", a220, 52, true, { { 2, 3 } }, false, { 2, 3 }, 0 },
        // Target above the base: sub intervals are not used.
        { "above base", a220, 64, true, { { 2, 3 } }, false, { 3, 2 }, 0 },
    };
    for (const auto& c : cases)
    {
        const auto m = Sonvale::findClosestInterval (c.base, c.key, c.useSub, defaults, c.sub, c.noShift);
        SCOPED_TRACE (c.name);
        EXPECT_EQ (m.numerator, c.expected.num);
        EXPECT_EQ (m.denominator, c.expected.den);
        EXPECT_EQ (m.octaveShift, c.shift);
        const float expectedHz = c.base * (float) c.expected.num / (float) c.expected.den * std::ldexp (1.0f, c.shift);
        EXPECT_NEAR (m.frequency, expectedHz, 1e-3f);
        const float targetHz = 440.0f * std::pow (2.0f, (c.key - 69) / 12.0f);
        EXPECT_NEAR (m.cents, 1200.0f * std::log2 (m.frequency / targetHz), 1e-3f);
    }
}

TEST (IntervalSearch, InvertedDefaultsAreSearchedInOrder)
{
    // A target exactly 8/9 of the base matches the inverted 9/8 (15/16 comes first
    // but lies farther away).
    const auto defaults = Sonvale::getDefaultJIIntervals();
    const auto m = Sonvale::findIntervalAtFrequency (450.0f, 400.0f, true, defaults, {});
    EXPECT_EQ (m.numerator, 8);
    EXPECT_EQ (m.denominator, 9);
    EXPECT_EQ (m.octaveShift, 0);
    EXPECT_NEAR (m.frequency, 400.0f, 1e-3f);
}

TEST (IntervalSearch, FrequencySearchRanksByHertz)
{
    // From 100 Hz: 181/200 is 90.5 Hz (9.5 Hz, 172.82 cents off), 11/10 is 110 Hz
    // (10 Hz, 165.00 cents off). Hertz prefers the first, cents the second.
    const Ratios set { { 181, 200 }, { 11, 10 } };
    const auto byHz = Sonvale::findIntervalAtFrequency (100.0f, 100.0f, false, set, {});
    EXPECT_EQ (byHz.numerator, 181);
    EXPECT_EQ (byHz.denominator, 200);
    EXPECT_NEAR (byHz.frequency, 90.5f, 1e-3f);
    EXPECT_NEAR (byHz.cents, -172.82f, 0.01f);

    // The same ratios from key 69's own pitch, ranked by cents.
    const auto byCents = Sonvale::findClosestInterval (440.0f, 69, false, set, {}, false);
    EXPECT_EQ (byCents.numerator, 11);
    EXPECT_EQ (byCents.denominator, 10);
    EXPECT_NEAR (byCents.cents, 165.00f, 0.01f);
}
