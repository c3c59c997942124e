/*
 * Stretches generated bursts and sawtooths offline and checks the length, timing, pitch and
 * audibility of the result. A stretcher is configured, given a transpose factor where the case
 * needs one, and handed to processOffline with the input and a target frame count. Level-based
 * edge finders then locate where the sound starts and stops, and a spectral measurement over a
 * steady stretch gives the pitch. The tail test also runs the rubberband program, if installed, on
 * the same material and compares lengths and endings.
 */
#include "sampler/samples/AudioStretchEngine.h"
#include "sampler/samples/RubberBandStretcher.h"

#include "SampleTestUtils.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using zibro::samples::AudioStretchEngine;
using zibro::samples::RubberBandStretch;

constexpr double rate = 48000.0;

// The sine runs from frame 0 and only the part from onFrom up to onTo is copied, so onTo may not
// exceed frames. At 440 Hz, frames 9600 and 33600 fall after 88 and 308 whole cycles, so that
// burst switches on and off at zero crossings, without a click.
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
    // Returns the window's centre. Half the RMS is a quarter of the power, so a hard onset is
    // found when about 64 of the 256 frames sound, some 64 frames early. Sound from frame 0 on
    // gives 128. Silence, or fewer than 256 frames, gives -1.
    for (int i = 0; i + 256 <= n; ++i)
        if (samplestest::rms (x + i, 256) > 0.5 * peak)
            return i + 128;
    return -1;
}

// The mirror of riseFrame, scanning back from the last full window: a hard stop reads about 64
// frames late, while sound lasting to the end reads n - 128.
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

// timeRatio is output length over input length, so 2.0 means half speed. transpose multiplies
// frequency: 1.25 takes 440 Hz to 550 Hz whatever the time ratio.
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

    // Rounded rather than truncated, so a product just below a whole number does not lose a frame.
    const int target = static_cast<int> (std::lround (inFrames * c.timeRatio));
    const auto out = AudioStretchEngine::processOffline (stretcher, input, target);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), target);
    EXPECT_EQ (stretcher.underruns(), 0); // no gap opened in the stream

    // The burst keeps its place and length on the new time scale (within 10 ms).
    EXPECT_NEAR (riseFrame (out), 9600 * c.timeRatio, 480.0);
    EXPECT_NEAR (fallFrame (out), 33600 * c.timeRatio, 480.0);

    // Measures input frames 12000 to 30000 on the new time scale, inside the burst's 9600 to
    // 33600, so that its edges do not smear the spectrum. At ratio 1.5 this is 27000 frames from
    // 18000.
    const int from = static_cast<int> (12000 * c.timeRatio);
    const int len = static_cast<int> (18000 * c.timeRatio);
    const double f = samplestest::measureFrequency (out.getReadPointer (0) + from, len, rate);
    EXPECT_NEAR (samplestest::centsBetween (f, 440.0 * c.transpose), 0.0, 3.0);
}

// A whole 2 s sawtooth at 220 Hz, sounding to its last frame.
juce::AudioBuffer<float> sawtooth (int frames)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Taking the phase from the frame index keeps the pitch at exactly 220 Hz, although a
        // period is 218.18 frames; adding up a rounded step could drift.
        const double phase = std::fmod (220.0 * i / rate, 1.0);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, static_cast<float> (0.4 * (2.0 * phase - 1.0)));
    }
    return b;
}

juce::AudioBuffer<float> readWav (const std::filesystem::path& path)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true flag deletes it if no reader can be made. The
    // caller then gets an empty buffer, which the tail test catches by asserting a positive
    // length.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));
    juce::AudioBuffer<float> b;
    if (reader == nullptr)
        return b;
    b.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

