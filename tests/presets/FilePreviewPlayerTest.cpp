#include "presets/FilePreviewPlayer.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < length; ++k)
            b.setSample (c, k, (float) k + (float) c * 100.0f);
    return b;
}

TEST (FilePreviewPlayer, PlaysWithRateAndInterpolationUntilTheEnd)
{
    FilePreviewPlayer p;
    EXPECT_FALSE (p.isPlaying());
    // File at 24 kHz, rate 1, output 48 kHz: half a file sample per output sample.
    p.play (ramp (2, 8), 24000.0, 1.0, 0.5f);
    EXPECT_TRUE (p.isPlaying());
    float l[6] = {}, r[6] = {};
    {
        zibrotest::ScopedAllocationCounter counter;
        p.mixIntoBuffer (l, r, 6, 48000.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[1], 0.25f);
    EXPECT_FLOAT_EQ (l[5], 1.25f);
    EXPECT_FLOAT_EQ (r[0], 50.0f);
    EXPECT_FLOAT_EQ (p.getProgress(), 3.0f / 8.0f);

    // The last sample holds (next index limited), then the player stops.
    float a[16] = {}, b[16] = {};
    p.mixIntoBuffer (a, b, 16, 48000.0);
    EXPECT_FLOAT_EQ (a[9], 3.5f * 1.0f + 0.0f); // position 7.5 -> 7 held
    EXPECT_EQ (a[10], 0.0f);
    EXPECT_FALSE (p.isPlaying());
}

TEST (FilePreviewPlayer, RateIsClampedAndAnEmptyBufferStops)
{
    FilePreviewPlayer p;
    p.play (ramp (1, 100), 48000.0, 10.0, 1.0f);
    EXPECT_EQ (p.getPlaybackRate(), 4.0);
    float l[3] = {}, r[3] = {};
    p.mixIntoBuffer (l, r, 3, 48000.0);
    EXPECT_FLOAT_EQ (l[2], 8.0f);
    EXPECT_FLOAT_EQ (r[2], 8.0f); // mono feeds both sides

    p.play (juce::AudioBuffer<float>(), 48000.0, 0.1, 1.0f);
    EXPECT_EQ (p.getPlaybackRate(), 0.25);
    p.mixIntoBuffer (l, r, 3, 48000.0);
    EXPECT_FALSE (p.isPlaying());
    p.play (ramp (1, 4), 48000.0, 1.0, 1.0f);
    p.stop();
    EXPECT_FALSE (p.isPlaying());
}
} // namespace
