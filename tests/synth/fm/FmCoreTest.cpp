// Sound of the FM core through the voice manager: pure sine of the init voice,
// carriers of every algorithm, frequencies, feedback, envelopes, LFO,
// velocity, determinism, random voices and allocation-free rendering.

#include "FmTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace fmtest;

namespace
{
// Each test builds a voice as a byte array, starting from the init voice or from seeded random
// draws, changes the few bytes it is about, renders it and measures the samples. Most go through a
// fresh Dx7VoiceManager, directly or by way of renderNote; one drives a Dx7Note by hand to check
// its pitch units. The measurements are single-frequency amplitudes, zero-crossing pitch, RMS and
// peak, and they usually skip the start of the note so that its onset does not count. Tests of a
// graded setting keep the previous reading and demand a strict change at every step, so their
// start values are chosen to let the first step pass.
constexpr double kRate = 48000.0;

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }

// Voice where only operator 1 sounds, at level 99, with the given frequency settings.
Voice singleOperator (bool fixed, int coarse, int fine)
{
    Voice voice = initVoice();
    opByte (voice, 1, v::oscMode) = fixed ? 1 : 0;
    opByte (voice, 1, v::freqCoarse) = static_cast<std::uint8_t> (coarse);
    opByte (voice, 1, v::freqFine) = static_cast<std::uint8_t> (fine);
    return voice;
}
} // namespace

// The bend is in cents and belongs to one key, so it is set after that key's note-on: 13.7 cents
// above 440 Hz is about 443.5 Hz. The spectrum is taken over one second starting at 0.1 s, which
// fits in the 1.2 s rendered. Harmonics 2 to 10 are summed as power, and their root must stay
// below a thousandth of the fundamental (-60 dB).
TEST (FmCore, InitVoiceIsAPureSineAtTheKeyPlusOffset)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.noteOn (69, 127);
    m.setPitchBend (69, 13.7f);
    const auto out = renderMono (m, static_cast<int> (1.2 * kRate));

    const double f0 = 440.0 * std::exp2 (13.7 / 1200.0);
    const std::size_t from = static_cast<std::size_t> (0.1 * kRate), n = static_cast<std::size_t> (kRate);
    const double fundamental = amplitudeAt (out, from, n, f0, kRate);
    double harmonics = 0.0;
    for (int h = 2; h <= 10; ++h)
    {
        const double a = amplitudeAt (out, from, n, f0 * h, kRate);
        harmonics += a * a;
    }
    // A note at full level peaks at -12 dBFS shared by its algorithm's two
    // carriers (only one sounds here); velocity 127 cannot lift it past full level.
    EXPECT_NEAR (fundamental, 0.125, 0.01);
    EXPECT_LT (20.0 * std::log10 (std::sqrt (harmonics) / fundamental), -60.0);
    EXPECT_LT (std::abs (centsBetween (zeroCrossingFrequency (out, from, kRate), f0)), 0.05);
}

// Works on a bare note, without the voice manager. Key 57 is 220 Hz, and an offset of 1 << 24
// (16777216) must double it to 440 Hz. The frequency is read after a compute call each time, so
// that the offset just set has been taken in. The second init proves that a reused note does not
// inherit the offset of the one before.
TEST (FmCore, PitchOffsetUnitsAreTwoToTheTwentyFourPerOctave)
{
    auto tuning = std::make_shared<fmcore::TuningState>();
    tuning->setSampleRate (kRate);
    fmcore::Dx7Note note (tuning);
    fmcore::Controllers controllers;
    const Voice voice = initVoice();
    note.init (voice.data(), 57, 100, controllers);
    std::int32_t buffer[64] {};
    note.compute (buffer, 0.5f, 0.0f, controllers);
    EXPECT_NEAR (note.operatorFrequency (1), 220.0, 1e-9);
    note.setPitchOffset (1 << 24);
    note.compute (buffer, 0.5f, 0.0f, controllers);
    EXPECT_NEAR (note.operatorFrequency (1), 440.0, 1e-9);
    note.init (voice.data(), 57, 100, controllers);
    EXPECT_EQ (note.getPitchOffset(), 0);
}