TEST (OfflineStretchTail, KeepsTheWholeMaterialToTheEndLikeTheRubberBandTool)
{
    const bool haveTool = std::system ("command -v rubberband >/dev/null 2>&1") == 0;
    zibrotest::ScopedTempDir dir;
    const int inFrames = static_cast<int> (2.0 * rate);
    const auto input = sawtooth (inFrames);
    const auto inPath = dir.path() / "saw.wav";
    if (haveTool)
    {
        ASSERT_TRUE (samplestest::writeWav (inPath, { std::vector<float> (input.getReadPointer (0), input.getReadPointer (0) + inFrames),
                                                      std::vector<float> (input.getReadPointer (1), input.getReadPointer (1) + inFrames) },
                                            rate));
    }
    // Time alone, time and pitch together, and pitch alone at ratio 1.0, where the length must
    // stay put while the frequency moves.
    const StretchCase cases[] = { { 1.5, 1.0 }, { 0.5, 1.0 }, { 1.5, 1.25 }, { 0.5, 1.25 }, { 1.0, 1.25 }, { 2.0, 0.8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("time " + std::to_string (c.timeRatio) + " pitch " + std::to_string (c.transpose));
        // A new stretcher for each case, so nothing buffered in one can leak into the next one's
        // start or tail.
        RubberBandStretch stretcher (rate, RubberBandStretch::Quality::finer);
        ASSERT_TRUE (stretcher.configure (2, static_cast<int> (0.12 * rate), static_cast<int> (0.03 * rate), 8192));
        stretcher.setTransposeFactor (c.transpose);
        const int target = static_cast<int> (std::lround (inFrames * c.timeRatio));
        const auto out = AudioStretchEngine::processOffline (stretcher, input, target);
        ASSERT_EQ (out.getNumSamples(), target);
        // Sound to the requested end (5 ms), and it starts where the input does.
        EXPECT_NEAR (fallFrame (out), target, 0.005 * rate);
        // The tolerance is 240 frames, which leaves room for the 128 that riseFrame reports for
        // sound starting at once.
        EXPECT_NEAR (riseFrame (out), 0.0, 0.005 * rate);
        // The middle half of the output, away from both the start and the tail.
        const double f = samplestest::measureFrequency (out.getReadPointer (0) + target / 4, target / 2, rate);
        EXPECT_NEAR (samplestest::centsBetween (f, 220.0 * c.transpose), 0.0, 3.0);

        if (! haveTool)
            continue;
        const auto outPath = dir.path() / "tool.wav";
        // The -3 option selects the tool's finer engine, to match Quality::finer; -t and -f take
        // the same time and frequency factors as our stretcher.
        const std::string cmd = "rubberband -q -3 -t " + std::to_string (c.timeRatio) + " -f " + std::to_string (c.transpose)
                                + " '" + inPath.string() + "' '" + outPath.string() + "' >/dev/null 2>&1";
        ASSERT_EQ (std::system (cmd.c_str()), 0);
        const auto tool = readWav (outPath);
        ASSERT_GT (tool.getNumSamples(), 0);
        // Both keep the tail: the same length and end of sound within 5 ms.
        EXPECT_NEAR (tool.getNumSamples(), target, 0.005 * rate);
        // Both ends come from fallFrame, so its offset largely cancels out.
        EXPECT_NEAR (fallFrame (out), fallFrame (tool), 0.005 * rate);
    }
    // Skipped only after the loop, so the checks on our own output have already run without the
    // tool.
    if (! haveTool)
        GTEST_SKIP() << "rubberband not installed: checked against the request only";
}

INSTANTIATE_TEST_SUITE_P (Ratios, OfflineStretch,
                          ::testing::Values (StretchCase { 1.0, 1.0 }, StretchCase { 1.5, 1.0 }, StretchCase { 0.5, 1.0 },
                                             StretchCase { 1.0, 1.25 }, StretchCase { 2.0, 0.8 }));

TEST (OfflineStretchEdges, UnconfiguredGivesSilenceAndNoLengthGivesNothing)
{
    const auto input = toneBurst (440.0, 4800, 0, 4800);
    RubberBandStretch unconfigured (rate, RubberBandStretch::Quality::finer);
    // Without configure the caller still gets the requested length, filled with exact zeros.
    const auto silent = AudioStretchEngine::processOffline (unconfigured, input, 9600);
    EXPECT_EQ (silent.getNumSamples(), 9600);
    EXPECT_EQ (silent.getMagnitude (0, 9600), 0.0f);

    // The same stretcher serves the next three calls, so the empty targets must also leave it able
    // to stretch 4800 frames tenfold.
    RubberBandStretch stretcher (rate, RubberBandStretch::Quality::finer);
    ASSERT_TRUE (stretcher.configure (2, 5760, 1440, 8192));
    EXPECT_EQ (AudioStretchEngine::processOffline (stretcher, input, 0).getNumSamples(), 0);
    EXPECT_EQ (AudioStretchEngine::processOffline (stretcher, input, -5).getNumSamples(), 0);

    // Heavy stretch of a short input still produces sound.
    const auto longOut = AudioStretchEngine::processOffline (stretcher, input, 48000);
    EXPECT_EQ (longOut.getNumSamples(), 48000);
    EXPECT_GT (longOut.getMagnitude (0, 0, 48000), 0.1f);

    // configure has to refuse zero channels and a zero second argument by returning false, even on
    // a stretcher already configured.
    EXPECT_FALSE (stretcher.configure (0, 5760, 1440, 8192));
    EXPECT_FALSE (stretcher.configure (2, 0, 1440, 8192));
}
} // namespace
