#include "sampler/samples/AudioStretchEngine.h"
#include "sampler/samples/RubberBandStretcher.h"

#include "SampleTestUtils.h"

#include <gtest/gtest.h>

namespace
{
using zibro::samples::AudioStretchEngine;
using zibro::samples::RubberBandStretch;

constexpr double rate = 48000.0;

juce::AudioBuffer<float> toneBurst (double freq, int frames, int onFrom, int onTo, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    const auto s = samplestest::sine (freq, rate, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = onFrom; i < onTo; ++i)
            b.setSample (c, i, s[static_cast<size_t> (i)]);
    return b;
}

// First frame whose 256-frame RMS passes half the peak RMS.
int riseFrame (const juce::AudioBuffer<float>& b)
{
    const float* x = b.getReadPointer (0);
    const int n = b.getNumSamples();
    double peak = 0.0;
    for (int i = 0; i + 256 <= n; i += 64)
        peak = std::max (peak, samplestest::rms (x + i, 256));
    for (int i = 0; i + 256 <= n; ++i)
        if (samplestest::rms (x + i, 256) > 0.5 * peak)
            return i + 128;
    return -1;
}

int fallFrame (const juce::AudioBuffer<float>& b)
{
    const float* x = b.getReadPointer (0);
    const int n = b.getNumSamples();
    double peak = 0.0;
    for (int i = 0; i + 256 <= n; i += 64)
        peak = std::max (peak, samplestest::rms (x + i, 256));
    for (int i = n - 256; i >= 0; --i)
        if (samplestest::rms (x + i, 256) > 0.5 * peak)
            return i + 128;
    return -1;
}

struct StretchCase
{
    double timeRatio;
    double transpose;
};

class OfflineStretch : public ::testing::TestWithParam<StretchCase>
{
};

TEST_P (OfflineStretch, ExactLengthAlignedDurationAndPitch)
{
    const auto c = GetParam();
    const int inFrames = 48000;
    const auto input = toneBurst (440.0, inFrames, 9600, 33600); // 0.2 .. 0.7 s
    RubberBandStretch stretcher (rate, RubberBandStretch::Quality::finer);
    ASSERT_TRUE (stretcher.configure (2, static_cast<int> (0.12 * rate), static_cast<int> (0.03 * rate), 8192));
    stretcher.setTransposeFactor (c.transpose);

    const int target = static_cast<int> (std::lround (inFrames * c.timeRatio));
    const auto out = AudioStretchEngine::processOffline (stretcher, input, target);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), target);
    EXPECT_EQ (stretcher.underruns(), 0); // no gap opened in the stream

    // The burst keeps its place and length on the new time scale (within 10 ms).
    EXPECT_NEAR (riseFrame (out), 9600 * c.timeRatio, 480.0);
    EXPECT_NEAR (fallFrame (out), 33600 * c.timeRatio, 480.0);

    const int from = static_cast<int> (12000 * c.timeRatio);
    const int len = static_cast<int> (18000 * c.timeRatio);
    const double f = samplestest::measureFrequency (out.getReadPointer (0) + from, len, rate);
    EXPECT_NEAR (samplestest::centsBetween (f, 440.0 * c.transpose), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P (Ratios, OfflineStretch,
                          ::testing::Values (StretchCase { 1.0, 1.0 }, StretchCase { 1.5, 1.0 }, StretchCase { 0.5, 1.0 },
                                             StretchCase { 1.0, 1.25 }, StretchCase { 2.0, 0.8 }));

TEST (OfflineStretchEdges, UnconfiguredGivesSilenceAndNoLengthGivesNothing)
{
    const auto input = toneBurst (440.0, 4800, 0, 4800);
    RubberBandStretch unconfigured (rate, RubberBandStretch::Quality::finer);
    const auto silent = AudioStretchEngine::processOffline (unconfigured, input, 9600);
    EXPECT_EQ (silent.getNumSamples(), 9600);
    EXPECT_EQ (silent.getMagnitude (0, 9600), 0.0f);

    RubberBandStretch stretcher (rate, RubberBandStretch::Quality::finer);
    ASSERT_TRUE (stretcher.configure (2, 5760, 1440, 8192));
    EXPECT_EQ (AudioStretchEngine::processOffline (stretcher, input, 0).getNumSamples(), 0);
    EXPECT_EQ (AudioStretchEngine::processOffline (stretcher, input, -5).getNumSamples(), 0);

    // Heavy stretch of a short input still produces sound.
    const auto longOut = AudioStretchEngine::processOffline (stretcher, input, 48000);
    EXPECT_EQ (longOut.getNumSamples(), 48000);
    EXPECT_GT (longOut.getMagnitude (0, 0, 48000), 0.1f);

    EXPECT_FALSE (stretcher.configure (0, 5760, 1440, 8192));
    EXPECT_FALSE (stretcher.configure (2, 0, 1440, 8192));
}
} // namespace
