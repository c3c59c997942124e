#include "sampler/samples/SampleInterp.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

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

namespace
{
constexpr double fs = 48000.0;
constexpr int outFrames = 4096;

struct ToneFit
{
    double gainDb = -999.0;   // of the pitched tone, re the input's amplitude 0.5
    double spuriousDb = 0.0;  // everything else, as a sine's amplitude re 0.5
};

// Fits y = a sin + b cos at `cyclesPerFrame` by least squares and measures
// what is left; when the tone lies above the output's Nyquist the whole of y
// is spurious (all of it would be alias).
ToneFit fitTone (const std::vector<double>& y, double cyclesPerFrame)
{
    ToneFit fit;
    std::vector<double> r = y;
    const auto n = static_cast<int> (y.size());
    if (cyclesPerFrame < 0.5)
    {
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (int k = 0; k < n; ++k)
        {
            const double ph = 2.0 * M_PI * cyclesPerFrame * k;
            const double sn = std::sin (ph), cs = std::cos (ph), v = y[static_cast<size_t> (k)];
            ss += sn * sn, cc += cs * cs, sc += sn * cs, ys += v * sn, yc += v * cs;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        fit.gainDb = 20.0 * std::log10 (std::hypot (a, b) / 0.5);
        for (int k = 0; k < n; ++k)
        {
            const double ph = 2.0 * M_PI * cyclesPerFrame * k;
            r[static_cast<size_t> (k)] -= a * std::sin (ph) + b * std::cos (ph);
        }
    }
    double sum = 0.0;
    for (double v : r)
        sum += v * v;
    const double rmsLevel = std::sqrt (sum / n) * std::sqrt (2.0);
    fit.spuriousDb = 20.0 * std::log10 (std::max (rmsLevel, 1e-12) / 0.5);
    return fit;
}

std::vector<float> toneAt48k (double hz, int frames)
{
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * hz * i / fs));
    return x;
}

// A 48 kHz sine of `hz` read at `step` source samples per output sample, well
// away from the edges.
ToneFit readTone (double hz, double step)
{
    const double start = 100.3 + 60.0 * step;
    const int inFrames = static_cast<int> (start + outFrames * step) + 100 + static_cast<int> (60.0 * step);
    const auto x = toneAt48k (hz, inFrames);
    std::vector<double> y (outFrames);
    for (int k = 0; k < outFrames; ++k)
        y[static_cast<size_t> (k)] = ZibroSampleInterp::sampleAt (x.data(), inFrames, start + k * step, step);
    return fitTone (y, hz * step / fs);
}

// The same read done by sox's high-quality resampler: the tone declared at
// 48 kHz x step and resampled to 48 kHz. Nullopt when sox cannot run.
std::optional<ToneFit> soxReadTone (double hz, double step)
{
    const int inFrames = static_cast<int> (outFrames * step) + 20000;
    const auto x = toneAt48k (hz, inFrames);
    const auto in = juce::File::createTempFile (".f32"), out = juce::File::createTempFile (".f32");
    in.replaceWithData (x.data(), x.size() * sizeof (float));
    juce::ChildProcess sox;
    const bool ran = sox.start (juce::StringArray { "sox", "-t", "f32", "-r", juce::String (fs * step, 6), "-c", "1",
                                                    in.getFullPathName(), "-t", "f32", out.getFullPathName(), "rate", "-h",
                                                    juce::String (fs, 0) })
                     && sox.waitForProcessToFinish (60000) && sox.getExitCode() == 0;
    juce::MemoryBlock data;
    const bool read = ran && out.loadFileAsData (data);
    in.deleteFile();
    out.deleteFile();
    constexpr size_t skip = 4000;
    if (! read || data.getSize() < (skip + outFrames) * sizeof (float))
        return std::nullopt;
    const auto* f = static_cast<const float*> (data.getData());
    std::vector<double> y (f + skip, f + skip + outFrames);
    return fitTone (y, hz * step / fs);
}
} // namespace

TEST (ZibroSampleInterp, PitchingUpDoesNotAlias)
{
    for (double semitones : { 7.0, 12.0 })
    {
        const double step = std::exp2 (semitones / 12.0);
        for (double hz : { 1000.0, 5000.0, 10000.0, 15000.0, 17000.0, 18000.0, 20000.0 })
        {
            // Content between the output's Nyquist and 1.05 of it lies in the
            // kernel's own transition.
            if (hz * step > 24000.0 && hz * step < 25200.0)
                continue;
            const auto fit = readTone (hz, step);
            EXPECT_LT (fit.spuriousDb, -120.0) << hz << " Hz up " << semitones << " semitones";
            if (hz * step <= 0.9 * 24000.0)
            {
                EXPECT_NEAR (fit.gainDb, 0.0, 0.05) << hz << " Hz up " << semitones << " semitones";
            }
        }
    }
}

// Against sox's high-quality resampler on the same tones: near the top of
// the output band the pitched read keeps its level (within 0.5 dB to 0.9 of
// the output's Nyquist, as sox does) and leaves nothing above -120 dB.
TEST (ZibroSampleInterp, TopOctaveMatchesSoxHigh)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";
    for (double step : { std::exp2 (7.0 / 12.0), 2.0, 3.5 })
        for (double outFraction : { 0.5, 0.8, 0.9 })
        {
            const double hz = outFraction * 24000.0 / step;
            const auto ours = readTone (hz, step);
            const auto sox = soxReadTone (hz, step);
            ASSERT_TRUE (sox.has_value());
            EXPECT_NEAR (sox->gainDb, 0.0, 0.5) << "sox at " << outFraction << ", step " << step;
            EXPECT_NEAR (ours.gainDb, 0.0, 0.5) << outFraction << " of Nyquist, step " << step;
            EXPECT_LT (ours.spuriousDb, -120.0) << outFraction << " of Nyquist, step " << step;
        }
    // The tone that came out 9.1 dB low: 15 kHz up a fifth (0.936 of Nyquist).
    const double fifth = std::exp2 (7.0 / 12.0);
    const auto ours = readTone (15000.0, fifth);
    const auto sox = soxReadTone (15000.0, fifth);
    ASSERT_TRUE (sox.has_value());
    EXPECT_NEAR (ours.gainDb, sox->gainDb, 0.5);
    EXPECT_LT (ours.spuriousDb, -120.0);
    EXPECT_LT (sox->spuriousDb, -120.0);
}

TEST (ZibroSampleInterp, StepsUpToUnityReadExactlyAsThePlainRead)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> data (300);
    for (auto& v : data)
        v = dist (rng);
    for (double p : { -10.0, 0.0, 3.7, 150.25, 299.5, 330.0 })
        for (double step : { 1.0, 0.5, 0.0, -2.0 })
            EXPECT_EQ (ZibroSampleInterp::sampleAt (data.data(), 300, p, step), ZibroSampleInterp::sampleAt (data.data(), 300, p))
                << p << " " << step;
    // A constant reads back unchanged at any step, away from the edges.
    std::vector<float> dc (2000, 0.25f);
    for (double step : { 1.01, 1.5, 2.0, 4.0 })
        EXPECT_NEAR (ZibroSampleInterp::sampleAt (dc.data(), 2000, 1000.4, step), 0.25f, 1e-6f) << step;
    EXPECT_EQ (ZibroSampleInterp::sampleAt (dc.data(), 0, 10.0, 2.0), 0.0f);
}
