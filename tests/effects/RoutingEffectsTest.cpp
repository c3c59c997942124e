/*
 * Runs single effects directly, without catalogue or chain: a test sets normalised parameters,
 * sends a short buffer through in place and compares samples and display texts with values worked
 * out by hand. Each test makes its own objects, so none depends on another. Several also ask for a
 * parameter index the effect doesn't have.
 */
#include "EffectTestUtil.h"

#include "effects/zibroutils/RoutingEffects.h"

#include <gtest/gtest.h>

using namespace zibroutils;
using fxtest::Stereo;

TEST (RoutingEffects, DcOffsetMapsAndDisplays)
{
    DCOffset fx;
    // The range 0 to 1 maps to an offset of -1 to +1, so 0 gives 0.25 - 1 = -0.75 and -0.5 - 1 =
    // -1.5. The result isn't clipped at -1.
    fx.setParameter (0, 0.0f);
    Stereo s (4, 0.25f, -0.5f);
    fxtest::run (fx, s);
    EXPECT_FLOAT_EQ (s.l[3], -0.75f);
    EXPECT_FLOAT_EQ (s.r[0], -1.5f);
    fx.setParameter (0, 0.75f);
    EXPECT_EQ (fxtest::display (fx, 0), "+50.0");
    EXPECT_FLOAT_EQ (fx.getParameter (0), 0.75f);
    EXPECT_EQ (fxtest::display (fx, 3), "untouched");
    EXPECT_FLOAT_EQ (fx.getParameter (3), 0.0f);

    // The double path uses the same setting: 0.75 gives 2 * 0.75 - 1 = +0.5.
    std::vector<double> l { 0.1, 0.2 }, r { 0.0, 0.0 };
    fxtest::runDouble (fx, l, r);
    EXPECT_DOUBLE_EQ (l[0], 0.1 + 0.5);
}

TEST (RoutingEffects, LatencyTrimDelaysAndInterpolates)
{
    LatencyTrim full;
    full.setParameter (0, 1.0f);
    EXPECT_EQ (fxtest::display (full, 0), "4095");
    // Longer than the longest delay, so the impulse comes out within this one block.
    Stereo impulse (5000);
    impulse.l[0] = 1.0f;
    fxtest::run (full, impulse);
    EXPECT_FLOAT_EQ (impulse.l[4094], 1.0f); // the longest delay is 4094, not 4095
    EXPECT_FLOAT_EQ (impulse.l[4095], 0.0f);

    LatencyTrim half;
    half.setParameter (0, 0.5f); // 2047.5 samples
    Stereo ramp (4200);
    for (int i = 0; i < ramp.size(); ++i)
        ramp.l[(size_t) i] = ramp.r[(size_t) i] = (float) i;
    fxtest::run (half, ramp);
    // Linear interpolation is exact on a ramp: 952.5 lies midway between the inputs 952 and 953.
    EXPECT_FLOAT_EQ (ramp.l[3000], 3000.0f - 2047.5f);

    LatencyTrim none;
    Stereo pass (3, 0.3f, 0.4f);
    fxtest::run (none, pass);
    EXPECT_FLOAT_EQ (pass.l[0], 0.3f);
    // A value below the range is stored as 0.
    none.setParameter (0, -1.0f);
    EXPECT_FLOAT_EQ (none.getParameter (0), 0.0f);
}

TEST (RoutingEffects, ChannelSwapInPlaceAndEmptyTexts)
{
    ChannelSwap fx;
    // Different values per channel: if one were overwritten before both had been read, the two
    // would come out equal.
    Stereo s (8, 1.0f, 2.0f);
    fxtest::run (fx, s);
    EXPECT_FLOAT_EQ (s.l[7], 2.0f);
    EXPECT_FLOAT_EQ (s.r[7], 1.0f);
    EXPECT_EQ (fxtest::name (fx, 0), "");
    EXPECT_EQ (fxtest::display (fx, 5), "");
    EXPECT_FLOAT_EQ (fx.getParameter (0), 0.0f);
}

TEST (RoutingEffects, PolarityInvertIsStrictlyAboveHalf)
{
    PolarityInvert fx;
    // Exactly 0.5 still counts as normal, so below only the right channel changes sign.
    fx.setParameter (0, 0.5f);
    fx.setParameter (1, 0.51f);
    EXPECT_EQ (fxtest::display (fx, 0), "Normal");
    EXPECT_EQ (fxtest::display (fx, 1), "Invert");
    EXPECT_EQ (fxtest::name (fx, 1), "R");
    EXPECT_EQ (fxtest::label (fx, 7), "");
    EXPECT_EQ (fxtest::name (fx, 7), "untouched");
    Stereo s (2, 0.5f, 0.5f);
    fxtest::run (fx, s);
    EXPECT_FLOAT_EQ (s.l[0], 0.5f);
    EXPECT_FLOAT_EQ (s.r[0], -0.5f);
}

