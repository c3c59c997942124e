/*
 * Checks reverb, equaliser, compressor, gain, saturation and width effects against values worked
 * out by hand or by formula. Each test sets normalised 0 to 1 parameters, runs a synthetic signal
 * through fxtest::run, and compares the overwritten buffer with the expected level or a saved dry
 * copy. Reverb decay is measured from an impulse by summing energy in short windows, and the
 * equaliser is checked both through its designed sections and by processing a tone.
 */
#include "EffectTestUtil.h"

#include "effects/library/GeneralEffects.h"
#include "effects/library/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>

using fxtest::Stereo;
using namespace zibro::fx;

namespace
{
// Energy of the wet signal in consecutive windows of w samples.
std::vector<double> windowEnergy (const Stereo& s, int w)
{
    std::vector<double> e;
    // A trailing stretch shorter than w is dropped, so the windows all cover the same number of
    // samples and their energies compare directly.
    for (int start = 0; start + w <= s.size(); start += w)
    {
        double sum = 0.0;
        for (int i = start; i < start + w; ++i)
            sum += (double) s.l[(size_t) i] * s.l[(size_t) i] + (double) s.r[(size_t) i] * s.r[(size_t) i];
        e.push_back (sum);
    }
    return e;
}

// Time for the impulse response to fall 30 dB from its early level, times two.
double measuredRt60 (float sizeValue, double rate)
{
    Reverb fx;
    fx.setSampleRate (rate);
    fx.setParameter (Reverb::size, sizeValue);
    fx.setParameter (Reverb::mix, 1.0f);
    fx.setParameter (Reverb::damping, 0.0f);
    // Eight seconds of buffer; the 30 dB fall has to happen inside it to be found.
    Stereo s ((int) (rate * 8));
    s.l[0] = s.r[0] = 1.0f;
    fxtest::run (fx, s);
    const int w = (int) (rate * 0.02);
    const auto e = windowEnergy (s, w);
    const double reference = e[5]; // 100 ms in, after the build-up
    // These are energies, so a factor of 1e-3 is 30 dB, and doubling the time extrapolates to 60
    // dB. At 48 kHz w is 960, so a first hit at k = 30 gives 2 * 25 * 960 / 48000 = 1.0 s.
    for (size_t k = 6; k < e.size(); ++k)
        if (e[k] < reference * 1e-3)
            return 2.0 * (double) (k - 5) * w / rate;
    // The tail never fell far enough; the huge value makes the ratio check in the test below fail
    // instead of passing as a plausible time.
    return 1e9;
}
} // namespace

TEST (Reverb, DecayFollowsSizeAndMixZeroIsDry)
{
    for (float size : { 0.2f, 0.5f, 0.8f })
    {
        const double want = Reverb::decaySeconds (size);
        const double got = measuredRt60 (size, 48000.0);
        // The tolerance is relative: a wanted 2 s accepts 1.3 to 2.7 s.
        EXPECT_NEAR (got / want, 1.0, 0.35) << "size " << size << " measured " << got << " s, wanted " << want;
    }
    EXPECT_LT (measuredRt60 (0.2f, 44100.0), measuredRt60 (0.6f, 44100.0));

    // No parameter is set, so this pins the defaults: a mix that returns the input bit for bit,
    // and a size of 0.80.
    Reverb dry;
    auto x = fxtest::sine (4000, 440.0, 44100.0, 0.5f);
    const auto in = x.l;
    fxtest::run (dry, x);
    EXPECT_EQ (x.l, in);
    EXPECT_EQ (fxtest::display (dry, Reverb::size), "0.80");
    EXPECT_EQ (fxtest::name (dry, Reverb::mix), "Mix");
}

