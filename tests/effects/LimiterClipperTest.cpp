#include "EffectTestUtil.h"

#include "effects/zibroutils/LimiterClipper.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace zibroutils;
using fxtest::Stereo;

namespace
{
void setLimiter (FennoLimiter& fx, float ceilingDb, float releaseMs, float lookMs)
{
    fx.setParameter (FennoLimiter::ceiling, (ceilingDb + 24.0f) / 24.0f);
    fx.setParameter (FennoLimiter::release, (releaseMs - 1.0f) / 499.0f);
    fx.setParameter (FennoLimiter::lookahead, lookMs / 10.0f);
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// The 4x oversampled true peak in dBFS as the loudness standard meters it:
// the largest magnitude of the samples and of three points between each
// pair, from a 48-tap polyphase interpolator (a sinc under a Kaiser window,
// six samples either side), in double precision.
double truePeakDb (const std::vector<float>& x)
{
    constexpr int half = 6;
    constexpr double pi = 3.141592653589793, beta = 4.0;
    auto i0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    double kernel[3][2 * half];
    for (int k = 0; k < 3; ++k)
    {
        double sum = 0.0;
        for (int m = 0; m < 2 * half; ++m)
        {
            const double d = (half - 1) + (k + 1) / 4.0 - m;
            const double r = d / half;
            kernel[k][m] = std::sin (pi * d) / (pi * d) * i0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0 (beta);
            sum += kernel[k][m];
        }
        for (double& c : kernel[k])
            c /= sum;
    }
    const int n = (int) x.size();
    auto at = [&] (int i) { return i >= 0 && i < n ? (double) x[(size_t) i] : 0.0; };
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (at (i)));
        for (int k = 0; k < 3; ++k)
        {
            double v = 0.0;
            for (int m = 0; m < 2 * half; ++m)
                v += kernel[k][m] * at (i - (half - 1) + m);
            peak = std::max (peak, std::abs (v));
        }
    }
    return 20.0 * std::log10 (std::max (peak, 1e-12));
}

// Bursts of 20 ms on, 20 ms off, for two seconds.
std::vector<float> bursts (double rate, const std::function<float (int)>& wave)
{
    std::vector<float> x ((size_t) (2.0 * rate));
    const int period = (int) (0.04 * rate);
    for (int i = 0; i < (int) x.size(); ++i)
        x[(size_t) i] = i % period < period / 2 ? wave (i) : 0.0f;
    return x;
}
} // namespace

TEST (FennoLimiter, FullScaleSinePassesDelayedAndLouderIsHeld)
{
    FennoLimiter fx;
    fx.setSampleRate (48000.0);
    setLimiter (fx, 0.0f, 50.0f, 1.0f); // 48 samples of look-ahead
    EXPECT_EQ (fx.getParameter (FennoLimiter::drive), 0.0f);
    auto s = fxtest::sine (4800, 997.0, 48000.0, 1.0f);
    const auto dry = s.l;
    fxtest::run (fx, s);
    EXPECT_EQ (fx.lookaheadSamples(), 48);
    for (size_t i = 48; i < dry.size(); ++i)
        ASSERT_FLOAT_EQ (s.l[i], dry[i - 48]) << i;

    FennoLimiter hot;
    hot.setSampleRate (48000.0);
    setLimiter (hot, 0.0f, 50.0f, 1.0f);
    auto loud = fxtest::sine (9600, 997.0, 48000.0, 2.0f); // +6 dB
    fxtest::run (hot, loud);
    EXPECT_LE (peakOf (loud.l), 1.0f);
    EXPECT_GT (peakOf (loud.l, 4800), 0.99f);
}

TEST (FennoLimiter, PeakExactlyAtTheCeilingIsNotReduced)
{
    FennoLimiter fx;
    setLimiter (fx, -6.0f, 10.0f, 0.0f);
    const float ceilingGain = std::pow (10.0f, -6.0f / 20.0f);
    Stereo s (16, ceilingGain, -ceilingGain);
    fxtest::run (fx, s);
    EXPECT_FLOAT_EQ (s.l[15], ceilingGain);
    EXPECT_FLOAT_EQ (s.r[15], -ceilingGain);
}

