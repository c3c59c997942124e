/*
 * Checks the filter models and the section that combines them by driving them with known signals
 * and comparing the output with closed-form values, spectra or a second filter. Small helpers
 * create a model by number, measure its gain from an impulse, or feed it a constant until it
 * settles; the tests then work up from the saturation curve and coefficients through single
 * filters to routing and cutoff modulation. Filters carry state from call to call, so comparisons
 * rely on a reset, a new object or a twin fed the same samples. Randomised tests use fixed seeds
 * and repeat exactly.
 */
#include "synth/va/VAFilters.h"

#include "SpectrumUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Numbers other than 1 and 2 give the state-variable filter, the same fallback the section test
// expects for an unknown type.
std::unique_ptr<VA::Filter> makeFilter (int type)
{
    if (type == 1)
        return std::make_unique<VA::LadderFilter>();
    if (type == 2)
        return std::make_unique<VA::SallenKeyFilter>();
    return std::make_unique<VA::SvfFilter>();
}

// Gain in dB at the given frequencies from the FFT of a small impulse (small
// enough that the saturation stays in its linear region).
std::vector<double> responseDb (VA::Filter& f, const std::vector<double>& freqs, double sampleRate)
{
    // The impulse response has to die away within these 32768 samples. At 48 kHz a bin is about
    // 1.46 Hz wide, so 1000 Hz is read from bin 683, at 1000.49 Hz.
    constexpr int n = 1 << 15;
    constexpr double amp = 1e-4;
    std::vector<double> h (n);
    f.reset();
    // Dividing by the impulse height scales the result back to a unit impulse, so a filter that
    // passes its input unchanged reads 0 dB.
    for (int i = 0; i < n; ++i)
        h[i] = f.process (i == 0 ? amp : 0.0) / amp;
    const auto m = vatest::magnitudes (h, false);
    std::vector<double> out;
    for (double hz : freqs)
        out.push_back (vatest::toDb (m[static_cast<std::size_t> (std::lround (hz / sampleRate * n))]));
    return out;
}

// Holds a constant input and returns the last output, which is the DC response if samples is long
// enough. It continues from the filter's present state, so callers reset between measurements.
double settle (VA::Filter& f, double input, int samples)
{
    double y = 0.0;
    for (int i = 0; i < samples; ++i)
        y = f.process (input);
    return y;
}
} // namespace

TEST (VAFilters, SaturationIsContinuousAndBounded)
{
    // The curve meets its limits exactly at 3 and -3 and stays flat beyond, so there is no step
    // where the clamp takes over.
    EXPECT_DOUBLE_EQ (VA::softSaturate (3.0), 1.0);
    EXPECT_DOUBLE_EQ (VA::softSaturate (-3.0), -1.0);
    EXPECT_DOUBLE_EQ (VA::softSaturate (50.0), 1.0);
    EXPECT_DOUBLE_EQ (VA::softSaturate (-50.0), -1.0);
    EXPECT_NEAR (VA::softSaturate (0.1), std::tanh (0.1), 1e-4);
    // NaN has to come out as a finite value; otherwise one bad sample would stay in a filter's
    // feedback for good.
    EXPECT_DOUBLE_EQ (VA::softSaturate (std::nan ("")), -1.0);
}