// All six operators are at full level and the mask lets one through at a time. A carrier is then
// heard alone, while a modulator has nothing left to modulate and must give exact silence, not
// just a low level. The algorithm byte counts from 0: a = 4 is algorithm 5, whose entry "135"
// means operators 1, 3 and 5 must sound and 2, 4 and 6 must not.
TEST (FmCore, EachAlgorithmSoundsExactlyItsCarriers)
{
    // Carriers of algorithms 1..32 as printed on the instrument's chart.
    const char* carriers[32] = { "13", "13", "14", "14", "135", "135", "13", "13", "13", "14", "14",
                                 "13", "13", "13", "13", "1", "1", "1", "145", "124", "1245", "1345",
                                 "1245", "12345", "12345", "124", "124", "136", "1235", "1236", "12345", "123456" };
    for (int a = 0; a < 32; ++a)
        for (int op = 1; op <= 6; ++op)
        {
            Voice voice = initVoice();
            for (int o = 1; o <= 6; ++o)
                opByte (voice, o, v::outputLevel) = 99;
            voice[v::algorithm] = static_cast<std::uint8_t> (a);
            voice[v::feedback] = 5;
            voice[v::operatorMask] = v::operatorBit (op);
            const auto out = renderNote (voice, 60, 100, 0.05);
            const bool expected = std::string (carriers[a]).find (static_cast<char> ('0' + op)) != std::string::npos;
            if (expected)
                EXPECT_GT (rms (out, 1200), 0.005) << "algorithm " << a + 1 << " operator " << op;
            else
                EXPECT_EQ (peak (out), 0.0) << "algorithm " << a + 1 << " operator " << op;
        }
}

// Operator n sits in bit 6 - n: operator 1 is 0x20, operator 3 is 0x08, operator 6 is 0x01. Each
// operator is tried with its own bit alone and with all the other bits but its own, so a reversed
// order fails both ways.
TEST (FmCore, OperatorMaskBitOrderRunsFromOperatorOneInBitFive)
{
    struct Case { int loudOperator; std::uint8_t mask; bool sounds; };
    const Case cases[] = {
        { 1, 0x20, true }, { 1, 0x1F, false }, { 1, 0x3F, true }, { 1, 0x00, false },
        { 6, 0x01, true }, { 6, 0x3E, false }, { 3, 0x08, true }, { 3, 0x37, false },
    };
    for (const auto& c : cases)
    {
        Voice voice = initVoice();
        // Operator 1 is silenced before the loud operator is raised; the other way round, the
        // cases where the loud operator is 1 would end up silent.
        opByte (voice, 1, v::outputLevel) = 0;
        opByte (voice, c.loudOperator, v::outputLevel) = 99;
        voice[v::algorithm] = 31; // all six are carriers
        voice[v::operatorMask] = c.mask;
        const auto out = renderNote (voice, 60, 100, 0.03);
        EXPECT_EQ (peak (out) > 0.02, c.sounds) << "operator " << c.loudOperator << " mask " << int (c.mask);
    }
}

