// The voice's inner loop computes four outputs at a time; every output, the
// phase it ends at and the filter state must be the single loop's, bit for
// bit, for float and 16-bit frames, with and without the low-pass.

#include "sampler/sf2/Sf2Interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
template <typename Sample, bool Filter>
void compareWithSingleLoop (std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<Sample> frames (600);
    for (auto& f : frames)
        f = std::is_same_v<Sample, float> ? (Sample) (unit (rng) * 2.0 - 1.0) : (Sample) (rng() % 65536 - 32768);
    const float scale = std::is_same_v<Sample, float> ? 1.0f : 1.0f / 32768.0f;

    for (int c = 0; c < 300; ++c)
    {
        const int n = 1 + (int) (rng() % 32);
        // Steps from far below one frame to several frames, odd fractions.
        const double framesPerStep = c % 5 == 0 ? (double) (1 + rng() % 3) : std::exp2 (unit (rng) * 7.0 - 4.0);
        const auto step = (std::uint64_t) std::llround (framesPerStep * 4294967296.0);
        const std::int64_t base = (std::int64_t) (rng() % 50);
        const double start = 1.0 + unit (rng) * 20.0;
        const std::uint64_t p0 = ((std::uint64_t) (base + (std::int64_t) start) << 32) + (rng() & 0xFFFFFFFFu);
        if ((double) (p0 >> 32) - (double) base + framesPerStep * n + 3.0 >= (double) frames.size())
            continue;

        sf2::LowPass filter;
        const double w = 0.05 + 2.5 * unit (rng), alpha = std::sin (w) / (2.0 * (0.7 + 3.0 * unit (rng)));
        filter.b0 = (float) ((1.0 - std::cos (w)) * 0.5 / (1.0 + alpha));
        filter.a1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
        filter.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        filter.x1 = (float) unit (rng);
        filter.x2 = (float) -unit (rng);
        filter.y1 = (float) unit (rng);
        filter.y2 = (float) unit (rng) * 0.5f;

        float lanes[32], single[32];
        std::uint64_t pLanes = p0, pSingle = p0;
        sf2::LowPass fLanes = filter, fSingle = filter;
        sf2::interpolatePiece<Sample, Filter, true> (lanes, n, frames.data(), base, scale, pLanes, step, fLanes);
        sf2::interpolatePiece<Sample, Filter, false> (single, n, frames.data(), base, scale, pSingle, step, fSingle);
        ASSERT_EQ (std::memcmp (lanes, single, sizeof (float) * (std::size_t) n), 0) << "case " << c << ", " << n << " outputs";
        ASSERT_EQ (pLanes, pSingle) << "case " << c;
        ASSERT_EQ (std::memcmp (&fLanes, &fSingle, sizeof fLanes), 0) << "case " << c;
    }
}
} // namespace

TEST (Sf2Interpolation, FourAtATimeMatchesTheSingleLoop)
{
    compareWithSingleLoop<float, false> (1);
    compareWithSingleLoop<float, true> (2);
    compareWithSingleLoop<std::int16_t, false> (3);
    compareWithSingleLoop<std::int16_t, true> (4);
}

// The quick test of a far segment end says "far" only where the count the
// voice would take from logs is above the control period, over coefficients
// from the shortest decay to the longest and levels near and far from the
// end; and it does say so for most far ends, or it would save nothing.
TEST (Sf2Interpolation, QuickFarSegmentEndAgreesWithTheCount)
{
    constexpr int kPeriod = 32;
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    int far = 0, saidFar = 0;
    for (int c = 0; c < 200000; ++c)
    {
        // Decay times from 1e-6 s to 1000 s at 22.05 to 192 kHz.
        const double seconds = std::pow (10.0, unit (rng) * 9.0 - 6.0), rate = 22050.0 + unit (rng) * 170000.0;
        const double coef = std::exp (-9.226 / (seconds * rate));
        if (! (coef > 0.0) || coef >= 1.0)
            continue;
        const double logCoef = std::log (coef), coefPeriod = std::pow (coef, kPeriod);
        const double target = std::pow (10.0, -unit (rng) * 6.0);
        // Levels from just above the target to far above it.
        const double level = target * std::exp (unit (rng) < 0.5 ? unit (rng) * -logCoef * 40.0 : unit (rng) * 60.0);
        if (! (level > target))
            continue;
        const double count = std::ceil (std::log (target / level) / logCoef);
        const bool quick = sf2::fallEndsBeyond (target, level, coefPeriod);
        if (quick)
        {
            ASSERT_GT (count, (double) kPeriod) << "coef " << coef << ", level " << level << ", target " << target;
        }
        far += count > 2 * kPeriod ? 1 : 0;
        saidFar += quick && count > 2 * kPeriod ? 1 : 0;
    }
    EXPECT_GT (far, 1000);
    EXPECT_GT (saidFar, far * 9 / 10);
}
