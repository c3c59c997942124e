/*
 * Checks the tempo-synced delay, chorus, flanger, tremolo, auto-pan, ring modulator, phaser and
 * swept filters. Impulses expose delay times, constant inputs expose gain curves, and sines expose
 * filtering; parameters are normalised 0 to 1 and the expected figures follow from the tempo,
 * sample rate or formula. Tempo is process-wide state that the synced effects read, so the
 * expected values assume 120 BPM except where a TempoScope changes it. Several tests also read
 * public effect state to see what ran.
 */
#include "EffectTestUtil.h"

#include "effects/zibroutils/DelayEffects.h"
#include "effects/zibroutils/LfoEffects.h"
#include "effects/zibroutils/SweptFilters.h"
#include "effects/zibroutils/ZibroUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zibroutils;
using fxtest::Stereo;

namespace
{
// Restores the process-wide tempo after a test that changes it.
struct TempoScope
{
    explicit TempoScope (float bpm) { setHostBpm (bpm); }
    // Goes back to 120, not to the tempo found on entry, so an inner scope that ends would also
    // undo an outer one.
    ~TempoScope() { setHostBpm (120.0f); }
};

// Index of the first sample with |x| above a level, or -1.
int firstAbove (const std::vector<float>& x, float level)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > level)
            return (int) i;
    return -1;
}

// Largest right-channel magnitude in [from, to). The range is clipped to the buffer, so callers
// may overshoot the end, and an empty range gives 0.
float peakRight (const Stereo& s, int from, int to)
{
    float p = 0.0f;
    for (int i = std::max (from, 0); i < std::min (to, s.size()); ++i)
        p = std::max (p, std::abs (s.r[(size_t) i]));
    return p;
}
} // namespace

TEST (FennoDelay, TimeFollowsTempoAndIsClamped)
{
    FennoDelay fx;
    fx.setSampleRate (48000.0);
    // The time setting picks from a table of note lengths in steps of 1/12, so k / 12 selects
    // entry k: 0 is "1/1", 3 is "1/4", 11 is "1/32".
    fx.setParameter (FennoDelay::time, 3.0f / 12.0f); // "1/4"
    EXPECT_EQ (fxtest::display (fx, FennoDelay::time), "1/4");
    // A quarter note at 120 BPM lasts 0.5 s, or 24000 samples at 48 kHz.
    EXPECT_DOUBLE_EQ (fx.delaySamples(), 24000.0);
    {
        TempoScope slow (20.0f);
        fx.setParameter (FennoDelay::time, 0.0f); // "1/1"
        // A whole note at 20 BPM lasts 12 s, or 576000 samples; the clamp holds it 4 samples below
        // that.
        EXPECT_DOUBLE_EQ (fx.delaySamples(), 575996.0);
    }
    fx.setParameter (FennoDelay::time, 4.0f / 12.0f);
    EXPECT_EQ (fxtest::display (fx, FennoDelay::time), "1/4T"); // before "1/8." in the table

    // Mix 1, no feedback: an impulse comes back after exactly 24000 samples.
    fx.setParameter (FennoDelay::time, 3.0f / 12.0f);
    fx.setParameter (FennoDelay::mix, 1.0f);
    fx.setParameter (FennoDelay::feedback, 0.0f);
    // Just long enough to hold the echo at index 24000 and a few samples after it.
    Stereo s (24010);
    s.l[0] = 1.0f;
    fxtest::run (fx, s);
    EXPECT_EQ (firstAbove (s.l, 0.5f), 24000);
}