TEST (FmCore, RatioAndFixedFrequenciesLandWhereExpected)
{
    struct Case { bool fixed; int coarse; int fine; int key; double hz; };
    // In ratio mode coarse 0 stands for one half, and fine adds hundredths of the coarse ratio:
    // coarse 3, fine 50 gives 3 * 1.5 = 4.5, so key 57 sounds at 990 Hz. In fixed mode the
    // frequency is 10 to the power of coarse + fine / 100: coarse 2, fine 30 gives about 199.5 Hz.
    const Case cases[] = {
        { false, 1, 0, 69, 440.0 },
        { false, 0, 0, 69, 220.0 },
        { false, 3, 50, 57, 220.0 * 4.5 },
        { false, 2, 0, 48, keyHz (48) * 2.0 },
        { true, 2, 0, 60, 100.0 },
        { true, 2, 0, 84, 100.0 }, // fixed frequencies ignore the key
        { true, 2, 30, 60, 100.0 * std::pow (10.0, 0.3) },
        { true, 3, 0, 30, 1000.0 },
    };
    for (const auto& c : cases)
    {
        const auto out = renderNote (singleOperator (c.fixed, c.coarse, c.fine), c.key, 100, 0.5);
        // At 440 Hz, 0.05 cents is about 0.013 Hz.
        EXPECT_LT (std::abs (centsBetween (zeroCrossingFrequency (out, 2400, kRate), c.hz)), 0.05)
            << "coarse " << c.coarse << " fine " << c.fine << (c.fixed ? " fixed" : " ratio");
        EXPECT_GT (amplitudeAt (out, 2400, 16384, c.hz, kRate), 0.1);
    }
}

// A modulator at 2f puts sidebands at f plus or minus multiples of 2f, which land on f, 3f, 5f and
// so on. Energy at 2f or 4f would mean that the ratio is off or that the operators are mixed in
// some other way.
TEST (FmCore, ModulatorAtTwiceTheCarrierGivesOddHarmonics)
{
    Voice voice = initVoice();
    opByte (voice, 2, v::outputLevel) = 85;
    opByte (voice, 2, v::freqCoarse) = 2;
    const auto out = renderNote (voice, 57, 100, 0.5);
    const double f = 220.0;
    EXPECT_GT (amplitudeAt (out, 4800, 16384, 3 * f, kRate), 0.01);
    EXPECT_LT (amplitudeAt (out, 4800, 16384, 2 * f, kRate), 1e-4);
    EXPECT_LT (amplitudeAt (out, 4800, 16384, 4 * f, kRate), 1e-4);
}

namespace
{
// Mean harmonic number weighted by power: a pure sine gives 1, and amplitudes 1 and 0.5 on
// harmonics 1 and 2 give (1 + 2 * 0.25) / 1.25 = 1.2. At 220 Hz the 9600 samples hold exactly 44
// cycles, so harmonics do not leak into each other. Silence would give 0 / 0, and the NaN fails
// the callers' comparisons.
double spectralCentroid (const std::vector<float>& out, double f0)
{
    double weighted = 0.0, total = 0.0;
    for (int h = 1; h <= 30; ++h)
    {
        const double a = amplitudeAt (out, 4800, 9600, f0 * h, kRate);
        weighted += h * a * a;
        total += a * a;
    }
    return weighted / total;
}
} // namespace

// Operator 6 carries the feedback in algorithm 32 and is itself a carrier there, so with operator
// 1 muted its own wave is all that is heard. Every feedback step must raise the centroid strictly,
// so two settings that sound the same fail.
TEST (FmCore, MoreFeedbackIsBrighter)
{
    double previous = 0.0;
    for (int fb = 0; fb <= 7; ++fb)
    {
        Voice voice = initVoice();
        opByte (voice, 1, v::outputLevel) = 0;
        opByte (voice, 6, v::outputLevel) = 99;
        voice[v::algorithm] = 31;
        voice[v::feedback] = static_cast<std::uint8_t> (fb);
        const double centroid = spectralCentroid (renderNote (voice, 57, 100, 0.5), 220.0);
        EXPECT_GT (centroid, previous) << "feedback " << fb;
        previous = centroid;
    }
}

