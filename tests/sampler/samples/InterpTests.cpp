#include "sampler/samples/SampleInterp.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using zibro::samples::ZibroSampleInterp;

TEST (ZibroSampleInterp, GoldenWeights)
{
    const auto& t = ZibroSampleInterp::table();
    EXPECT_NEAR (t.row (0)[23], 0.9200f, 5e-5f);
    EXPECT_NEAR (t.row (0)[22], 0.0785f, 5e-5f);
    EXPECT_NEAR (t.row (0)[24], 0.0785f, 5e-5f);
    EXPECT_NEAR (t.row (256)[23], 0.6303f, 5e-5f);
    EXPECT_NEAR (t.row (256)[24], 0.6303f, 5e-5f);
    for (int j : { 0, 1, 255, 256, 511, 512 })
    {
        double sum = 0.0;
        for (int k = 0; k < ZibroSampleInterp::numTaps; ++k)
            sum += t.row (j)[k];
        EXPECT_NEAR (sum, 1.0, 1e-5) << j;
    }

    // An impulse read at integer and half positions shows the same weights.
    std::vector<float> impulse (100, 0.0f);
    impulse[50] = 1.0f;
    EXPECT_NEAR (ZibroSampleInterp::sampleAt (impulse.data(), 100, 50.0), 0.9200f, 5e-5f);
    EXPECT_NEAR (ZibroSampleInterp::sampleAt (impulse.data(), 100, 49.0), 0.0785f, 5e-5f);
    EXPECT_NEAR (ZibroSampleInterp::sampleAt (impulse.data(), 100, 49.5), 0.6303f, 5e-5f);
}

TEST (ZibroSampleInterp, DcPassesAwayFromTheEdgesAndFadesAtThem)
{
    std::vector<float> dc (200, 0.75f);
    for (double p : { 30.0, 60.25, 100.5, 150.999 })
        EXPECT_NEAR (ZibroSampleInterp::sampleAt (dc.data(), 200, p), 0.75f, 1e-5f) << p;
    EXPECT_LT (ZibroSampleInterp::sampleAt (dc.data(), 200, 0.0), 0.74f);
    EXPECT_LT (ZibroSampleInterp::sampleAt (dc.data(), 200, 199.0), 0.74f);
    EXPECT_EQ (ZibroSampleInterp::sampleAt (dc.data(), 200, 223.0), 0.0f);
    EXPECT_EQ (ZibroSampleInterp::sampleAt (dc.data(), 200, -24.0), 0.0f);
    EXPECT_EQ (ZibroSampleInterp::sampleAt (dc.data(), 0, 10.0), 0.0f);
    EXPECT_EQ (ZibroSampleInterp::sampleAt (nullptr, 0, 0.0), 0.0f);
}

TEST (ZibroSampleInterp, FastPathEqualsCheckedPath)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> data (500);
    for (auto& v : data)
        v = dist (rng);
    std::uniform_real_distribution<double> pos (-30.0, 530.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double p = pos (rng);
        EXPECT_NEAR (ZibroSampleInterp::sampleAt (data.data(), 500, p),
                     ZibroSampleInterp::sampleAtChecked (data.data(), 500, p), 2e-6f) << p;
    }
}

TEST (ComputeWarpMarkers, Table)
{
    using zibro::samples::computeWarpMarkers;
    EXPECT_TRUE (computeWarpMarkers ({}, 2.0, 120.0f, 4.0f, 0.25f).empty());
    EXPECT_TRUE (computeWarpMarkers ({ 0.5f }, 0.0, 120.0f, 4.0f, 0.25f).empty());
    EXPECT_TRUE (computeWarpMarkers ({ 0.5f }, 2.0, 0.0f, 4.0f, 0.25f).empty());
    EXPECT_TRUE (computeWarpMarkers ({ 0.5f }, 2.0, 120.0f, 0.0f, 0.25f).empty());

    struct Case { float onset; float expectedBeat; };
    // Duration 2 s, 4 beats: beat = t * 2.
    const Case cases[] = {
        { 1.0f, 2.0f },     // the middle of the sample is beat 2
        { 0.565f, 1.25f },  // 1.13 beats snaps up
        { 0.56f, 1.0f },    // 1.12 beats snaps down
        { 0.0f, 0.0f },
        { 1.99f, 4.0f },    // 3.98 snaps to 4, the end
    };
    for (const auto& c : cases)
    {
        const auto m = computeWarpMarkers ({ c.onset }, 2.0, 120.0f, 4.0f, 0.25f);
        ASSERT_EQ (m.size(), 1u) << c.onset;
        EXPECT_FLOAT_EQ (m[0].sampleTime, c.onset);
        EXPECT_NEAR (m[0].beatPos, c.expectedBeat, 1e-5f) << c.onset;
    }

    // Out-of-range onsets are dropped; order is kept and duplicates survive.
    const auto m = computeWarpMarkers ({ 1.0f, -0.1f, 2.0f, 2.5f, 0.1f, 0.11f }, 2.0, 120.0f, 4.0f, 1.0f);
    ASSERT_EQ (m.size(), 3u);
    EXPECT_FLOAT_EQ (m[0].beatPos, 2.0f);
    EXPECT_FLOAT_EQ (m[1].beatPos, 0.0f);
    EXPECT_FLOAT_EQ (m[2].beatPos, 0.0f);

    // Without a snap the beat is exact, and cut to the length.
    const auto raw = computeWarpMarkers ({ 0.3f }, 2.0, 120.0f, 4.0f, 0.0f);
    ASSERT_EQ (raw.size(), 1u);
    EXPECT_NEAR (raw[0].beatPos, 0.6f, 1e-6f);
    const auto cut = computeWarpMarkers ({ 1.9f }, 2.0, 120.0f, 3.9f, 1.0f);
    ASSERT_EQ (cut.size(), 1u);
    EXPECT_FLOAT_EQ (cut[0].beatPos, 3.9f);
}
} // namespace