TEST (FennoDelay, PingPongToneAndDryMix)
{
    // Ping-pong 100 %: the left line is fed only from the right tap.
    FennoDelay fx;
    fx.setParameter (FennoDelay::time, 11.0f / 12.0f); // "1/32": 2756.25 samples at 120 BPM, 44.1 kHz
    fx.setParameter (FennoDelay::mix, 1.0f);
    fx.setParameter (FennoDelay::feedback, 1.0f);
    // Rounds 2756.25 up to 2757. The fractional delay spreads the echo over neighbouring samples,
    // which is why the first check adds the magnitudes at d - 1 and d.
    const int d = (int) std::ceil (fx.delaySamples());
    Stereo s (3 * d);
    s.l[0] = 1.0f;
    fxtest::run (fx, s);
    EXPECT_GT (std::abs (s.l[(size_t) d]) + std::abs (s.l[(size_t) d - 1]), 0.5f); // first echo on the left
    // The second echo is due near 2 * 2756.25 = 5512.5; the window runs from 4135 up to 5517,
    // clear of the first echo. The next check requires the right channel to be silent before that
    // window.
    EXPECT_GT (peakRight (s, d + d / 2, 2 * d + 3), 0.5f);                        // second on the right
    EXPECT_LT (peakRight (s, 0, d + d / 2), 1e-6f);

    EXPECT_EQ (fxtest::display (fx, FennoDelay::tone), "Flat");
    fx.setParameter (FennoDelay::tone, 0.2f);
    EXPECT_EQ (fxtest::display (fx, FennoDelay::tone), "Dark");
    fx.setParameter (FennoDelay::tone, 1.0f);
    EXPECT_EQ (fxtest::display (fx, FennoDelay::tone), "Bright");

    FennoDelay dry;
    dry.setParameter (FennoDelay::mix, 0.0f);
    auto x = fxtest::sine (2000, 300.0, 44100.0, 0.7f);
    const auto in = x.l;
    fxtest::run (dry, x);
    EXPECT_EQ (x.l, in);
}

TEST (FennoChorusFlanger, FixedDelaysAndFeedbackSigns)
{
    // Chorus with Depth 0 reads a fixed 12 ms back (529.2 samples at 44.1 kHz).
    FennoChorus chorus;
    chorus.setParameter (FennoChorus::depth, 0.0f);
    chorus.setParameter (FennoChorus::mix, 1.0f);
    Stereo s (600);
    s.l[0] = 1.0f;
    fxtest::run (chorus, s);
    // A read 529.2 samples back interpolates linearly between two neighbours, so the impulse
    // splits into 0.8 at 529 and 0.2 at 530.
    EXPECT_NEAR (s.l[529], 0.8f, 1e-4f);
    EXPECT_NEAR (s.l[530], 0.2f, 1e-4f);

    FennoFlanger flanger;
    // The untouched default reads +53. The control is bipolar, with zero feedback at 0.5 and -95
    // at the bottom.
    EXPECT_EQ (fxtest::display (flanger, FennoFlanger::feedback), "+53");
    flanger.setParameter (FennoFlanger::feedback, 0.5f);
    EXPECT_EQ (fxtest::display (flanger, FennoFlanger::feedback), "+0");
    flanger.setParameter (FennoFlanger::feedback, 0.0f);
    EXPECT_EQ (fxtest::display (flanger, FennoFlanger::feedback), "-95");

    for (AirwinConsolidatedBase* fx : { (AirwinConsolidatedBase*) &chorus, (AirwinConsolidatedBase*) &flanger })
    {
        // Set by number through the base pointer, so Mix has to keep index 4 in both classes.
        fx->setParameter (4, 0.0f); // Mix 0: the dry input exactly
        auto x = fxtest::sine (1000, 200.0, 44100.0, 0.5f);
        const auto in = x.l;
        fxtest::run (*fx, x);
        EXPECT_EQ (x.l, in);
    }
}