TEST (VAFilters, SetterClampsAndDerivedCoefficients)
{
    VA::SvfFilter svf;
    svf.setCutoff (5.0);
    EXPECT_DOUBLE_EQ (svf.getCutoff(), 20.0);
    svf.setCutoff (30000.0);
    EXPECT_DOUBLE_EQ (svf.getCutoff(), 20000.0);
    svf.setSampleRate (96000.0);
    EXPECT_DOUBLE_EQ (svf.getCutoff(), 20000.0);
    // The rate changed after the cutoff was set, so this shows that g is worked out again: tan (pi
    // x 20000 / 96000) is about 0.767.
    EXPECT_NEAR (svf.getG(), std::tan (vatest::pi * 20000.0 / 96000.0), 1e-12);

    svf.setResonance (1.5);
    EXPECT_DOUBLE_EQ (svf.getResonance(), 1.0);
    // Resonance 1.5 is clamped to 1, which leaves a damping of 0.02 and not 0, so the filter still
    // loses energy at full resonance. Resonance 0 gives damping 1.
    EXPECT_NEAR (svf.getDamping(), 0.02, 1e-12);
    svf.setResonance (-1.0);
    EXPECT_DOUBLE_EQ (svf.getDamping(), 1.0);

    VA::SallenKeyFilter sk;
    sk.setResonance (1.5);
    EXPECT_NEAR (sk.getDamping(), 1.0 / 61.0, 1e-12);

    VA::LadderFilter ladder;
    ladder.setSampleRate (48000.0);
    ladder.setResonance (1.5);
    // A feedback of 4 is the point where four equal one-pole stages begin to oscillate by
    // themselves.
    EXPECT_DOUBLE_EQ (ladder.getFeedbackGain(), 4.0);
    EXPECT_TRUE (ladder.isOversampling());
    // The cutoff is still at its default of 1000 Hz. While oversampling, the coefficient is
    // computed for twice the rate, so g is about half of what it is at 48 kHz.
    EXPECT_NEAR (ladder.getG(), std::tan (vatest::pi * 1000.0 / 96000.0), 1e-12);
    ladder.setResonance (0.7);
    // Exactly 0.7 still runs at the plain rate and 0.71 doesn't. Crossing the threshold has to
    // recompute g too, or the cutoff would jump by an octave.
    EXPECT_FALSE (ladder.isOversampling());
    EXPECT_NEAR (ladder.getG(), std::tan (vatest::pi * 1000.0 / 48000.0), 1e-12);
    ladder.setResonance (0.71);
    EXPECT_TRUE (ladder.isOversampling());
    ladder.setResonance (-1.0);
    EXPECT_DOUBLE_EQ (ladder.getFeedbackGain(), 0.0);
    EXPECT_FALSE (ladder.isOversampling());

    // At 40 kHz and below the 20 kHz clamp would pass the tan pole: the
    // coefficients stop at 0.45 x the rate while the stored cutoff stays.
    for (double rate : { 40000.0, 32000.0, 22050.0 })
    {
        VA::SvfFilter low;
        low.setSampleRate (rate);
        low.setCutoff (20000.0);
        EXPECT_DOUBLE_EQ (low.getCutoff(), 20000.0);
        // The tan pole lies at half the sample rate. At 32 kHz the coefficient stops at 14.4 kHz,
        // where g is about 6.3 and still positive.
        EXPECT_NEAR (low.getG(), std::tan (vatest::pi * 0.45), 1e-12) << rate;
        VA::LadderFilter lowLadder;
        lowLadder.setSampleRate (rate);
        lowLadder.setResonance (0.9);
        lowLadder.setCutoff (20000.0);
        // Resonance 0.9 makes the ladder oversample, yet the limit still follows the base rate:
        // 0.45 of it is 0.225 of the doubled rate.
        EXPECT_NEAR (lowLadder.getG(), std::tan (vatest::pi * 0.45 / 2.0), 1e-12) << rate;
        // A sign change on each sample is a signal at half the sample rate, the highest frequency
        // there is and the one closest to the pole.
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (std::isfinite (low.process (i % 2 ? 0.9 : -0.9)));
    }

    // Bad values keep the previous setting instead of poisoning the coefficients.
    svf.setCutoff (std::nan (""));
    EXPECT_DOUBLE_EQ (svf.getCutoff(), 20000.0);
    svf.setSampleRate (0.0);
    EXPECT_DOUBLE_EQ (svf.getSampleRate(), 96000.0);
}