TEST (FmCore, FeedbackLoopAcrossOperatorsBrightensToo)
{
    double previous = 0.0;
    for (int fb = 0; fb <= 7; ++fb)
    {
        Voice voice = initVoice();
        voice[v::algorithm] = 3; // algorithm 4: 6 -> 5 -> 4, loop from 4 back to 6
        opByte (voice, 1, v::outputLevel) = 0;
        opByte (voice, 4, v::outputLevel) = 99;
        opByte (voice, 5, v::outputLevel) = 70;
        opByte (voice, 6, v::outputLevel) = 70;
        voice[v::feedback] = static_cast<std::uint8_t> (fb);
        const double centroid = spectralCentroid (renderNote (voice, 57, 100, 0.5), 220.0);
        EXPECT_GT (centroid, previous) << "feedback " << fb;
        previous = centroid;
    }
}

TEST (FmCore, EnvelopeRatesAndVelocityActMonotonically)
{
    // The decay is read in a 50 ms window from 0.25 s, inside the 0.4 s rendered. The rates must
    // be slow enough to leave some level there, since two silent results would tie and fail the
    // strict comparison.
    const std::size_t at = static_cast<std::size_t> (0.25 * kRate), window = 2400;
    double decayPrevious = 1e9, attackPrevious = 0.0, velocityPrevious = 0.0;
    for (int rate : { 20, 30, 40, 50 })
    {
        Voice decay = initVoice();
        opByte (decay, 1, v::egRate1 + 1) = static_cast<std::uint8_t> (rate);
        opByte (decay, 1, v::egLevel1 + 1) = 0;
        // Level 3 is zeroed along with level 2, so that the third stage does not climb again after
        // the fall.
        opByte (decay, 1, v::egLevel1 + 2) = 0;
        const double decayLevel = rms (renderNote (decay, 60, 127, 0.4), at, at + window);
        EXPECT_LT (decayLevel, decayPrevious) << "decay rate " << rate;
        decayPrevious = decayLevel;

        Voice attack = initVoice();
        opByte (attack, 1, v::egRate1) = static_cast<std::uint8_t> (rate);
        const double attackLevel = rms (renderNote (attack, 60, 127, 0.3));
        EXPECT_GT (attackLevel, attackPrevious) << "attack rate " << rate;
        attackPrevious = attackLevel;
    }
    for (int velocity : { 1, 20, 50, 80, 127 })
    {
        Voice voice = initVoice();
        opByte (voice, 1, v::velocitySens) = 7;
        const double level = rms (renderNote (voice, 60, velocity, 0.1), 2400);
        EXPECT_GT (level, velocityPrevious) << "velocity " << velocity;
        velocityPrevious = level;
    }
}

TEST (FmCore, LfoDepthsActMonotonically)
{
    double tremoloPrevious = -1.0, vibratoPrevious = -1.0;
    for (int depth : { 0, 30, 60, 99 })
    {
        Voice voice = initVoice();
        voice[v::lfoSpeed] = 70;
        voice[v::lfoWave] = 0;
        voice[v::lfoAmpDepth] = static_cast<std::uint8_t> (depth);
        opByte (voice, 1, v::ampModSens) = 3;
        const auto tremolo = renderNote (voice, 60, 127, 1.0);
        double lo = 1e9, hi = 0.0;
        // Windows of 10 ms hold about 2.6 cycles of key 60, so the level ripples slightly even
        // without tremolo. The 0.1 dB added to the previous swing below asks each depth for a real
        // increase.
        for (std::size_t w = 4800; w + 480 <= tremolo.size(); w += 480)
        {
            const double r = rms (tremolo, w, w + 480);
            lo = std::min (lo, r);
            hi = std::max (hi, r);
        }
        const double swing = 20.0 * std::log10 (hi / lo);
        EXPECT_GT (swing, tremoloPrevious) << "amplitude depth " << depth;
        tremoloPrevious = swing + 0.1;

        Voice pitched = initVoice();
        pitched[v::lfoSpeed] = 60;
        pitched[v::lfoWave] = 4;
        pitched[v::lfoPitchDepth] = static_cast<std::uint8_t> (depth);
        pitched[v::pitchModSens] = 5;
        const auto vibrato = renderNote (pitched, 69, 127, 1.0);
        double shortest = 1e9, longest = 0.0, last = -1.0;
        for (std::size_t i = 4801; i < vibrato.size(); ++i)
            if (vibrato[i - 1] < 0.0f && vibrato[i] >= 0.0f)
            {
                // Interpolates the crossing between two samples: -0.25 followed by 0.75 crosses a
                // quarter of a sample after the first. Whole-sample times would make the
                // 109.09-sample period of key 69 jump between 109 and 110 and show a spread with
                // no vibrato at all.
                const double t = static_cast<double> (i - 1) + vibrato[i - 1] / (static_cast<double> (vibrato[i - 1]) - vibrato[i]);
                if (last >= 0.0)
                {
                    shortest = std::min (shortest, t - last);
                    longest = std::max (longest, t - last);
                }
                last = t;
            }
        EXPECT_GT (longest - shortest, vibratoPrevious) << "pitch depth " << depth;
        vibratoPrevious = longest - shortest + 1e-4;
    }
}

