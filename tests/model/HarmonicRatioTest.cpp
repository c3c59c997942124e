// Ratios given by hand reduced to lowest terms.

#include "model/HarmonicRatio.h"

#include <gtest/gtest.h>

TEST (HarmonicRatio, ExplicitRatiosReduceByTheirCommonDivisor)
{
    struct Case
    {
        int num, den, wantNum, wantDen;
    };
    // 32768/16384 shares 16384 and comes to 2/1; 5/4 and 64/1 share only 1 and must stay as given.
    const Case cases[] = { { 10, 8, 5, 4 }, { 6, 4, 3, 2 }, { 5, 4, 5, 4 }, { 7, 7, 1, 1 },
                           { 1, 1, 1, 1 }, { 64, 1, 64, 1 }, { 32768, 16384, 2, 1 } };
    for (const auto& c : cases)
    {
        // Copies, as the call rewrites both arguments in place and the failure messages print the
        // ratio as given.
        int n = c.num, d = c.den;
        Sonvale::normalizeExplicitHarmonicRatio (n, d);
        EXPECT_EQ (n, c.wantNum) << c.num << "/" << c.den;
        EXPECT_EQ (d, c.wantDen) << c.num << "/" << c.den;
    }
}