TEST (VAFilters, StatesAreLinearInTheSignalRangeAndSaturateBeyond)
{
    // Ordinary levels pass a resonance-0 low-pass at DC unchanged: the
    // saturation only bends values beyond 0.9 (0.85 for the Sallen-Key's
    // positive states), so a clean signal is never distorted.
    VA::SvfFilter svf;
    svf.setSampleRate (44100.0);
    svf.setCutoff (1000.0);
    // 20000 samples are about 0.45 s, many times the settling time of a 1 kHz filter, so what is
    // left is the DC gain alone.
    EXPECT_NEAR (settle (svf, 0.5, 20000), 0.5, 1e-9);
    svf.reset();
    EXPECT_NEAR (settle (svf, -0.85, 20000), -0.85, 1e-9);
    svf.reset();
    const double loud = settle (svf, 2.0, 20000);
    EXPECT_LT (loud, 1.0);
    EXPECT_GT (loud, 0.9);

    // The Sallen-Key's positive states bend earlier and stop lower, so a
    // large positive input settles lower than the same negative one.
    VA::SallenKeyFilter sk;
    sk.setSampleRate (44100.0);
    sk.setCutoff (1000.0);
    EXPECT_NEAR (settle (sk, 0.5, 20000), 0.5, 1e-9);
    sk.reset();
    const double up = settle (sk, 2.0, 20000);
    sk.reset();
    const double down = settle (sk, -2.0, 20000);
    // The positive side has to settle at least 0.05 lower in size, which tells real asymmetry
    // apart from rounding.
    EXPECT_LT (up, -down - 0.05);

    // Exact equality: inside the linear range the value is returned untouched, not merely close.
    // Unlike softSaturate, this curve stays strictly inside 1 and -1 even for an input of 100.
    EXPECT_EQ (VA::stateSaturate (0.9), 0.9);
    EXPECT_EQ (VA::stateSaturate (-0.3), -0.3);
    EXPECT_LT (VA::stateSaturate (100.0), 1.0);
    EXPECT_GT (VA::stateSaturate (-100.0), -1.0);
    EXPECT_EQ (VA::stateSaturate (std::nan ("")), -1.0);
}

TEST (VAFilters, OpenFiltersPassABandLimitedSawWithoutAliasing)
{
    // An exact band-limited saw (harmonics below 20 kHz, peak about 0.55)
    // through every model at 20 kHz, resonance 0, no drive: whatever lies
    // outside the harmonic bins is aliasing.
    constexpr double rate = 48000.0;
    constexpr std::size_t n = 1 << 14;
    for (int model = 0; model < 3; ++model)
        for (double f0 : { 1009.0, 4013.0, 10007.0 })
        {
            VA::SvfFilter svf;
            VA::LadderFilter ladder;
            VA::SallenKeyFilter sk;
            VA::Filter* filters[3] = { &svf, &ladder, &sk };
            VA::Filter& f = *filters[model];
            f.setSampleRate (rate);
            f.setCutoff (20000.0);
            std::vector<double> x (n);
            // The first 2400 samples, 50 ms, let the filter's start-up transient die away and are
            // not recorded. Their energy would otherwise spread between the harmonics and count as
            // aliasing.
            for (std::size_t i = 0; i < n + 2400; ++i)
            {
                double saw = 0.0;
                // Summing sines below 20 kHz leaves nothing in the input that could fold. The
                // three pitches get 19, 4 and 1 harmonics; 2 x 10007 Hz is already past the limit.
                for (int h = 1; h * f0 < 20000.0; ++h)
                    saw += std::sin (2.0 * vatest::pi * f0 * h * static_cast<double> (i) / rate) / h;
                const double y = f.process (0.35 * saw);
                if (i >= 2400)
                    x[i - 2400] = y;
            }
            for (std::size_t i = 0; i < n; ++i)
            {
                const double t = 2.0 * vatest::pi * static_cast<double> (i) / static_cast<double> (n);
                // A four-term Blackman-Harris window. The pitches don't fall on whole bins, and
                // without a window their leakage would exceed the -80 dB limit; this one's side
                // lobes lie near -92 dB.
                x[i] *= 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
            }
            const auto mags = vatest::magnitudes (x, false);
            double harmonic = 0.0, other = 0.0;
            for (std::size_t b = 1; b < mags.size(); ++b)
            {
                const double hz = static_cast<double> (b) * rate / static_cast<double> (n);
                const double p = mags[b] * mags[b];
                // A bin belongs to a harmonic within six bins, about 17.6 Hz, of the nearest
                // multiple of f0, which covers the window's main lobe. With f0 at 4013 Hz, 8030 Hz
                // is 4 Hz from 8026 and counts as harmonic, while 8060 Hz counts as other.
                if (std::abs (hz - std::round (hz / f0) * f0) <= 6.0 * rate / static_cast<double> (n))
                    harmonic += p;
                else
                    other += p;
            }
            // The sums are powers, so the root turns their ratio into an amplitude ratio: 1e-8
            // becomes 1e-4, which is -80 dB.
            EXPECT_LT (vatest::toDb (std::sqrt (other / harmonic)), -80.0) << "model " << model << " at " << f0 << " Hz";
        }
}

