#include "EffectTestUtil.h"

#include "effects/zibroutils/KeyedDynamics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zibroutils;
using fxtest::Stereo;

namespace
{
// Runs an effect with a separate key pair.
void runKeyed (AirwinConsolidatedBase& fx, Stereo& audio, Stereo& key)
{
    float* in[4] = { audio.l.data(), audio.r.data(), key.l.data(), key.r.data() };
    fx.processReplacing (in, in, audio.size());
}
} // namespace

TEST (SidechainCompressor, MixMakeupRatioAndThreshold)
{
    {
        SidechainCompressor fx;
        fx.setParameter (SidechainCompressor::mix, 0.0f);
        Stereo a (256, 0.3f, -0.3f), key (256, 1.0f, 1.0f);
        runKeyed (fx, a, key);
        EXPECT_FLOAT_EQ (a.l[255], 0.3f);
    }
    {
        // Quiet key: the output is the input times the makeup gain (+6 dB).
        SidechainCompressor fx;
        fx.setParameter (SidechainCompressor::makeup, 0.25f);
        Stereo a (64, 0.3f, 0.3f), key (64, 0.0f, 0.0f);
        runKeyed (fx, a, key);
        EXPECT_NEAR (a.l[63], 0.3f * std::pow (10.0f, 6.0f / 20.0f), 1e-5f);
    }
    {
        // 1:1 gives no reduction at any level.
        SidechainCompressor fx;
        fx.setParameter (SidechainCompressor::ratio, 0.0f);
        fx.setParameter (SidechainCompressor::threshold, 0.0f);
        Stereo a (4800, 0.5f, 0.5f), key (4800, 1.0f, 1.0f);
        runKeyed (fx, a, key);
        EXPECT_NEAR (a.l[4799], 0.5f, 1e-5f);
    }
    {
        // A settled key exactly at the threshold gain does not compress; a
        // louder one is reduced by (level - threshold) * (1 - 1/ratio).
        SidechainCompressor fx;
        fx.setParameter (SidechainCompressor::threshold, 0.5f); // -30 dB
        fx.setParameter (SidechainCompressor::ratio, 1.0f);     // 20:1
        fx.setParameter (SidechainCompressor::attack, 0.0f);
        const float thr = std::pow (10.0f, -30.0f / 20.0f);
        Stereo a (48000, 1.0f, 1.0f), key (48000, thr, thr);
        runKeyed (fx, a, key);
        EXPECT_NEAR (a.l.back(), 1.0f, 1e-3f);
        Stereo b (48000, 1.0f, 1.0f), loud (48000, 0.1f, 0.1f); // -20 dB key
        runKeyed (fx, b, loud);
        EXPECT_NEAR (20.0f * std::log10 (b.l.back()), -10.0f * (1.0f - 1.0f / 20.0f), 0.05f);
    }
}

TEST (FennoGate, HoldOpensForTheHoldTimeThenCloses)
{
    FennoGate fx;
    fx.setSampleRate (48000.0);
    fx.setParameter (FennoGate::attack, 0.0f);  // 0.1 ms
    fx.setParameter (FennoGate::release, 0.0f); // 5 ms
    // 40 ms hold is the default: 1920 frames at 48 kHz.
    Stereo open (2000, 1.0f, 1.0f);
    fxtest::run (fx, open);
    EXPECT_NEAR (fx.gain, 1.0f, 1e-4f);
    Stereo audio (1920 + 600, 0.5f, 0.5f), key (1920 + 600, 0.0f, 0.0f);
    runKeyed (fx, audio, key);
    EXPECT_NEAR (audio.l[1919], 0.5f, 1e-4f); // still fully open at the end of the hold
    EXPECT_LT (audio.l[1920 + 599], 0.1f);   // closing with the release time

    FennoGate noHold;
    noHold.setParameter (FennoGate::hold, 0.0f);
    noHold.setParameter (FennoGate::attack, 0.0f);
    noHold.setParameter (FennoGate::release, 0.0f);
    Stereo o2 (500, 1.0f, 1.0f);
    fxtest::run (noHold, o2);
    Stereo a2 (2, 1.0f, 1.0f), k2 (2, 0.0f, 0.0f);
    runKeyed (noHold, a2, k2);
    EXPECT_LT (a2.l[0], 1.0f); // closing from the first quiet frame
}

TEST (FennoGate, ZeroRangePassesAtUnityAfterTheFadeIn)
{
    FennoGate fx;
    fx.setParameter (FennoGate::range, 0.0f);
    EXPECT_EQ (fxtest::display (fx, FennoGate::range), "0");
    Stereo quiet (44100, 1e-6f, 1e-6f);
    fxtest::run (fx, quiet);
    EXPECT_NEAR (fx.gain, 1.0f, 1e-4f);
    EXPECT_EQ (fxtest::display (fx, 9), "");
    fx.setParameter (9, 0.3f);
    EXPECT_FLOAT_EQ (fx.getParameter (9), 0.0f);
}