TEST (LfoEffects, TremoloRatesDepthAndShape)
{
    FennoTremolo fx;
    fx.setParameter (FennoTremolo::rate, 0.3f); // "1/4"
    EXPECT_EQ (fxtest::display (fx, FennoTremolo::rate), "1/4");
    // At 120 BPM a quarter note lasts 0.5 s, hence 2 Hz; the whole note below lasts 2 s, hence 0.5
    // Hz. Sync is on by default, which is also why the label is empty until it is switched off.
    EXPECT_NEAR (fx.lfoRate(), 2.0, 1e-9);
    fx.setParameter (FennoTremolo::rate, 0.0f); // "1/1"
    EXPECT_NEAR (fx.lfoRate(), 0.5, 1e-9);
    EXPECT_EQ (fxtest::label (fx, 0), "");
    fx.setParameter (FennoTremolo::sync, 0.0f);
    EXPECT_EQ (fxtest::label (fx, 0), "Hz");
    EXPECT_EQ (fxtest::display (fx, 0), "0.05");

    FennoTremolo flat;
    flat.setParameter (FennoTremolo::depth, 0.0f);
    Stereo one (1000, 1.0f, 1.0f);
    fxtest::run (flat, one);
    EXPECT_FLOAT_EQ (one.l[500], 1.0f);

    FennoTremolo full;
    full.setParameter (FennoTremolo::depth, 1.0f);
    full.setParameter (FennoTremolo::sync, 0.0f);
    full.setParameter (FennoTremolo::rate, 1.0f); // 12 Hz
    // One second at 12 Hz covers twelve cycles of 3675 samples, so the extremes are sampled
    // closely enough for the tolerance.
    Stereo sweep (44100, 1.0f, 1.0f);
    fxtest::run (full, sweep);
    const auto [lo, hi] = std::minmax_element (sweep.l.begin(), sweep.l.end());
    EXPECT_NEAR (*lo, 0.0f, 1e-4f);
    EXPECT_NEAR (*hi, 1.0f, 1e-4f);

    // Shape 0.0001 still uses the plain sine; Shape 1 is tanh(21 sin), near square.
    FennoTremolo sine, square;
    for (auto* t : { &sine, &square })
    {
        t->setParameter (FennoTremolo::depth, 1.0f);
        t->setParameter (FennoTremolo::sync, 0.0f);
    }
    sine.setParameter (FennoTremolo::shape, 0.0001f);
    square.setParameter (FennoTremolo::shape, 1.0f);
    Stereo a (100, 1.0f, 1.0f), b (100, 1.0f, 1.0f);
    fxtest::run (sine, a);
    fxtest::run (square, b);
    // Phase starts at 0 on sample 0, so sample 10 has advanced by ten steps. Both instances share
    // the default rate, so one phase serves both checks.
    const float phase = (float) (6.283185307179586 * sine.lfoRate() * 10 / 44100.0);
    // At full depth the gain is one minus the LFO scaled to 0..1, so it starts at 0.5 and falls as
    // the sine rises.
    EXPECT_NEAR (a.l[10], 1.0f - (std::sin (phase) * 0.5f + 0.5f), 1e-6f);
    EXPECT_NEAR (b.l[10], 1.0f - (std::tanh (21.0f * std::sin (phase)) * 0.5f + 0.5f), 1e-6f);
}

TEST (LfoEffects, AutoPanRingModAndPhaserStages)
{
    FennoAutoPan centre;
    centre.setParameter (FennoAutoPan::depth, 0.0f);
    Stereo one (100, 1.0f, 1.0f);
    fxtest::run (centre, one);
    // Equal-power panning is scaled so that the centre gives unity in both channels. A hard-panned
    // side therefore rises to sqrt(2), about 1.414, as the sweep below expects.
    EXPECT_NEAR (one.l[50], 1.0f, 1e-5f);
    EXPECT_NEAR (one.r[50], 1.0f, 1e-5f);

    FennoAutoPan wide;
    wide.setParameter (FennoAutoPan::depth, 1.0f);
    wide.setParameter (FennoAutoPan::sync, 0.0f);
    wide.setParameter (FennoAutoPan::rate, 1.0f);
    Stereo sweep (44100, 1.0f, 1.0f);
    fxtest::run (wide, sweep);
    EXPECT_NEAR (*std::max_element (sweep.l.begin(), sweep.l.end()), std::sqrt (2.0f), 1e-4f);
    EXPECT_NEAR (*std::min_element (sweep.l.begin(), sweep.l.end()), 0.0f, 1e-3f);

    FennoRingMod ring;
    // At 0 Hz the carrier never leaves its starting value of zero, so the fully wet product is
    // silent.
    ring.setParameter (FennoRingMod::freq, 0.0f);
    ring.setParameter (FennoRingMod::mix, 1.0f);
    Stereo x (256, 0.8f, -0.8f);
    fxtest::run (ring, x);
    EXPECT_EQ (fxtest::display (ring, FennoRingMod::freq), "0");
    EXPECT_FLOAT_EQ (*std::max_element (x.l.begin(), x.l.end()), 0.0f);

    EXPECT_EQ (FennoPhaser::sectionCount (0.0f), 2);
    EXPECT_EQ (FennoPhaser::sectionCount (1.0f), 12);
    FennoPhaser phaser;
    phaser.setParameter (FennoPhaser::stages, 0.0f);
    Stereo p (64, 0.5f, 0.5f);
    fxtest::run (phaser, p);
    // The low setting runs two sections, indices 0 and 1. The rest must still hold their initial
    // zero, while a non-zero state in section 1 proves that the second one ran.
    for (int k = 2; k < FennoPhaser::maxSections; ++k)
        EXPECT_EQ (phaser.stateLeft[k], 0.0f); // sections past the count stay untouched
    EXPECT_NE (phaser.stateLeft[1], 0.0f);
}