TEST (VAFilters, EveryModelReturnsToSilenceAfterASignal)
{
    // A state gain above 1 latches a filter at a large DC level; the models
    // must decay back to zero once their input stops. (The ladder is meant to
    // self-oscillate near full resonance, so it is checked below that.)
    for (int type : { 0, 1, 2 })
        for (double res : { 0.0, 0.5, 0.9, 1.0 })
            for (double cutoff : { 100.0, 1000.0, 8000.0 })
            {
                if (type == 1 && res > 0.5)
                    continue;
                auto f = makeFilter (type);
                f->setSampleRate (48000.0);
                f->setCutoff (cutoff);
                f->setResonance (res);
                // 0.1 s of a sine near 153 Hz fills the states before the input stops.
                for (int i = 0; i < 4800; ++i)
                    f->process (0.8 * std::sin (i * 0.02));
                double tail = 0.0;
                for (int i = 0; i < 96000; ++i)
                {
                    const double y = f->process (0.0);
                    // Takes the peak over the last eighth of a second of the 2 s tail. A single
                    // sample might catch a ringing filter as it crosses zero.
                    if (i > 90000)
                        tail = std::max (tail, std::abs (y));
                }
                EXPECT_LT (tail, 1e-3) << "type " << type << " res " << res << " cutoff " << cutoff;
            }
}

