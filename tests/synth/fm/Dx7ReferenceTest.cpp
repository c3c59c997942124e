// Our FM engine against Debian's hexter DX7 emulation, run as a DSSI plug-in
// with the same voice: pitch envelope rates, LFO delay, amplitude modulation
// depth, the velocity curve, keyboard level scaling, envelope rates with
// keyboard rate scaling and the LFO's phase at key-on, each on a table of
// voices built to show it, within the
// instrument's tolerance (rates 5 %, levels 0.5 dB). The last test compares
// whole ROM voices by log-spectral distance. Every test skips when hexter
// is not installed.

#include "FmTestSupport.h"
#include "support/DxFidelity.h"
#include "synth/fm/Dx7Sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace fmtest;

// Regression bounds for the CI share of ROM voices (floor 60 dB): today's
// figures (median 11.3 dB, max 14.5 dB) plus a margin. Six of the eight
// voices came closer when operators began to start at the top of their
// wave; the median of eight moved up only because GUITAR 2 (feedback 7)
// moved past ORCH-CHIME, and came down when the free-running LFO began to
// start at phase 0 (ORCH-CHIME, BRASS 1). The goal is far lower; what keeps the
// distance up is chiefly the operator feedback, which here fades with the
// operator's output level and in hexter does not.
constexpr double kCiMedianLimitDb = 11.8;
constexpr double kCiMaxLimitDb = 14.9;

namespace
{
constexpr double kRate = 48000.0;

#define SKIP_WITHOUT_HEXTER(reference)                                                                                   \
    if (! (reference).available())                                                                                       \
    GTEST_SKIP() << "hexter (DSSI) is not installed"

// Init voice with operator 1 alone, at full level whatever the velocity.
Voice soloCarrier()
{
    Voice voice = initVoice();
    for (int op = 2; op <= 6; ++op)
        opByte (voice, op, v::outputLevel) = 0;
    opByte (voice, 1, v::velocitySens) = 0;
    return voice;
}

struct Pair
{
    std::vector<float> ours, theirs;
};

Pair renderBoth (HexterReference& hexter, const Voice& voice, int key, int velocity, double seconds)
{
    EXPECT_TRUE (hexter.loadVoice (voice.data()));
    return { renderOurs (voice.data(), key, velocity, seconds, seconds), renderReference (hexter, 0, key, velocity, seconds, seconds) };
}

double levelDb (const std::vector<float>& x, double from, double to)
{
    return 20.0 * std::log10 (std::max (rms (x, static_cast<std::size_t> (from * kRate), static_cast<std::size_t> (to * kRate)), 1e-12));
}

// (time in seconds, cents from A 440) for every cycle, from rising zero crossings.
std::vector<std::pair<double, double>> pitchTrack (const std::vector<float>& x)
{
    std::vector<std::pair<double, double>> track;
    double last = -1.0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + x[i - 1] / (static_cast<double> (x[i - 1]) - x[i]);
            if (last >= 0.0)
                track.push_back ({ (t + last) * 0.5 / kRate, 1200.0 * std::log2 (kRate / (t - last) / 440.0) });
            last = t;
        }
    return track;
}

// First time the track reaches cents (crossing it, between the two cycles
// around the crossing), or -1.
double timeAt (const std::vector<std::pair<double, double>>& track, double cents)
{
    for (std::size_t i = 1; i < track.size(); ++i)
    {
        const auto [t0, c0] = track[i - 1];
        const auto [t1, c1] = track[i];
        if ((c0 - cents) * (c1 - cents) <= 0.0)
            return c1 == c0 ? t1 : t0 + (t1 - t0) * (cents - c0) / (c1 - c0);
    }
    return -1.0;
}

// The track's value at time t (the first cycle from t on).
double centsAt (const std::vector<std::pair<double, double>>& track, double t)
{
    for (const auto& p : track)
        if (p.first >= t)
            return p.second;
    return 0.0;
}
} // namespace

TEST (Dx7Reference, PitchEnvelopeRates)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // A rise of 24 levels (900 cents) and a fall of 24 from level 50; the
    // speed is taken between 30 % and 80 % of the move, so any start-up
    // latency of either engine leaves it alone.
    for (int target : { 74, 26 })
        for (int rate : { 15, 40, 60, 80, 92 })
        {
            Voice voice = soloCarrier();
            for (int i = 0; i < 3; ++i)
                voice[static_cast<std::size_t> (v::pitchEgLevel1 + i)] = static_cast<std::uint8_t> (target);
            voice[v::pitchEgLevel1 + 3] = 50;
            voice[v::pitchEgRate1] = static_cast<std::uint8_t> (rate);
            voice[v::pitchEgRate1 + 1] = voice[v::pitchEgRate1 + 2] = 99;
            const auto [ours, theirs] = renderBoth (hexter, voice, 69, 100, 2.0);
            const double sign = target > 50 ? 1.0 : -1.0;
            auto speed = [sign] (const std::vector<float>& x) {
                const auto track = pitchTrack (x);
                const double t30 = timeAt (track, sign * 270.0), t80 = timeAt (track, sign * 720.0);
                return t30 >= 0.0 && t80 > t30 ? 450.0 / (t80 - t30) : 0.0;
            };
            const double expected = speed (theirs);
            ASSERT_GT (expected, 0.0) << "rate " << rate;
            EXPECT_NEAR (speed (ours) / expected, 1.0, 0.05) << "rate " << rate << " toward level " << target;
        }
}