TEST (Reverb, WetTailIsStereoAndBounded)
{
    Reverb fx;
    fx.setParameter (Reverb::size, 1.0f);
    fx.setParameter (Reverb::mix, 1.0f);
    Stereo s (44100 * 2);
    // A 0.1 s square wave, identical in both channels, so a left/right difference can only come
    // from the reverb. Sample 44100, checked last, lies 0.9 s after the input ends.
    for (int i = 0; i < 4410; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = (i % 100) < 50 ? 0.8f : -0.8f;
    fxtest::run (fx, s);
    double diff = 0.0, peak = 0.0;
    for (int i = 0; i < s.size(); ++i)
    {
        diff += std::abs (s.l[(size_t) i] - s.r[(size_t) i]);
        peak = std::max (peak, (double) std::abs (s.l[(size_t) i]));
    }
    EXPECT_GT (diff, 1.0); // the two outputs are decorrelated
    EXPECT_LT (peak, 2.0);
    EXPECT_GT (std::abs (s.l[44100]), 0.0f); // still ringing after the input stopped
}

TEST (ParametricEq, BandsHitTheirGainsAndFlatIsTransparent)
{
    ParametricEq eq;
    eq.setSampleRate (48000.0);
    const double rate = 48000.0;
    // The gains map as 36 * v - 18 dB, so 0.75 is +9 and 0.25 is -9. The sections come back in the
    // order low shelf, mid peak, high shelf.
    for (auto [v, db] : { std::pair { 0.75f, 9.0 }, std::pair { 0.25f, -9.0 } })
    {
        eq.setParameter (ParametricEq::midGain, v);
        eq.setParameter (ParametricEq::lowGain, v);
        eq.setParameter (ParametricEq::highGain, v);
        const auto s = eq.designedSections();
        const double mid = ParametricEq::midHz (eq.getParameter (ParametricEq::midFreq));
        EXPECT_NEAR (20.0 * std::log10 (s[1].magnitude (rate, mid)), db, 1e-6);
        EXPECT_NEAR (20.0 * std::log10 (s[0].magnitude (rate, 1.0)), db, 1e-3);    // low shelf at DC
        EXPECT_NEAR (20.0 * std::log10 (s[2].magnitude (rate, 23900.0)), db, 0.1); // high shelf near Nyquist
        EXPECT_NEAR (20.0 * std::log10 (s[1].magnitude (rate, 20.0)), 0.0, 0.05); // the peak leaves far bands
    }

    // Processing a tone at the mid frequency with only the mid band at +12 dB.
    ParametricEq boost;
    boost.setSampleRate (48000.0);
    boost.setParameter (ParametricEq::midGain, 30.0f / 36.0f);
    // midFreq is not set on this instance, so the tone sits on the band centre only while the
    // default stays 0.5.
    const double f = ParametricEq::midHz (0.5f);
    auto x = fxtest::sine (48000, f, 48000.0, 0.1f);
    fxtest::run (boost, x);
    // Only the second half second is measured, after the filter's start-up transient has died
    // away.
    float peak = 0.0f;
    for (size_t i = 24000; i < x.l.size(); ++i)
        peak = std::max (peak, std::abs (x.l[i]));
    EXPECT_NEAR (20.0 * std::log10 (peak / 0.1), 12.0, 0.1);

    ParametricEq flat;
    auto y = fxtest::sine (2000, 1000.0, 44100.0, 0.5f);
    const auto in = y.l;
    fxtest::run (flat, y);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (y.l[i], in[i], 1e-5f);
    EXPECT_EQ (fxtest::display (flat, ParametricEq::midGain), "+0.0");
}

TEST (Compressor, StaticCurveKneeAndSettledLevel)
{
    // 10 dB over the threshold at 4:1 leaves 2.5 dB over, so 7.5 dB is taken off.
    EXPECT_FLOAT_EQ (Compressor::reductionDb (-10.0f, -20.0f, 4.0f, 0.0f), 7.5f);
    EXPECT_FLOAT_EQ (Compressor::reductionDb (-30.0f, -20.0f, 4.0f, 0.0f), 0.0f);
    // The knee meets both straight parts.
    EXPECT_NEAR (Compressor::reductionDb (-17.0f, -20.0f, 4.0f, 6.0f), 0.75f * 6.0f * 6.0f / 12.0f, 1e-5f);
    EXPECT_NEAR (Compressor::reductionDb (-23.0f, -20.0f, 4.0f, 6.0f), 0.0f, 1e-6f);
    // The 6 dB knee spans -23 to -17 dB. These two inputs straddle its upper edge, where a
    // mismatch between curve and straight line would show as a jump.
    EXPECT_NEAR (Compressor::reductionDb (-16.999f, -20.0f, 4.0f, 6.0f), Compressor::reductionDb (-17.001f, -20.0f, 4.0f, 6.0f), 1e-2f);

    Compressor fx;
    fx.setParameter (Compressor::threshold, 40.0f / 60.0f); // -20 dB
    fx.setParameter (Compressor::ratio, 3.0f / 19.0f);      // 4:1
    fx.setParameter (Compressor::knee, 0.0f);
    Stereo s (44100, 0.316227766f, 0.316227766f); // -10 dB
    fxtest::run (fx, s);
    // -10 dB in less 7.5 dB of reduction. The last sample is read because one second of constant
    // level lets the gain settle.
    EXPECT_NEAR (20.0f * std::log10 (s.l.back()), -17.5f, 0.05f);
}

TEST (GeneralEffects, GainSaturationAndWidth)
{
    GainTrim gain;
    // 48 * 30 / 48 - 24 = 6 dB.
    gain.setParameter (GainTrim::gain, 30.0f / 48.0f); // +6 dB
    gain.setParameter (GainTrim::balance, 1.0f);
    Stereo g (2, 0.5f, 0.5f);
    fxtest::run (gain, g);
    EXPECT_FLOAT_EQ (g.l[0], 0.0f);
    EXPECT_NEAR (g.r[0], 0.5f * std::pow (10.0f, 6.0f / 20.0f), 1e-6f);
    EXPECT_EQ (fxtest::display (gain, GainTrim::balance), "R100");

    Saturation sat;
    sat.setParameter (Saturation::drive, 0.0f);
    Stereo x (2, 1.0f, 0.5f);
    fxtest::run (sat, x);
    EXPECT_NEAR (x.l[0], 1.0f, 1e-6f); // full scale stays full scale
    // The curve is divided by tanh(1) so that 1 maps to 1; 0.5 becomes about 0.462 / 0.762 =
    // 0.607.
    EXPECT_NEAR (x.r[0], std::tanh (0.5f) / std::tanh (1.0f), 1e-6f);
    sat.setParameter (Saturation::mix, 0.0f);
    Stereo y (1, 0.3f, 0.3f);
    fxtest::run (sat, y);
    EXPECT_NEAR (y.l[0], 0.3f, 1e-6f);

    StereoWidth width;
    Stereo w (1, 1.0f, 0.0f);
    fxtest::run (width, w);
    EXPECT_NEAR (w.l[0], 1.0f, 1e-6f); // 100 %: unchanged
    EXPECT_NEAR (w.r[0], 0.0f, 1e-6f);
    // Width 0 folds both channels to their mean, (1 + 0) / 2 = 0.5.
    width.setParameter (StereoWidth::width, 0.0f);
    Stereo m (1, 1.0f, 0.0f);
    fxtest::run (width, m);
    EXPECT_NEAR (m.l[0], 0.5f, 1e-6f);
    EXPECT_NEAR (m.r[0], 0.5f, 1e-6f);
}