TEST (VAFilters, MagnitudeResponsesPerMode)
{
    constexpr double sr = 48000.0;
    struct Case
    {
        int type;
        VA::FilterMode mode;
        // The band-pass falls 20 dB per decade on both sides. Each one-pole of the ladder is 3 dB
        // down at the cutoff, so four of them give -12 dB.
        double low, atCutoff, high; // expected dB at 100 Hz, 1 kHz, 10 kHz
        double tolerance;
    };
    // Cutoff 1 kHz, resonance 0 (Q 0.5): a two-pole response is -6 dB at the
    // cutoff and falls 40 dB per decade (about -40 dB a decade away).
    const Case cases[] = {
        { 0, VA::FilterMode::LowPass, 0.0, -6.0, -40.0, 1.5 },
        { 0, VA::FilterMode::HighPass, -40.0, -6.0, 0.0, 1.5 },
        { 0, VA::FilterMode::BandPass, -20.0, -6.0, -20.0, 1.5 },
        { 2, VA::FilterMode::LowPass, 0.0, -6.0, -40.0, 1.5 },
        { 2, VA::FilterMode::HighPass, -40.0, -6.0, 0.0, 1.5 },
        { 1, VA::FilterMode::LowPass, 0.0, -12.0, -80.0, 3.0 }, // four one-poles
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " mode " << static_cast<int> (c.mode));
        auto f = makeFilter (c.type);
        f->setSampleRate (sr);
        f->setCutoff (1000.0);
        f->setResonance (0.0);
        f->setMode (c.mode);
        const auto db = responseDb (*f, { 100.0, 1000.0, 10000.0 }, sr);
        EXPECT_NEAR (db[0], c.low, c.tolerance);
        EXPECT_NEAR (db[1], c.atCutoff, c.tolerance);
        // The tan mapping squeezes the top of the band, so slopes are steeper there than the
        // analogue figures. At 10 kHz the two-pole low-pass comes to about -42.8 dB instead of -40
        // and the ladder to about -85.6 instead of -80, hence the wider tolerance.
        EXPECT_NEAR (db[2], c.high, c.tolerance + (c.type == 1 ? 4.0 : 1.5));
    }

    // Notch: deep at the cutoff, flat far away.
    VA::SvfFilter notch;
    notch.setSampleRate (sr);
    notch.setCutoff (1000.0);
    notch.setResonance (0.5);
    notch.setMode (VA::FilterMode::Notch);
    const auto n = responseDb (notch, { 100.0, 1000.0, 10000.0 }, sr);
    EXPECT_NEAR (n[0], 0.0, 0.5);
    // The nearest bin lies about half a hertz off the cutoff, so the notch reads as deep but not
    // bottomless.
    EXPECT_LT (n[1], -30.0);
    EXPECT_NEAR (n[2], 0.0, 0.5);

    // Resonance raises a peak at the cutoff.
    for (int type : { 0, 1, 2 })
    {
        auto f = makeFilter (type);
        f->setSampleRate (sr);
        f->setCutoff (1000.0);
        f->setResonance (0.8);
        const auto db = responseDb (*f, { 100.0, 1000.0 }, sr);
        // The peak is measured against the same filter's level at 100 Hz, so a model whose pass
        // band drops as resonance rises is still judged by its peak.
        EXPECT_GT (db[1], db[0] + 6.0) << "type " << type;
    }

    // Unknown modes answer like low-pass; the ladder ignores modes.
    VA::SvfFilter lp, odd;
    for (auto* f : { &lp, &odd })
    {
        f->setSampleRate (sr);
        f->setCutoff (1500.0);
    }
    // The other filter never gets a setMode call, so this also shows that a new filter starts out
    // as a low-pass.
    odd.setMode (static_cast<VA::FilterMode> (7));
    VA::LadderFilter l1, l2;
    for (auto* f : { &l1, &l2 })
    {
        f->setSampleRate (sr);
        f->setCutoff (1500.0);
    }
    l2.setMode (VA::FilterMode::HighPass);
    for (int i = 0; i < 200; ++i)
    {
        const double x = std::sin (i * 0.3);
        ASSERT_EQ (lp.process (x), odd.process (x));
        ASSERT_EQ (l1.process (x), l2.process (x));
    }
}

TEST (VAFilters, DriveShapesTheInput)
{
    for (int type : { 0, 1, 2 })
    {
        auto driven = makeFilter (type);
        auto plain = makeFilter (type);
        for (auto* f : { driven.get(), plain.get() })
        {
            f->setSampleRate (48000.0);
            f->setCutoff (2000.0);
        }
        // At full drive an input of 1.0 has to act like 0.2 in an undriven filter. The twin gets
        // that value directly, so only the input stage is compared.
        driven->setDrive (1.0);
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (driven->process (1.0), plain->process (0.2), 1e-12) << "type " << type;

        // 0.001 counts as no drive.
        auto barely = makeFilter (type);
        auto none = makeFilter (type);
        for (auto* f : { barely.get(), none.get() })
        {
            f->setSampleRate (48000.0);
            f->setCutoff (2000.0);
        }
        // The outputs must be exactly equal, so so small a drive has to skip the shaping and not
        // just come close to it.
        barely->setDrive (0.001);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (barely->process (0.9), none->process (0.9));
    }
}