TEST (RoutingEffects, BitCrusherQuantisesAndDithersPerInstance)
{
    BitCrusher fx;
    // The lowest setting is 4 bits, which gives 8 steps per unit.
    fx.setParameter (0, 0.0f);
    EXPECT_EQ (fxtest::display (fx, 0), "4");
    Stereo s (2, 0.07f, -0.07f);
    fxtest::run (fx, s);
    EXPECT_FLOAT_EQ (s.l[0], 0.125f); // round(0.56) / 8
    EXPECT_FLOAT_EQ (s.r[1], -0.125f);
    // 0.0625 * 8 is exactly 0.5, a true tie; rounding halves to even would give 0 here.
    std::vector<double> l { 0.0625, 0.07 }, r { -0.0625, 0.0 };
    fxtest::runDouble (fx, l, r);
    EXPECT_DOUBLE_EQ (l[0], 0.125); // halves round away from zero
    EXPECT_DOUBLE_EQ (r[0], -0.125);

    // Each instance owns its noise: two crushers, however interleaved, give
    // the same output as one run alone, and a rerun gives it again.
    auto render = [] (BitCrusher& b, int blocks) {
        // Collects the left channel only. The crusher keeps its state between blocks, so four
        // calls of one block equal one call of four.
        std::vector<float> out;
        for (int k = 0; k < blocks; ++k)
        {
            Stereo x (64, 0.01f, 0.01f);
            fxtest::run (b, x);
            out.insert (out.end(), x.l.begin(), x.l.end());
        }
        return out;
    };
    BitCrusher a, b, alone;
    for (auto* c : { &a, &b, &alone })
    {
        c->setParameter (0, 0.3f);
        c->setParameter (1, 1.0f);
    }
    std::vector<float> outA, outB;
    for (int k = 0; k < 4; ++k)
    {
        // Taking turns block by block would split a shared noise sequence between the two, and
        // neither would match the run alone.
        auto x = render (a, 1), y = render (b, 1);
        outA.insert (outA.end(), x.begin(), x.end());
        outB.insert (outB.end(), y.begin(), y.end());
    }
    const auto reference = render (alone, 4);
    EXPECT_EQ (outA, reference);
    EXPECT_EQ (outB, reference);
    // The input is constant, so without dither all samples would be equal.
    EXPECT_NE (reference, std::vector<float> (reference.size(), reference[0])); // dither moves the output
}

TEST (RoutingEffects, DecimatorHoldsForTheHoldLength)
{
    // At the top rate every frame is captured anew, so held and dry signal agree and a mix of 0.6
    // changes nothing beyond rounding.
    FennoDecimator pass;
    pass.setParameter (0, 1.0f);
    pass.setParameter (1, 0.6f);
    Stereo ramp (10);
    for (int i = 0; i < 10; ++i)
        ramp.l[(size_t) i] = (float) i;
    fxtest::run (pass, ramp);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (ramp.l[(size_t) i], (float) i, 1e-5f);

    FennoDecimator hold;
    hold.setParameter (0, 0.0f);
    Stereo r2 (250);
    // Each value is its frame number plus one, so the output tells which frame is being held: 101
    // means frame 100. At 441 Hz and 44100 Hz a hold lasts about 100 frames.
    for (int i = 0; i < 250; ++i)
        r2.l[(size_t) i] = (float) i + 1.0f;
    fxtest::run (hold, r2);
    EXPECT_FLOAT_EQ (r2.l[0], 1.0f); // the first frame is always captured
    EXPECT_FLOAT_EQ (r2.l[95], 1.0f);
    EXPECT_NEAR (r2.l[150], 101.0f, 1.0f); // the second capture, about 100 frames on
    // Both frames fall within the second hold, so they carry the same captured value.
    EXPECT_FLOAT_EQ (r2.l[150], r2.l[190]);
    EXPECT_EQ (fxtest::display (hold, 0), "441");
    hold.setSampleRate (1000.0);
    EXPECT_EQ (fxtest::display (hold, 0), "441"); // 1000 Hz computes as 44100
    EXPECT_EQ (fxtest::name (hold, 2), "");
}