namespace
{
// Bounds are inclusive. The draws come in a fixed order from the caller's generator, so adding,
// removing or moving one changes this voice and all later ones from the same seed. The mask may
// come out as 0, so callers cannot count on a voice being audible.
Voice randomVoice (std::mt19937& rng)
{
    auto r = [&rng] (int hi) { return static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, hi) (rng)); };
    Voice voice {};
    for (int op = 1; op <= 6; ++op)
    {
        for (int i = 0; i < 4; ++i)
        {
            opByte (voice, op, v::egRate1 + i) = r (99);
            opByte (voice, op, v::egLevel1 + i) = r (99);
        }
        opByte (voice, op, v::breakPoint) = r (99);
        opByte (voice, op, v::leftDepth) = r (99);
        opByte (voice, op, v::rightDepth) = r (99);
        opByte (voice, op, v::leftCurve) = r (3);
        opByte (voice, op, v::rightCurve) = r (3);
        opByte (voice, op, v::rateScaling) = r (7);
        opByte (voice, op, v::ampModSens) = r (3);
        opByte (voice, op, v::velocitySens) = r (7);
        opByte (voice, op, v::outputLevel) = r (99);
        opByte (voice, op, v::oscMode) = r (1);
        opByte (voice, op, v::freqCoarse) = r (31);
        opByte (voice, op, v::freqFine) = r (99);
        opByte (voice, op, v::detune) = r (14);
    }
    for (int i = 0; i < 4; ++i)
    {
        voice[static_cast<std::size_t> (v::pitchEgRate1 + i)] = r (99);
        voice[static_cast<std::size_t> (v::pitchEgLevel1 + i)] = r (99);
    }
    voice[v::algorithm] = r (31);
    voice[v::feedback] = r (7);
    voice[v::oscKeySync] = r (1);
    voice[v::lfoSpeed] = r (99);
    voice[v::lfoDelay] = r (99);
    voice[v::lfoPitchDepth] = r (99);
    voice[v::lfoAmpDepth] = r (99);
    voice[v::lfoKeySync] = r (1);
    voice[v::lfoWave] = r (5);
    voice[v::pitchModSens] = r (7);
    voice[v::transpose] = r (48);
    voice[v::operatorMask] = r (63);
    return voice;
}