TEST (VAFilters, StatesStayWithinUnitUnderHugeInputs)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-100.0, 100.0);
    for (double res : { 0.0, 0.5, 1.0 })
    {
        VA::SvfFilter svf;
        VA::SallenKeyFilter sk;
        VA::LadderFilter ladder;
        // The casts give the braced list one element type; three different pointer types would not
        // deduce.
        for (VA::Filter* f : { static_cast<VA::Filter*> (&svf), static_cast<VA::Filter*> (&sk), static_cast<VA::Filter*> (&ladder) })
        {
            f->setSampleRate (44100.0);
            f->setCutoff (3000.0);
            f->setResonance (res);
        }
        for (int i = 0; i < 20000; ++i)
        {
            // Stretches of 300 samples take turns: noise up to 100 either way, then full swings
            // between 100 and -100 on each sample, the fastest change the filter can be given.
            const double x = (i / 300) % 2 == 0 ? dist (rng) : (i % 2 ? 100.0 : -100.0);
            svf.process (x);
            sk.process (x);
            ladder.process (x);
            ASSERT_LE (std::abs (svf.getState1()), 1.0);
            ASSERT_LE (std::abs (svf.getState2()), 1.0);
            ASSERT_LE (std::abs (sk.getState1()), 1.0);
            ASSERT_LE (std::abs (sk.getState2()), 1.0);
            for (int s = 0; s < 4; ++s)
                ASSERT_LE (std::abs (ladder.getStage (s)), 1.0);
        }
    }
}

TEST (VAFilters, RandomParameterSweepsStayFinite)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double rates[] = { 8000.0, 22050.0, 32000.0, 40000.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    for (double sr : rates)
    {
        for (int type : { 0, 1, 2 })
        {
            auto f = makeFilter (type);
            f->setSampleRate (sr);
            // The filter is never reset between blocks, so new settings meet states built up under
            // the old ones, as they do when parameters move during a note.
            for (int block = 0; block < 200; ++block)
            {
                // Cutoffs across the whole range, with a bias to the top where
                // low sample rates used to pass the tan pole.
                const double r = unit (rng);
                // Three draws in ten sit at the top limit. The others are spread evenly by octave
                // from 20 Hz to 20 kHz, so a draw of 0.5 gives about 632 Hz.
                f->setCutoff (r < 0.3 ? 20000.0 : 20.0 * std::pow (1000.0, unit (rng)));
                // Reaches from -0.1 to 1.1, so the clamps at both ends are used as well.
                f->setResonance (unit (rng) * 1.2 - 0.1);
                f->setDrive (unit (rng));
                f->setMode (static_cast<VA::FilterMode> (block % 5));
                for (int i = 0; i < 64; ++i)
                {
                    const double y = f->process ((unit (rng) * 2.0 - 1.0) * (block % 7 == 0 ? 50.0 : 1.0));
                    ASSERT_TRUE (std::isfinite (y)) << "sr " << sr << " type " << type;
                }
            }
        }
    }
}