TEST (Dx7Reference, LfoDelay)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // A fast square vibrato of +-147 cents: the times its swing first passes
    // 20 % and 80 % give where the fade-in starts and how long it lasts.
    for (int delay : { 10, 35, 50, 75, 99 })
    {
        Voice voice = soloCarrier();
        voice[v::lfoSpeed] = 99;
        voice[v::lfoDelay] = static_cast<std::uint8_t> (delay);
        voice[v::lfoPitchDepth] = 99;
        voice[v::pitchModSens] = 3;
        voice[v::lfoWave] = 3;
        voice[v::lfoKeySync] = 1;
        const auto [ours, theirs] = renderBoth (hexter, voice, 69, 100, 4.5);
        auto passes = [] (const std::vector<float>& x, double share) {
            for (const auto& [t, c] : pitchTrack (x))
                if (t > 0.01 && std::abs (c) > share * 147.0)
                    return t;
            return -1.0;
        };
        for (double share : { 0.2, 0.8 })
        {
            const double expected = passes (theirs, share);
            ASSERT_GT (expected, 0.0) << "delay " << delay;
            EXPECT_NEAR (passes (ours, share), expected, 0.05 * expected + 0.005) << "delay " << delay << " at " << share * 100 << " %";
        }
    }
}

TEST (Dx7Reference, AmplitudeModulationDepth)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // A slow square LFO: the first half-cycle sits at the bottom of the
    // wave (most attenuation), the second at the top (none).
    struct Row { int sensitivity, depth; };
    const Row rows[] = { { 3, 20 }, { 3, 50 }, { 3, 80 }, { 3, 99 }, { 2, 60 }, { 2, 99 }, { 1, 99 } };
    for (const Row& row : rows)
    {
        Voice voice = soloCarrier();
        opByte (voice, 1, v::ampModSens) = static_cast<std::uint8_t> (row.sensitivity);
        voice[v::lfoSpeed] = 5;
        voice[v::lfoAmpDepth] = static_cast<std::uint8_t> (row.depth);
        voice[v::lfoWave] = 3;
        voice[v::lfoKeySync] = 1;
        const auto [ours, theirs] = renderBoth (hexter, voice, 69, 100, 1.4);
        auto depthDb = [] (const std::vector<float>& x) { return levelDb (x, 0.9, 1.3) - levelDb (x, 0.2, 0.6); };
        EXPECT_NEAR (depthDb (ours), depthDb (theirs), 0.5) << "AMS " << row.sensitivity << " AMD " << row.depth;
    }
}

TEST (Dx7Reference, VelocityCurve)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // Output level 80 leaves room above, so hard notes can be louder.
    for (int sensitivity : { 2, 5, 7 })
        for (int velocity : { 20, 30, 50, 64, 90, 100, 105, 115, 127 })
        {
            Voice voice = soloCarrier();
            opByte (voice, 1, v::outputLevel) = 80;
            opByte (voice, 1, v::velocitySens) = static_cast<std::uint8_t> (sensitivity);
            const auto [ours, theirs] = renderBoth (hexter, voice, 60, velocity, 0.2);
            EXPECT_NEAR (levelDb (ours, 0.05, 0.2), levelDb (theirs, 0.05, 0.2), 0.5)
                << "sensitivity " << sensitivity << " velocity " << velocity;
        }
}

TEST (Dx7Reference, KeyboardLevelScaling)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // Break point 39 is key 60; output level 80 lets the raising curves
    // show. Keys where the scaled level stays above the bottom of the range.
    for (int curve = 0; curve < 4; ++curve)
        for (int depth : { 30, 99 })
            for (int key : { 36, 45, 57, 61, 66, 75, 90 })
            {
                Voice voice = soloCarrier();
                opByte (voice, 1, v::outputLevel) = 80;
                opByte (voice, 1, v::breakPoint) = 39;
                opByte (voice, 1, v::leftCurve) = opByte (voice, 1, v::rightCurve) = static_cast<std::uint8_t> (curve);
                opByte (voice, 1, v::leftDepth) = opByte (voice, 1, v::rightDepth) = static_cast<std::uint8_t> (depth);
                const auto [ours, theirs] = renderBoth (hexter, voice, key, 100, 0.2);
                const double expected = levelDb (theirs, 0.05, 0.2);
                if (expected < -70.0)
                    continue;
                EXPECT_NEAR (levelDb (ours, 0.05, 0.2), expected, 0.5) << "curve " << curve << " depth " << depth << " key " << key;
            }
}