// Plays one fixed score on a new manager, so that no state carries over between calls. The blocks
// are 1000, 3333, 77 and the remaining 4590 samples, with note-ons, a bend and releases between
// them. Left and right are returned end to end; in mono the right half stays zero.
std::vector<float> renderScript (const Voice& voice, bool stereo)
{
    Dx7VoiceManager m;
    prepare (m, voice, kRate);
    m.unisonVoices = 2;
    m.unisonDetune = 0.4;
    m.stereoSpread = 0.7;
    std::vector<float> left (9000, 0.0f), right (9000, 0.0f);
    int pos = 0;
    auto render = [&] (int n) {
        if (stereo)
            m.processBlockStereo (left.data() + pos, right.data() + pos, n);
        else
            m.processBlock (left.data() + pos, n, false);
        pos += n;
    };
    m.noteOn (48, 90);
    m.noteOn (55, 60);
    render (1000);
    m.setPitchBend (55, -31.5f);
    m.noteOn (67, 127);
    render (3333);
    m.noteOff (48);
    m.noteOff (55);
    render (77);
    m.noteOff (67);
    render (9000 - pos);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (FmCore, RenderingIsBitIdentical)
{
    std::mt19937 rng (7);
    for (int i = 0; i < 6; ++i)
    {
        Voice voice = randomVoice (rng);
        if (i == 0)
        {
            // The first voice is forced to algorithm 4 with full feedback, so the loop across
            // several operators is covered whatever the generator draws.
            voice[v::algorithm] = 3;
            voice[v::feedback] = 7;
        }
        for (bool stereo : { false, true })
        {
            const auto a = renderScript (voice, stereo);
            const auto b = renderScript (voice, stereo);
            ASSERT_EQ (a.size(), b.size());
            // Compares bytes, not values, so even 0.0 against -0.0 counts as a difference.
            EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << "voice " << i;
        }
    }
}

TEST (FmCore, RandomVoicesStayFiniteAndBounded)
{
    std::mt19937 rng (2024);
    for (int i = 0; i < 300; ++i)
    {
        const Voice voice = randomVoice (rng);
        Dx7VoiceManager m;
        prepare (m, voice, i % 2 == 0 ? 48000.0 : 22050.0);
        // Keys run over 20 to 119 and velocities over 1 to 127: i = 15 gives key 25 and velocity
        // 69. The note-off below must repeat the key formula, or the second half would not render
        // the release.
        m.noteOn (20 + (i * 7) % 100, 1 + (i * 13) % 127);
        std::vector<float> out (3000, 0.0f);
        m.processBlock (out.data(), 1500, false);
        m.noteOff (20 + (i * 7) % 100);
        m.processBlock (out.data() + 1500, 1500, false);
        for (float s : out)
            ASSERT_TRUE (std::isfinite (s)) << "voice " << i;
        EXPECT_LE (peak (out), 1.5 + 1e-3) << "voice " << i; // six carriers at 0.25 each
    }
}

TEST (FmCore, RenderingAllocatesNothing)
{
    Dx7VoiceManager m;
    Dx7Mod::Dx7ModMatrix matrix;
    matrix.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstPan, 0.5f });
    m.setModMatrix (&matrix);
    std::mt19937 rng (3);
    prepare (m, randomVoice (rng), kRate);
    m.setMasterADSR (0.01f, 0.1f, 0.7f, 0.2f);
    std::vector<float> left (4096), right (4096);

    // Counting starts here, after the buffers, matrix, voice and manager have been set up, because
    // only playing and rendering must do without allocation.
    zibrotest::ScopedAllocationCounter counter;
    for (int key = 40; key < 60; ++key)
    {
        m.noteOn (key, 100);
        m.setPitchBend (key, 12.5f);
        m.processBlock (left.data(), 333, true);
        m.processBlockStereo (left.data(), right.data(), 129);
        // Releasing three keys behind keeps up to four keys held while rendering. The first three
        // note-offs (37 to 39) are for keys that were never played, and keys 57 to 59 are still
        // down when the modes change below.
        m.noteOff (key - 3);
    }
    m.voiceMode = 1;
    m.glideMode = 1;
    m.noteOn (70, 80);
    m.noteOn (72, 80);
    m.processBlock (left.data(), 4096, true);
    m.allNotesOff();
    m.processBlockStereo (left.data(), right.data(), 4096);
    EXPECT_EQ (counter.allocations(), 0u);
}