TEST (VAFilters, SectionSelectionAndRouting)
{
    // Passes through until the first setParams.
    VA::FilterSection fresh;
    EXPECT_EQ (fresh.process (0.7), 0.7);
    EXPECT_EQ (fresh.getActiveFilter (0), nullptr);

    VA::FilterParams p;
    p.filterType1 = 9;
    VA::FilterSection s;
    s.setSampleRate (48000.0);
    s.setParams (p);
    ASSERT_NE (s.getActiveFilter (0), nullptr);
    EXPECT_EQ (s.getActiveFilter (0)->getType(), 0);
    p.filterType1 = 1;
    p.filterType2 = 2;
    // The same section is switched to other models here, so setParams must replace the active
    // filter and not only choose it the first time.
    s.setParams (p);
    EXPECT_EQ (s.getActiveFilter (0)->getType(), 1);
    EXPECT_EQ (s.getActiveFilter (1)->getType(), 2);

    // Parallel with identical slots equals the single filter; serial equals
    // slot 2 of slot 1; an unknown routing acts as Single.
    VA::FilterParams same;
    same.filterType1 = same.filterType2 = 0;
    same.cutoff1 = same.cutoff2 = 1200.0;
    same.resonance1 = same.resonance2 = 0.3;
    VA::FilterParams parallel = same, serial = same, odd = same;
    parallel.filterRouting = 2;
    serial.filterRouting = 1;
    odd.filterRouting = 17;
    VA::FilterSection single, par, ser, oddSection;
    single.setSampleRate (48000.0);
    par.setSampleRate (48000.0);
    ser.setSampleRate (48000.0);
    oddSection.setSampleRate (48000.0);
    single.setParams (same);
    par.setParams (parallel);
    ser.setParams (serial);
    oddSection.setParams (odd);
    // Two loose filters with the shared settings rebuild the serial path by hand, the output of a
    // feeding b.
    VA::SvfFilter a, b;
    for (auto* f : { &a, &b })
    {
        f->setSampleRate (48000.0);
        f->setCutoff (1200.0);
        f->setResonance (0.3);
    }
    for (int i = 0; i < 500; ++i)
    {
        const double x = std::sin (i * 0.05) + 0.3 * std::sin (i * 0.9);
        const double y = single.process (x);
        // Two equal slots give the level of one and not of two: if each yields 0.4, the section
        // returns 0.4. The tolerance leaves room for rounding when the two are combined.
        ASSERT_NEAR (par.process (x), y, 1e-12);
        ASSERT_EQ (oddSection.process (x), y);
        ASSERT_NEAR (ser.process (x), b.process (a.process (x)), 1e-12);
    }

    // A copied section runs its own objects.
    VA::FilterSection copy = single;
    // The copy is taken after 500 samples and must continue from the same state. If both shared
    // filter objects, the first call would advance them and the second would return something
    // else.
    EXPECT_EQ (copy.process (0.25), single.process (0.25));
}

TEST (VAFilters, KeyTrackingAndVelocityMoveTheBaseCutoff)
{
    VA::FilterParams p;
    p.cutoff1 = 1000.0;
    p.keytrack1 = 1.0;
    p.cutoff2 = 15000.0;
    p.velToCutoff2 = 1.0;
    VA::FilterSection s;
    s.setSampleRate (48000.0);
    s.setParams (p);
    // The cast holds only while both slots contain the state-variable filter. The parameters leave
    // the types at their defaults, so setting another type above would make it invalid.
    auto cutoffOf = [&s] (int slot) { return static_cast<VA::SvfFilter*> (s.getActiveFilter (slot))->getCutoff(); };

    s.applyModulation (60, 0);
    EXPECT_NEAR (cutoffOf (0), 1000.0, 1e-9);
    s.applyModulation (72, 0);
    // Key 60 is the neutral point and full tracking moves the cutoff an octave for twelve keys, so
    // key 72 doubles 1000 Hz.
    EXPECT_NEAR (cutoffOf (0), 2000.0, 1e-6);
    s.applyModulation (127, 127);
    // Sixty-seven keys above the neutral point would put the cutoff near 48 kHz, so the upper
    // clamp has to act.
    EXPECT_LE (cutoffOf (0), 20000.0);
    EXPECT_DOUBLE_EQ (cutoffOf (1), 20000.0); // 15 kHz doubled, clamped
    s.applyModulation (0, 0);
    EXPECT_GE (cutoffOf (0), 20.0);
    // After four calls the base is still the value that was set. Each call starts from it and not
    // from the last result, so notes can't push the cutoff further and further away.
    EXPECT_DOUBLE_EQ (s.getBaseCutoff (0), 1000.0);
}