TEST (Dx7Reference, EnvelopeRatesAndKeyboardRateScaling)
{
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    // A fall from full to silence on a fixed 1 kHz operator (its key only
    // scales the rate): the speed between 3 and 33 dB down.
    auto speed = [] (const std::vector<float>& x) {
        const double top = levelDb (x, 0.001, 0.006);
        double t3 = -1.0;
        for (double t = 0.006; t + 0.005 < static_cast<double> (x.size()) / kRate; t += 0.00025)
        {
            const double l = levelDb (x, t, t + 0.005);
            if (t3 < 0.0 && l < top - 3.0)
                t3 = t;
            if (l < top - 33.0)
                return t3 >= 0.0 && t > t3 ? 30.0 / (t - t3) : 0.0;
        }
        return 0.0;
    };
    struct Row { int rate, scaling, key; };
    const Row rows[] = {
        { 31, 0, 60 }, { 33, 0, 60 }, { 36, 0, 60 }, { 44, 0, 60 }, { 57, 0, 60 }, { 75, 0, 60 },
        { 30, 3, 48 }, { 30, 3, 84 }, { 30, 3, 108 }, { 30, 7, 36 }, { 30, 7, 60 }, { 30, 7, 90 }, { 30, 7, 120 },
    };
    for (const Row& row : rows)
    {
        Voice voice = soloCarrier();
        opByte (voice, 1, v::oscMode) = 1;
        opByte (voice, 1, v::freqCoarse) = 3;
        opByte (voice, 1, v::rateScaling) = static_cast<std::uint8_t> (row.scaling);
        opByte (voice, 1, v::egRate1 + 1) = static_cast<std::uint8_t> (row.rate);
        opByte (voice, 1, v::egLevel1 + 1) = opByte (voice, 1, v::egLevel1 + 2) = 0;
        const auto [ours, theirs] = renderBoth (hexter, voice, row.key, 100, 6.0);
        const double expected = speed (theirs);
        ASSERT_GT (expected, 0.0) << "rate " << row.rate;
        EXPECT_NEAR (speed (ours) / expected, 1.0, 0.05) << "rate " << row.rate << " scaling " << row.scaling << " key " << row.key;
    }
}

TEST (Dx7Reference, LfoPhaseAtKeyOn)
{
    // Key sync on: every wave starts from the same point of its cycle at
    // each key-on. Key sync off: the first note of a fresh instrument meets
    // the free-running LFO at phase 0 (the sine at its bottom). Sample and
    // hold starts at the top of its swing either way and keeps it for one
    // whole cycle; its later values are random, so it is compared over that
    // first cycle only. A vibrato of +-147 cents at 3.3 Hz (speed 21; at 20
    // the reference's free-running waves take other shapes), compared every
    // 30 ms over the first cycle and a half.
    struct Row { int wave; bool sync; };
    const Row rows[] = { { 0, true },  { 1, true },  { 2, true },  { 3, true },  { 4, true },  { 5, true },
                         { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 5, false } };
    for (const Row& row : rows)
    {
        HexterReference hexter (kRate);
        SKIP_WITHOUT_HEXTER (hexter);
        Voice voice = soloCarrier();
        voice[v::lfoSpeed] = 21;
        voice[v::lfoPitchDepth] = 99;
        voice[v::pitchModSens] = 3;
        voice[v::lfoWave] = static_cast<std::uint8_t> (row.wave);
        voice[v::lfoKeySync] = row.sync ? 1 : 0;
        const auto [ours, theirs] = renderBoth (hexter, voice, 69, 100, 0.5);
        const auto a = pitchTrack (ours), b = pitchTrack (theirs);
        const double until = row.wave == 5 ? 0.28 : 0.45;
        for (double t = 0.015; t < until; t += 0.03)
        {
            // Away from the square's and saws' jumps, where one cycle's timing decides.
            const double expected = centsAt (b, t);
            if (row.wave != 4 && std::abs (centsAt (b, t - 0.01) - centsAt (b, t + 0.01)) > 100.0)
                continue;
            // The free-running LFO's phase is known to a few milliseconds only.
            EXPECT_NEAR (centsAt (a, t), expected, row.sync ? 12.0 : 30.0)
                << "wave " << row.wave << (row.sync ? " synced" : " free") << " at " << t << " s";
        }
    }
}

TEST (Dx7Reference, RomVoicesSpectralDistance)
{
    // A CI-sized share of the ROM cartridges: every fourth voice of the
    // first bank. bench/fidelity runs all 416.
    HexterReference hexter (kRate);
    SKIP_WITHOUT_HEXTER (hexter);
    const auto banks = romBanks();
    if (banks.empty())
        GTEST_SKIP() << "hexter's ROM cartridges are not installed";
    ASSERT_TRUE (hexter.loadBank (banks.front().packed));
    std::vector<double> distances;
    for (int program = 0; program < 32; program += 4)
    {
        const auto patch = Dx7Sysex::unpackVoice (banks.front().packed.data() + 128 * program);
        distances.push_back (voiceDistance (hexter, program, patch.data.data()));
        std::printf ("%-10s %.2f dB\n", patch.name, distances.back());
    }
    std::sort (distances.begin(), distances.end());
    const double median = distances[distances.size() / 2];
    std::printf ("median %.2f dB, max %.2f dB\n", median, distances.back());
    EXPECT_LT (median, kCiMedianLimitDb);
    EXPECT_LT (distances.back(), kCiMaxLimitDb);
}
