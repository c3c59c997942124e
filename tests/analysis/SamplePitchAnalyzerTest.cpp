// The pitch of a sample: pure tones and tones with overtones at their MIDI
// notes, too little audio, silence and noise without a confident pitch, and
// a fundamental track turned into simplified bend points.
#include "analysis/SamplePitchAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// A tone of `hz` with the given harmonic amplitudes (the first is the fundamental).
std::vector<float> tone (double hz, double rate, double seconds, std::vector<double> harmonics)
{
    std::vector<float> out ((size_t) (rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
    {
        double v = 0.0;
        for (size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin (2.0 * std::numbers::pi * hz * (double) (h + 1) * (double) i / rate);
        out[i] = (float) (0.3 * v);
    }
    return out;
}
} // namespace

TEST (SamplePitchAnalyzer, TonesAreFoundAtTheirNotes)
{
    struct Case
    {
        double hz, rate;
        std::vector<double> harmonics;
        int note;
    };
    const Case cases[] = {
        { 220.0, 44100.0, { 1.0 }, 57 }, // a pure tone
        { 220.0, 44100.0, { 1.0, 0.5 }, 57 },
        { 440.0, 48000.0, { 1.0, 0.5, 0.25 }, 69 },
        { 110.0, 44100.0, { 1.0, 0.8, 0.6, 0.4 }, 45 },
        { 261.63, 16000.0, { 0.6, 1.0, 0.3 }, 60 }, // the second harmonic the strongest
    };
    for (const auto& c : cases)
    {
        const auto samples = tone (c.hz, c.rate, 1.0, c.harmonics);
        const auto result = SamplePitchAnalyzer::analyzePitch (samples.data(), (int) samples.size(), (float) c.rate);
        EXPECT_EQ (result.midiNote, c.note) << c.hz;
        EXPECT_NEAR (result.frequency, c.hz, c.hz * 0.01) << c.hz;
        EXPECT_GT (result.confidence, 0.9f) << c.hz;
    }
}

TEST (SamplePitchAnalyzer, NoConfidentPitchWithoutATone)
{
    const auto shortTone = tone (220.0, 44100.0, 0.05, { 1.0 }); // under one spectrum
    const auto none = SamplePitchAnalyzer::analyzePitch (shortTone.data(), (int) shortTone.size(), 44100.0f);
    EXPECT_EQ (none.midiNote, -1);
    EXPECT_EQ (none.frequency, 0.0f);
    EXPECT_EQ (SamplePitchAnalyzer::analyzePitch (nullptr, 100000, 44100.0f).midiNote, -1);

    const std::vector<float> silence (44100, 0.0f);
    EXPECT_EQ (SamplePitchAnalyzer::analyzePitch (silence.data(), (int) silence.size(), 44100.0f).midiNote, -1);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> white (-0.4f, 0.4f);
    std::vector<float> noise (44100);
    for (auto& s : noise)
        s = white (random);
    const auto result = SamplePitchAnalyzer::analyzePitch (noise.data(), (int) noise.size(), 44100.0f);
    EXPECT_TRUE (result.midiNote < 0 || result.confidence <= 0.15f) << result.midiNote << " " << result.confidence;
}

TEST (SamplePitchAnalyzer, FundamentalTrackBecomesBendPointsFromTheReference)
{
    // 5 ms frames over 0.1 s: a steady A3, then a glide up a semitone, unvoiced gaps skipped.
    std::vector<double> f0;
    for (int i = 0; i < 10; ++i)
        f0.push_back (220.0);
    f0.push_back (0.0);
    for (int i = 0; i <= 9; ++i)
        f0.push_back (220.0 * std::pow (2.0, i / 9.0 / 12.0));
    const auto points = SamplePitchAnalyzer::contourFromF0 (f0, 5.0, 0.1, 57, 0.05f);
    ASSERT_GE (points.size(), 2u);
    EXPECT_NEAR (points.front().position, 0.0f, 1e-6f);
    EXPECT_NEAR (points.front().semitones, 0.0f, 1e-4f);
    EXPECT_NEAR (points.back().position, 20 * 5.0 / 1000.0 / 0.1, 1e-5f);
    EXPECT_NEAR (points.back().semitones, 1.0f, 1e-4f);
    EXPECT_LT (points.size(), f0.size()); // the steady part is simplified away

    EXPECT_TRUE (SamplePitchAnalyzer::contourFromF0 ({ 220.0 }, 5.0, 0.1, 57, 0.05f).empty());
    EXPECT_FALSE (SamplePitchAnalyzer::analyzePitchContour (nullptr, 0, 44100, 57, 0.05f).valid);
}