TEST (FennoLimiter, ZeroLookaheadReducesTheTriggeringSample)
{
    FennoLimiter fx;
    setLimiter (fx, -12.0f, 100.0f, 0.0f);
    const float ceilingGain = std::pow (10.0f, -12.0f / 20.0f);
    Stereo s (32);
    s.l[10] = 1.0f;
    s.r[10] = 0.1f;
    fxtest::run (fx, s);
    EXPECT_NEAR (s.l[10], ceilingGain, 1e-6f);
    EXPECT_NEAR (s.r[10], 0.1f * ceilingGain, 1e-6f); // stereo-linked
}

// The gain is down before a peak leaves the delay line, so a transient is
// caught by the gain (the waveform keeps its shape) and never reaches the
// safety clamp, even with a release far shorter than the look-ahead.
TEST (FennoLimiter, LookaheadCatchesAPeakWithoutClipping)
{
    const double rate = 48000.0;
    FennoLimiter fx;
    fx.setSampleRate (rate);
    setLimiter (fx, -6.0f, 1.0f, 5.0f); // 1 ms release, 240 samples of look-ahead
    const float ceilingGain = std::pow (10.0f, -6.0f / 20.0f);
    const int look = 240;

    // Quiet sine with a 2 ms burst at +12 dB over the ceiling.
    auto s = fxtest::sine (9600, 440.0, rate, 0.1f);
    const int burstStart = 4000, burstLength = 96;
    for (int i = burstStart; i < burstStart + burstLength; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = 2.0f * (float) std::sin (6.283185307179586 * 1000.0 * i / rate);
    const auto dry = s.l;
    fxtest::run (fx, s);

    int atCeiling = 0;
    for (int i = look; i < s.size(); ++i)
    {
        const float in = dry[(size_t) (i - look)], out = s.l[(size_t) i];
        ASSERT_LE (std::abs (out), ceilingGain * 1.000001f) << i;
        if (std::abs (out) >= ceilingGain * 0.99999f)
            ++atCeiling;
        // Output and delayed input have the same sign: a gain, not a clamp.
        if (std::abs (in) > 1e-3f)
        {
            ASSERT_GT (out * in, 0.0f) << i;
        }
    }
    // A flat-topped (clipped) burst would sit at the ceiling for dozens of samples.
    EXPECT_LE (atCeiling, 8);

    // Over the burst the applied gain is one smooth envelope: its ratio to the
    // input moves by less than 1e-3 a sample across the burst's loudest
    // stretch. The burst sets in with a jump, whose peaks between samples
    // overshoot its amplitude a little: the gain starts somewhat under
    // ceiling / 2 and releases toward it.
    std::vector<float> gains;
    for (int i = burstStart + 10; i < burstStart + burstLength - 10; ++i)
        if (std::abs (dry[(size_t) i]) > 1.0f)
            gains.push_back (s.l[(size_t) (i + look)] / dry[(size_t) i]);
    ASSERT_FALSE (gains.empty());
    const auto [lo, hi] = std::minmax_element (gains.begin(), gains.end());
    EXPECT_GT (*lo, 0.9f * ceilingGain / 2.0f);
    EXPECT_LE (*hi, ceilingGain / 2.0f + 1e-3f);
    for (size_t i = 1; i < gains.size(); ++i)
        EXPECT_NEAR (gains[i], gains[i - 1], 1e-3f) << i;
    // The reduction ramps in before the burst arrives.
    EXPECT_LT (s.l[(size_t) (burstStart + look - 5)] / dry[(size_t) (burstStart - 5)], 0.9f);
}

// A sample-peak limiter lets a full-scale wave near a quarter of the rate
// through with its peaks between samples 3 dB over the ceiling; the limiter
// holds the 4x true peak (as the loudness standard measures it) within
// 0.1 dB of a -1 dBFS ceiling, for short and long look-aheads.
TEST (FennoLimiter, HoldsTruePeaksWithinATenthOfADecibelOfTheCeiling)
{
    const double rate = 44100.0, ceilingDb = -1.0;
    juce::Random rng (1770);
    std::vector<float> noise ((size_t) rate);
    for (auto& v : noise)
        v = rng.nextFloat() * 2.0f - 1.0f;
    const struct
    {
        const char* what;
        std::vector<float> signal;
    } signals[] = {
        // Samples at +-1 on the diagonals: the peaks between them are at +3 dB.
        { "sine at rate/4, 45 degrees", bursts (rate, [] (int i) { return (float) std::sqrt (2.0) * (float) std::sin (1.5707963267948966 * i + 0.7853981633974483); }) },
        { "sine at 0.23 rate", bursts (rate, [&] (int i) { return (float) std::sin (6.283185307179586 * 0.23 * i); }) },
        { "square of 4 samples", bursts (rate, [] (int i) { return i % 4 < 2 ? 1.0f : -1.0f; }) },
        { "square of 6 samples", bursts (rate, [] (int i) { return i % 6 < 3 ? 1.0f : -1.0f; }) },
        { "square of 10 samples", bursts (rate, [] (int i) { return i % 10 < 5 ? 1.0f : -1.0f; }) },
        { "white noise", noise },
    };
    const struct
    {
        const char* what;
        float lookMs, releaseMs, oversamp;
    } settings[] = {
        { "defaults", 4.0f, 176.0f, 0.0f },
        { "short look-ahead, fast release", 0.3f, 5.0f, 0.0f },
        { "longest look-ahead, slow release", 10.0f, 500.0f, 0.0f },
    };
    for (const auto& setting : settings)
        for (const auto& sig : signals)
        {
            FennoLimiter fx;
            fx.setSampleRate (rate);
            setLimiter (fx, (float) ceilingDb, setting.releaseMs, setting.lookMs);
            fx.setParameter (FennoLimiter::oversamp, setting.oversamp);
            Stereo s (0);
            s.l = sig.signal;
            s.r = sig.signal;
            for (auto& v : s.r)
                v *= -0.5f;
            for (int start = 0; start < s.size(); start += 512)
            {
                const int n = std::min (512, s.size() - start);
                float* ch[2] = { s.l.data() + start, s.r.data() + start };
                fx.processReplacing (ch, ch, n);
            }
            EXPECT_GT (truePeakDb (sig.signal), ceilingDb + 0.9) << sig.what; // the input is over
            EXPECT_LE (truePeakDb (s.l), ceilingDb + 0.1) << setting.what << ": " << sig.what;
            EXPECT_GT (truePeakDb (s.l), ceilingDb - 1.0) << setting.what << ": " << sig.what; // held, not crushed
        }
}

// Below the ceiling the limiter is a pure delay: every look-ahead, and the
// signal may have inter-sample peaks as long as they stay under.
TEST (FennoLimiter, ASignalUnderTheCeilingPassesUnchangedAfterTheDelay)
{
    const double rate = 48000.0;
    for (const float lookMs : { 0.05f, 0.2f, 1.0f, 4.0f, 10.0f })
    {
        FennoLimiter fx;
        fx.setSampleRate (rate);
        setLimiter (fx, -1.0f, 50.0f, lookMs);
        // Samples at +-0.6 on the diagonals, true peak 0.85 (-1.4 dBFS).
        Stereo s (4800);
        for (int i = 0; i < s.size(); ++i)
        {
            s.l[(size_t) i] = 0.6f * (float) std::sqrt (2.0) * (float) std::sin (1.5707963267948966 * i + 0.7853981633974483);
            s.r[(size_t) i] = -0.5f * s.l[(size_t) i];
        }
        const auto dryL = s.l, dryR = s.r;
        ASSERT_LT (truePeakDb (dryL), -1.0);
        fxtest::run (fx, s);
        const int delay = fx.lookaheadSamples();
        EXPECT_GE (delay, (int) (lookMs * 0.001f * (float) rate)) << lookMs;
        for (int i = delay; i < s.size(); ++i)
        {
            ASSERT_EQ (s.l[(size_t) i], dryL[(size_t) (i - delay)]) << lookMs << " ms, sample " << i;
            ASSERT_EQ (s.r[(size_t) i], dryR[(size_t) (i - delay)]) << lookMs << " ms, sample " << i;
        }
    }
}

TEST (FennoLimiter, MetersAndMeterQuery)
{
    FennoLimiter fx;
    float level = 5.0f, ceilingDb = 5.0f;
    ASSERT_TRUE (zibroGetCeilingMeter ("FennoLimiter", &fx, level, ceilingDb));
    EXPECT_FLOAT_EQ (level, -120.0f); // fresh: whatever the ceiling says
    EXPECT_FLOAT_EQ (ceilingDb, 0.0f);

    fx.setParameter (FennoLimiter::drive, 0.25f); // +6 dB
    Stereo s (64, 0.5f, -0.25f);
    fxtest::run (fx, s);
    zibroGetCeilingMeter ("FennoLimiter", &fx, level, ceilingDb);
    EXPECT_NEAR (level, 20.0f * std::log10 (0.5f * std::pow (10.0f, 6.0f / 20.0f)), 1e-4f);
    EXPECT_NEAR (ceilingDb, 24.0f * 0.92f - 24.0f, 1e-5f);
    Stereo silence (64);
    fxtest::run (fx, silence);
    zibroGetCeilingMeter ("FennoLimiter", &fx, level, ceilingDb);
    EXPECT_FLOAT_EQ (level, -120.0f);

    FennoClipper clipper;
    float a = 1.0f, b = 2.0f;
    EXPECT_FALSE (zibroGetCeilingMeter ("FennoLimiter", &clipper, a, b));
    EXPECT_FALSE (zibroGetCeilingMeter ("FennoLimiter", nullptr, a, b));
    EXPECT_FALSE (zibroGetCeilingMeter ("FennoGate", &fx, a, b));
    EXPECT_EQ (a, 1.0f);
    EXPECT_EQ (b, 2.0f);
    EXPECT_TRUE (zibroGetCeilingMeter ("FennoClipper", &clipper, a, b));
}

TEST (Oversampler, FilterDesignHasTheTapsAndUnityDcGain)
{
    for (int factor : { 2, 4 })
    {
        Oversampler os;
        EXPECT_EQ (os.factor, 1);
        EXPECT_EQ (os.taps, 32);
        os.setFactor (factor);
        EXPECT_EQ (os.taps, factor == 2 ? 64 : 128);
        double sum = 0.0;
        for (int j = 0; j < os.taps; ++j)
        {
            sum += os.coefficients[j];
            EXPECT_NEAR (os.coefficients[j], os.coefficients[os.taps - 1 - j], 1e-7f); // linear phase
        }
        EXPECT_NEAR (sum, 1.0, 1e-6);
        // The Blackman window ends at zero; the centre carries the cutoff.
        EXPECT_NEAR (os.coefficients[0], 0.0f, 1e-6f);

        // DC through up- and down-sampling settles at unity.
        std::vector<float> l (512, 0.5f), r (512, -0.5f);
        os.reserve (512);
        os.upsample (l.data(), r.data(), 512);
        os.downsample (l.data(), r.data(), 512);
        EXPECT_NEAR (l[511], 0.5f, 1e-4f);
        EXPECT_NEAR (r[511], -0.5f, 1e-4f);
    }
}

TEST (FennoClipper, HardnessCeilingDriveAndOversampling)
{
    {
        FennoClipper hard; // defaults: 0 dB ceiling, hardness 100 %
        Stereo s (3, 1.5f, -0.4f);
        fxtest::run (hard, s);
        EXPECT_FLOAT_EQ (s.l[0], 1.0f);
        EXPECT_FLOAT_EQ (s.r[0], -0.4f);
    }
    {
        FennoClipper soft;
        soft.setParameter (FennoClipper::hardness, 0.0f);
        soft.setParameter (FennoClipper::ceiling, 0.75f); // -6 dB
        soft.setParameter (FennoClipper::output, 0.75f);  // +6 dB
        const float c = std::pow (10.0f, -6.0f / 20.0f), o = std::pow (10.0f, 6.0f / 20.0f);
        Stereo s (1, 0.3f, -0.9f);
        fxtest::run (soft, s);
        EXPECT_NEAR (s.l[0], c * o * std::tanh (0.3f / c), 1e-6f);
        EXPECT_NEAR (s.r[0], c * o * std::tanh (-0.9f / c), 1e-6f);
    }
    {
        // -24 dB ceiling and +24 dB drive: 48 dB of drive into the ceiling.
        FennoClipper fx;
        fx.setParameter (FennoClipper::ceiling, 0.0f);
        fx.setParameter (FennoClipper::drive, 1.0f);
        fx.setParameter (FennoClipper::hardness, 0.0f);
        Stereo s (1, 0.001f, 0.0f);
        fxtest::run (fx, s);
        const float c = std::pow (10.0f, -24.0f / 20.0f);
        EXPECT_NEAR (s.l[0], c * std::tanh (0.001f * std::pow (10.0f, 48.0f / 20.0f)), 1e-6f);
    }
    {
        FennoClipper os;
        os.setParameter (FennoClipper::oversamp, 0.5f);
        EXPECT_EQ (fxtest::display (os, FennoClipper::oversamp), "2x");
        Stereo s (64, 0.1f, 0.1f);
        fxtest::run (os, s);
        EXPECT_EQ (os.oversampler.taps, 64);
        os.setParameter (FennoClipper::oversamp, 1.0f);
        fxtest::run (os, s);
        EXPECT_EQ (os.oversampler.taps, 128);
        EXPECT_EQ (os.oversampler.factor, 4);
    }
}

TEST (FennoLimiter, DoublePathRunsAtTheBaseRateWhateverOversampSays)
{
    FennoLimiter fx;
    fx.setSampleRate (48000.0);
    setLimiter (fx, 0.0f, 50.0f, 1.0f);
    fx.setParameter (FennoLimiter::oversamp, 1.0f);
    std::vector<double> l (200, 0.0), r (200, 0.0);
    l[0] = 0.5;
    fxtest::runDouble (fx, l, r);
    EXPECT_EQ (fx.oversampler.factor, 1); // never designed
    EXPECT_EQ (fx.lookaheadSamples(), 48); // base-rate samples
    EXPECT_FLOAT_EQ ((float) l[48], 0.5f);
}

// Oversampled blocks longer than the oversampler's room run in chunks: no
// allocation, and the result of one long block equals that of two halves.
TEST (FennoLimiter, LongOversampledBlocksAllocateNothingAndMatchShortOnes)
{
    auto signal = [] (int n) {
        Stereo s (n);
        for (int i = 0; i < n; ++i)
        {
            s.l[(size_t) i] = 1.5f * std::sin (0.01f * (float) i);
            s.r[(size_t) i] = 0.8f * std::sin (0.023f * (float) i);
        }
        return s;
    };
    auto check = [&] (AirwinConsolidatedBase& whole, AirwinConsolidatedBase& halves, const char* what) {
        Stereo one = signal (8192), two = signal (8192);
        {
            zibrotest::ScopedAllocationCounter counter;
            fxtest::run (whole, one);
            EXPECT_EQ (counter.allocations(), 0u) << what;
        }
        float* first[4] = { two.l.data(), two.r.data(), two.l.data(), two.r.data() };
        float* second[4] = { two.l.data() + 4096, two.r.data() + 4096, two.l.data() + 4096, two.r.data() + 4096 };
        halves.processReplacing (first, first, 4096);
        halves.processReplacing (second, second, 4096);
        EXPECT_EQ (one.l, two.l) << what;
        EXPECT_EQ (one.r, two.r) << what;
    };
    for (const float oversamp : { 0.5f, 1.0f })
    {
        FennoLimiter a, b;
        for (auto* fx : { &a, &b })
        {
            fx->setSampleRate (48000.0);
            setLimiter (*fx, -3.0f, 50.0f, 1.0f);
            fx->setParameter (FennoLimiter::oversamp, oversamp);
        }
        check (a, b, "limiter");
        FennoClipper c, d;
        for (auto* fx : { &c, &d })
        {
            fx->setParameter (FennoClipper::hardness, 0.3f);
            fx->setParameter (FennoClipper::oversamp, oversamp);
        }
        check (c, d, "clipper");
    }
}
