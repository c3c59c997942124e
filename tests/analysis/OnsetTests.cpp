/*
 * Checks the FFT against a directly computed transform, then feeds that same FFT to the onset
 * finder on synthetic audio. burstsAt() supplies signals whose onset times are known, so results
 * can be compared with the times put in. The random generators have fixed seeds, which gives every
 * run the same samples for a given standard library.
 */
#include "analysis/BpmDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{
using zibro::bpm::ComplexBins;

TEST (SimpleFft, MatchesDirectTransform)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    ComplexBins x (64);
    for (auto& v : x)
        v = { dist (rng), dist (rng) };
    // The transform works in place, so the input is kept in x for the direct sum.
    ComplexBins y = x;
    ASSERT_TRUE (zibro::bpm::simpleFft (y));
    for (size_t k = 0; k < x.size(); ++k)
    {
        std::complex<double> sum;
        // The plain definition, summed in double: negative exponent and no scaling. A transform
        // that divided by the 64 points or used the opposite sign would fail here.
        for (size_t n = 0; n < x.size(); ++n)
            sum += std::complex<double> (x[n]) * std::polar (1.0, -2.0 * std::numbers::pi * double (k * n) / double (x.size()));
        EXPECT_NEAR (y[k].real(), sum.real(), 1e-4);
        EXPECT_NEAR (y[k].imag(), sum.imag(), 1e-4);
    }
}

TEST (SimpleFft, RefusesSizesThatAreNotPowersOfTwo)
{
    ComplexBins x (12, { 1.0f, 0.0f });
    EXPECT_FALSE (zibro::bpm::simpleFft (x));
    // A refused buffer must come back untouched, not half transformed.
    EXPECT_EQ (x[3], std::complex<float> (1.0f, 0.0f));
}

// Decaying noise bursts at known times over a quiet floor.
std::vector<float> burstsAt (const std::vector<double>& times, int sampleRate, double seconds)
{
    std::vector<float> s (static_cast<size_t> (seconds * sampleRate));
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& v : s)
        v = 0.001f * dist (rng);
    for (double t : times)
    {
        const auto start = static_cast<size_t> (t * sampleRate);
        // The burst fades by a factor of e every 800 samples, so at the cut after 4000 it is down
        // to about 0.8 * e^-5 = 0.005. The second condition clips a burst that would run past the
        // end.
        for (size_t i = 0; i < 4000 && start + i < s.size(); ++i)
            s[start + i] += 0.8f * std::exp (-static_cast<float> (i) / 800.0f) * dist (rng);
    }
    return s;
}

TEST (ComputeOnsets, FindsBurstsInTimeOrder)
{
    // The burst at 0.0 has no quiet stretch before it, so an onset at the very start has to be
    // found too.
    const std::vector<double> times { 0.0, 0.5, 0.75, 1.5 };
    const auto s = burstsAt (times, 44100, 2.0);
    const auto r = zibro::bpm::computeOnsets (s, 44100, zibro::bpm::simpleFft, 16, 2048, 512);
    ASSERT_EQ (r.onsetTimes.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (r.onsetTimes[i], times[i], 0.03) << i;
    EXPECT_EQ (r.strengths.size(), r.onsetTimes.size());
}

TEST (ComputeOnsets, KeepsTheStrongestAndSpacesThem)
{
    auto s = burstsAt ({ 0.2, 0.6, 1.0, 1.4 }, 44100, 1.8);
    // Weaken the burst at 1.0 s.
    for (size_t i = 44100; i < 44100 + 4000; ++i)
        s[i] *= 0.2f;
    // Four bursts but room for three: the one at 1.0 s, cut to a fifth, has to drop out. The
    // survivors are expected in time order, not by strength.
    const auto r = zibro::bpm::computeOnsets (s, 44100, zibro::bpm::simpleFft, 3, 2048, 512);
    ASSERT_EQ (r.onsetTimes.size(), 3u);
    EXPECT_NEAR (r.onsetTimes[0], 0.2, 0.03);
    EXPECT_NEAR (r.onsetTimes[1], 0.6, 0.03);
    EXPECT_NEAR (r.onsetTimes[2], 1.4, 0.03);
    for (size_t i = 1; i < r.onsetTimes.size(); ++i)
        EXPECT_GE (r.onsetTimes[i] - r.onsetTimes[i - 1], 0.05f);
}

TEST (ComputeOnsets, ShortOrDegenerateInputGivesNothing)
{
    // One sample short of the 2048 passed below.
    const std::vector<float> shortInput (2047, 0.5f);
    EXPECT_TRUE (zibro::bpm::computeOnsets (shortInput, 44100, zibro::bpm::simpleFft, 16, 2048, 512).onsetTimes.empty());
    const std::vector<float> silence (44100, 0.0f);
    EXPECT_TRUE (zibro::bpm::computeOnsets (silence, 44100, zibro::bpm::simpleFft, 16, 2048, 512).onsetTimes.empty());
    // Passes an empty value in place of the transform, which must also give an empty result.
    EXPECT_TRUE (zibro::bpm::computeOnsets (silence, 44100, {}, 16, 2048, 512).onsetTimes.empty());
}
} // namespace
