/*
 * Sends full-scale sines through the K-weighting filter and compares the mean square that comes
 * out with the 0.5 of the unfiltered sine. One test pins both filter stages' coefficients at 48
 * kHz. The other takes the 48 kHz gain at 1 kHz as its reference and holds the other sample rates
 * to it, then checks both ends of the spectrum at each rate.
 */
#include "dsp/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Mean square of a full-scale sine after the filter, over one second after
// one second of settling.
double weightedMeanSquare (double rate, double frequency)
{
    zibro::dsp::KWeightingFilter f;
    f.prepare (rate);
    const int n = (int) rate;
    double sum = 0.0;
    for (int k = 0; k < 2 * n; ++k)
    {
        const double y = f.process (std::sin (2.0 * M_PI * frequency * k / rate));
        if (k >= n)
            sum += y * y;
    }
    return sum / n;
}

TEST (KWeighting, MatchesThePublishedCoefficientsAt48k)
{
    zibro::dsp::KWeightingFilter f;
    f.prepare (48000.0);
    const auto& s = f.getShelf();
    EXPECT_NEAR (s.b0, 1.53512485958697, 1e-7);
    EXPECT_NEAR (s.b1, -2.69169618940638, 1e-7);
    EXPECT_NEAR (s.b2, 1.19839281085285, 1e-7);
    EXPECT_NEAR (s.a1, -1.69065929318241, 1e-7);
    EXPECT_NEAR (s.a2, 0.73248077421585, 1e-7);
    const auto& h = f.getHighPass();
    // These sum to 1 - 2 + 1 = 0, so a constant input settles to zero.
    EXPECT_EQ (h.b0, 1.0);
    EXPECT_EQ (h.b1, -2.0);
    EXPECT_EQ (h.b2, 1.0);
    EXPECT_NEAR (h.a1, -1.99004745483398, 1e-7);
    EXPECT_NEAR (h.a2, 0.99007225036621, 1e-7);
}

TEST (KWeighting, OneKilohertzEnergyIsTheSameAtEveryRate)
{
    const double at48 = weightedMeanSquare (48000.0, 1000.0);
    // A sine of amplitude 1 has mean square 0.5, so the ratio is the power gain, hence 10 and not
    // 20 times the logarithm.
    const double gainDb = 10.0 * std::log10 (at48 / 0.5);
    EXPECT_NEAR (gainDb, 0.69, 0.03);
    for (double rate : { 44100.0, 96000.0 })
    {
        const double ms = weightedMeanSquare (rate, 1000.0);
        EXPECT_NEAR (10.0 * std::log10 (ms / at48), 0.0, 0.01) << rate;
    }
    // The high-pass removes DC and the shelf lifts the top at every rate.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // A tenth of the input power, so 10 Hz must lose more than 10 dB.
        EXPECT_LT (weightedMeanSquare (rate, 10.0), 0.5 * 0.1) << rate;
        EXPECT_NEAR (10.0 * std::log10 (weightedMeanSquare (rate, 10000.0) / 0.5), 4.0, 0.2) << rate;
    }
}
} // namespace