TEST (SweptFilters, CutoffLimitsTypesAndDcResponse)
{
    // The ceiling is the lower of 18 kHz and 0.45 times the rate: 0.45 * 32000 = 14400, while at
    // 48 kHz that product is 21600 and 18 kHz wins. Positions below the range stop at 20 Hz.
    EXPECT_FLOAT_EQ (sweptCutoffHz (1.0f, 32000.0f), 14400.0f);
    EXPECT_NEAR (sweptCutoffHz (1.0f, 48000.0f), 18000.0f, 0.01f);
    EXPECT_FLOAT_EQ (sweptCutoffHz (-1.0f, 48000.0f), 20.0f);

    FennoWobble wobble;
    // The boundary between types lies above 0.2 and no higher than 0.25, as when 2 * v is rounded:
    // 0.5 goes up to band-pass, 0.4 down to low-pass.
    wobble.setParameter (FennoWobble::type, 0.25f);
    EXPECT_EQ (fxtest::display (wobble, FennoWobble::type), "BP");
    wobble.setParameter (FennoWobble::type, 0.2f);
    EXPECT_EQ (fxtest::display (wobble, FennoWobble::type), "LP");

    // Low-pass passes DC at unity, high-pass with resonance 0 passes it as 0.
    for (float type : { 0.0f, 1.0f })
    {
        FennoWobble fx;
        fx.setParameter (FennoWobble::type, type);
        fx.setParameter (FennoWobble::resonance, 0.0f);
        fx.setParameter (FennoWobble::depth, 0.0f); // a static filter at the Cutoff
        Stereo dc (44100, 0.5f, 0.5f);
        fxtest::run (fx, dc);
        // One second of constant input lets the filter settle, so the last sample shows its DC
        // gain.
        EXPECT_NEAR (dc.l.back(), type == 0.0f ? 0.5f : 0.0f, 1e-4f) << type;
    }

    // Env filter at Sense 0 % ignores the envelope: loud and quiet inputs
    // see the same filter (the output scales with the input).
    FennoEnvFilter neutral, loudRef;
    // Sense is bipolar: 0.5 is 0 % and 0 is -100 %.
    for (auto* f : { &neutral, &loudRef })
        f->setParameter (FennoEnvFilter::sense, 0.5f);
    auto quiet = fxtest::sine (4410, 500.0, 44100.0, 0.01f);
    auto loud = fxtest::sine (4410, 500.0, 44100.0, 1.0f);
    fxtest::run (neutral, quiet);
    fxtest::run (loudRef, loud);
    // Both tones have the same phase, so with identical filters the outputs differ only by the
    // input ratio of 100.
    EXPECT_NEAR (loud.l[4000] * 0.01f, quiet.l[4000], 1e-6f);

    // At -100 % a loud input pulls the cutoff to 20 Hz: a 2 kHz low-passed tone all but vanishes.
    FennoEnvFilter down;
    down.setParameter (FennoEnvFilter::sense, 0.0f);
    down.setParameter (FennoEnvFilter::type, 0.0f);
    down.setParameter (FennoEnvFilter::cutoff, 0.7f);
    auto tone = fxtest::sine (44100, 2000.0, 44100.0, 1.0f);
    fxtest::run (down, tone);
    float peak = 0.0f; // after the resonance at 20 Hz has rung out
    for (size_t i = 22050; i < tone.l.size(); ++i)
        peak = std::max (peak, std::abs (tone.l[i]));
    EXPECT_LT (peak, 0.01f);

    FennoWobble slow;
    slow.setSampleRate (1000.0); // not above 2000: computes with 44100
    Stereo s (16, 0.1f, 0.1f);
    fxtest::run (slow, s);
    // A NaN in the recursive filter state would persist, so the last sample also speaks for the
    // earlier ones.
    EXPECT_TRUE (std::isfinite (s.l[15]));
}
