// The FM core against the instrument's response curves: envelope speeds, LFO
// speed and depth, pitch envelope levels, fixed-frequency operators, feedback,
// detune, velocity and the carrier-count output scaling, each a table of rows
// with the tolerance stated per row. Expected values are the instrument's
// documented figures and, where the documents give only a shape, the figures
// measured on Debian's hexter DX7 emulation, which the last tests here also
// render side by side with the ROM cartridge it ships.

#include "FmTestSupport.h"
#include "support/HexterReference.h"
#include "support/ScopedTempHome.h"
#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/core/FmCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>

using namespace fmtest;

namespace
{
constexpr double kRate = 48000.0;

double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

// Init voice reduced to operator 1 alone (the only output level above 0).
Voice singleCarrier()
{
    Voice voice = initVoice();
    for (int op = 2; op <= 6; ++op)
        opByte (voice, op, v::outputLevel) = 0;
    return voice;
}

// Frequency of operator 1 after a few chunks of a note with the given LFO
// output (unipolar, 1 = top of the wave) and delay fade-in.
double operatorOneHz (const Voice& voice, int key, float lfoValue = 0.5f, float lfoDelay = 0.0f,
                      std::int32_t pitchOffset = 0, int bend = fmcore::Controllers::kBendCentre)
{
    auto tuning = std::make_shared<fmcore::TuningState>();
    tuning->setSampleRate (kRate);
    fmcore::Dx7Note note (tuning);
    fmcore::Controllers controllers;
    controllers.pitchBend = bend;
    note.init (voice.data(), key, 100, controllers);
    note.setPitchOffset (pitchOffset);
    std::int32_t buffer[64] {};
    for (int i = 0; i < 200; ++i)
        note.compute (buffer, lfoValue, lfoDelay, controllers);
    return note.operatorFrequency (1);
}

// RMS level in dB of consecutive frames.
std::vector<double> frameLevels (const std::vector<float>& x, std::size_t frame)
{
    std::vector<double> levels;
    for (std::size_t from = 0; from + frame <= x.size(); from += frame)
        levels.push_back (20.0 * std::log10 (std::max (rms (x, from, from + frame), 1e-12)));
    return levels;
}

// Least-squares slope (dB per second) of the frames whose level lies between
// hi and lo dB below the first frame's.
double decaySlope (const std::vector<double>& levels, double frameSeconds, double hi, double lo)
{
    const double top = levels.front();
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        const double below = top - levels[i];
        if (below < hi || below > lo)
            continue;
        const double t = static_cast<double> (i) * frameSeconds;
        n += 1;
        st += t;
        sl += levels[i];
        stt += t * t;
        stl += t * levels[i];
    }
    return n < 3 ? 0.0 : (n * stl - st * sl) / (n * stt - st * st);
}

std::vector<std::uint8_t> wrapBulk (const std::uint8_t* bank)
{
    std::vector<std::uint8_t> dump { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
    unsigned sum = 0;
    for (int i = 0; i < 4096; ++i)
    {
        dump.push_back (bank[i]);
        sum += bank[i];
    }
    dump.push_back (static_cast<std::uint8_t> ((128 - (sum & 0x7F)) & 0x7F));
    dump.push_back (0xF7);
    return dump;
}

// The first 32-voice bank of hexter's ROM file as a loaded cartridge; empty
// when the file is not installed.
std::vector<Dx7Sysex::Dx7Patch> romOne()
{
    std::ifstream in ("/usr/share/hexter/dx7_roms.dx7", std::ios::binary);
    std::vector<std::uint8_t> bank (4096);
    if (! in.read (reinterpret_cast<char*> (bank.data()), 4096))
        return {};
    zibrotest::ScopedTempDir dir;
    const auto path = dir.path() / "rom1.syx";
    const auto dump = wrapBulk (bank.data());
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (dump.data()), static_cast<std::streamsize> (dump.size()));
    return Dx7Sysex::loadSyxFile (path.string()).patches;
}

std::vector<float> renderChord (const Voice& voice, const std::vector<int>& keys, int velocity, double hold, double total)
{
    Dx7VoiceManager m;
    prepare (m, voice, kRate);
    for (int k : keys)
        m.noteOn (k, velocity);
    std::vector<float> out (static_cast<std::size_t> (total * kRate), 0.0f);
    const auto holdSamples = static_cast<std::size_t> (hold * kRate);
    for (std::size_t pos = 0; pos < out.size(); pos += 128)
    {
        if (pos == holdSamples - holdSamples % 128)
            for (int k : keys)
                m.noteOff (k);
        m.processBlock (out.data() + pos, static_cast<int> (std::min<std::size_t> (128, out.size() - pos)), false);
    }
    return out;
}
} // namespace

TEST (Dx7Behaviour, EnvelopeDecaySpeedFollowsTheRate)
{
    struct Row { int rate; double dbPerSecond; double tolerancePercent; };
    const Row rows[] = {
        // Measured on the reference, and rate 80 (effective 51: 7 x 2^12
        // counter steps) from the counter's doubling law.
        { 35, 11.4, 4.0 }, { 50, 60.6, 4.0 }, { 65, 304.0, 4.0 }, { 80, 1700.0, 6.0 },
    };
    for (const Row& row : rows)
    {
        Voice voice = singleCarrier();
        const std::uint8_t rates[4] = { 99, static_cast<std::uint8_t> (row.rate), 99, 99 };
        const std::uint8_t levels[4] = { 99, 0, 0, 0 };
        for (int i = 0; i < 4; ++i)
        {
            opByte (voice, 1, v::egRate1 + i) = rates[i];
            opByte (voice, 1, v::egLevel1 + i) = levels[i];
        }
        const double seconds = std::min (4.0, 45.0 / row.dbPerSecond + 0.1);
        const auto out = renderNote (voice, 60, 100, seconds, kRate);
        const std::size_t frame = row.rate >= 80 ? 96 : 480;
        const double slope = -decaySlope (frameLevels (out, frame), frame / kRate, 6.0, 36.0);
        EXPECT_NEAR (slope, row.dbPerSecond, row.dbPerSecond * row.tolerancePercent / 100.0) << "rate " << row.rate;
    }
}

TEST (Dx7Behaviour, RateScalingSpeedsUpHighKeys)
{
    // Sensitivity 7 on key 96: 7 x 75 x 0.0614 = 32.2, 32 rates faster.
    EXPECT_EQ (fmcore::dx7::effectiveRate (50, 7, 96), 50 + 32);
    EXPECT_EQ (fmcore::dx7::effectiveRate (50, 7, 21), 50);
    EXPECT_EQ (fmcore::dx7::effectiveRate (50, 3, 60), 50 + 7);
    EXPECT_EQ (fmcore::dx7::effectiveRate (99, 7, 127), 99);
    EXPECT_NEAR (fmcore::dx7::envelopeDbPerSecond (81) / fmcore::dx7::envelopeDbPerSecond (50), 1791.0 / 60.61, 1e-9);
}

TEST (Dx7Behaviour, SampleAndHoldHoldsTheTopForItsFirstCycle)
{
    // Key sync on or off, a fresh LFO holds the top of its swing until one
    // whole cycle has passed, then moves to a new value and holds it a cycle.
    for (const bool sync : { true, false })
    {
        fmcore::Lfo lfo;
        lfo.setSampleRate (kRate);
        const std::uint8_t params[6] = { 20, 0, 0, 0, static_cast<std::uint8_t> (sync ? 1 : 0), 5 };
        lfo.reset (params);
        lfo.keydown();
        const double chunksPerCycle = kRate / 64.0 / fmcore::Lfo::speedToHz (20);
        std::vector<float> values;
        for (int c = 0; c < static_cast<int> (3.0 * chunksPerCycle); ++c)
            values.push_back (lfo.getsample());
        std::vector<int> changes;
        for (std::size_t c = 1; c < values.size(); ++c)
            if (values[c] != values[c - 1])
                changes.push_back (static_cast<int> (c));
        EXPECT_EQ (values.front(), 1.0f) << (sync ? "synced" : "free");
        ASSERT_GE (changes.size(), 2u) << (sync ? "synced" : "free");
        EXPECT_NEAR (changes[0], chunksPerCycle - 1.0, 1.0) << (sync ? "synced" : "free");
        EXPECT_NEAR (changes[1] - changes[0], chunksPerCycle, 1.0) << (sync ? "synced" : "free");
    }
}

TEST (Dx7Behaviour, LfoSpeedTable)
{
    struct Row { int speed; double hz; double tolerancePercent; };
    const Row rows[] = {
        { 0, 0.0625, 1.0 }, { 10, 1.568, 0.5 }, { 35, 5.57, 0.5 }, { 37, 5.88, 0.5 },
        { 50, 7.89, 0.5 }, { 70, 15.8, 0.5 }, { 99, 47.17, 0.5 },
    };
    for (const Row& row : rows)
    {
        fmcore::Lfo lfo;
        lfo.setSampleRate (kRate);
        const std::uint8_t params[6] = { static_cast<std::uint8_t> (row.speed), 0, 0, 0, 0, 2 }; // rising saw
        lfo.reset (params);
        // Count wraps of the rising saw over a whole number of seconds.
        const int chunks = static_cast<int> (std::max (20.0, 40.0 / row.hz) * kRate / 64);
        float previous = lfo.getsample();
        int wraps = 0, first = -1, last = -1;
        for (int c = 1; c < chunks; ++c)
        {
            const float value = lfo.getsample();
            if (value < previous)
            {
                ++wraps;
                if (first < 0)
                    first = c;
                last = c;
            }
            previous = value;
        }
        ASSERT_GT (wraps, 2) << "speed " << row.speed;
        const double hz = (wraps - 1) / ((last - first) * 64.0 / kRate);
        EXPECT_NEAR (hz, row.hz, row.hz * row.tolerancePercent / 100.0) << "speed " << row.speed;
    }
}

TEST (Dx7Behaviour, PitchModulationDepthFollowsSensitivityAndDepth)
{
    struct Row { int pms; int pmd; double cents; double tolerance; };
    const Row rows[] = {
        { 0, 99, 0.0, 0.01 }, { 1, 99, 45.06, 0.2 }, { 3, 5, 7.45, 0.2 }, { 3, 50, 74.48, 0.3 },
        { 3, 99, 147.47, 0.3 }, { 7, 99, 1200.0, 0.5 },
    };
    for (const Row& row : rows)
    {
        Voice voice = singleCarrier();
        voice[v::pitchModSens] = static_cast<std::uint8_t> (row.pms);
        voice[v::lfoPitchDepth] = static_cast<std::uint8_t> (row.pmd);
        const double top = cents (operatorOneHz (voice, 60, 1.0f, 1.0f), keyHz (60));
        const double bottom = cents (operatorOneHz (voice, 60, 0.0f, 1.0f), keyHz (60));
        EXPECT_NEAR (top, row.cents, row.tolerance) << "PMS " << row.pms << " PMD " << row.pmd;
        EXPECT_NEAR (bottom, -row.cents, row.tolerance) << "PMS " << row.pms << " PMD " << row.pmd;
    }
}

TEST (Dx7Behaviour, PitchEnvelopeLevels)
{
    struct Row { int level; double cents; double tolerance; };
    const Row rows[] = {
        { 50, 0.0, 0.01 }, { 51, 37.5, 0.1 }, { 52, 75.0, 1.0 }, { 60, 375.0, 1.0 }, { 40, -375.0, 1.0 },
        { 85, 1312.5, 0.1 }, { 17, -1237.5, 0.1 }, { 0, -4800.0, 0.5 }, { 99, 4762.5, 0.5 },
    };
    for (const Row& row : rows)
    {
        Voice voice = singleCarrier();
        for (int i = 0; i < 4; ++i)
            voice[static_cast<std::size_t> (v::pitchEgLevel1 + i)] = static_cast<std::uint8_t> (row.level);
        EXPECT_NEAR (cents (operatorOneHz (voice, 60), keyHz (60)), row.cents, row.tolerance) << "level " << row.level;
    }
}

TEST (Dx7Behaviour, FixedFrequencyOperatorsIgnoreEveryPitchModulation)
{
    Voice voice = singleCarrier();
    opByte (voice, 1, v::oscMode) = 1;
    opByte (voice, 1, v::freqCoarse) = 2;
    opByte (voice, 1, v::freqFine) = 50; // 10^2.5 = 316.23 Hz
    const double fixedHz = std::pow (10.0, 2.5);
    for (int i = 0; i < 4; ++i)
        voice[static_cast<std::size_t> (v::pitchEgLevel1 + i)] = 60;
    voice[v::pitchModSens] = 7;
    voice[v::lfoPitchDepth] = 99;

    struct Row { const char* what; float lfo; float delay; std::int32_t offset; int bend; };
    const Row rows[] = {
        { "pitch envelope", 0.5f, 0.0f, 0, fmcore::Controllers::kBendCentre },
        { "LFO at its top", 1.0f, 1.0f, 0, fmcore::Controllers::kBendCentre },
        { "note offset of +86 cents", 0.5f, 0.0f, static_cast<std::int32_t> (86 * fmcore::kLogFreqPerCent), fmcore::Controllers::kBendCentre },
        { "bend fully up", 0.5f, 0.0f, 0, 16383 },
    };
    for (const Row& row : rows)
        EXPECT_NEAR (operatorOneHz (voice, 72, row.lfo, row.delay, row.offset, row.bend), fixedHz, 1e-6) << row.what;

    // Rendered through the manager with a just-intonation offset on the key.
    Dx7VoiceManager m;
    prepare (m, voice, kRate);
    m.noteOn (60, 100);
    m.setPitchBend (60, -31.2f);
    const auto out = renderMono (m, static_cast<int> (0.6 * kRate));
    EXPECT_NEAR (cents (zeroCrossingFrequency (out, 4800, kRate), fixedHz), 0.0, 0.05);
}

TEST (Dx7Behaviour, FeedbackSecondHarmonic)
{
    // Operator 6 alone in algorithm 32, where it feeds back into itself.
    struct Row { int feedback; double secondHarmonicDb; double toleranceDb; };
    const Row rows[] = { { 3, -11.9, 1.0 }, { 5, -8.6, 1.0 }, { 7, -7.0, 1.0 } };
    for (const Row& row : rows)
    {
        Voice voice = initVoice();
        for (int op = 1; op <= 6; ++op)
            opByte (voice, op, v::outputLevel) = op == 6 ? 99 : 0;
        voice[v::algorithm] = 31;
        voice[v::feedback] = static_cast<std::uint8_t> (row.feedback);
        const auto out = renderNote (voice, 60, 100, 0.8, kRate);
        const double f0 = keyHz (60);
        const double h1 = amplitudeAt (out, 4800, 32768, f0, kRate);
        const double h2 = amplitudeAt (out, 4800, 32768, 2.0 * f0, kRate);
        EXPECT_NEAR (20.0 * std::log10 (h2 / h1), row.secondHarmonicDb, row.toleranceDb) << "feedback " << row.feedback;
    }
}

TEST (Dx7Behaviour, DetuneSpan)
{
    // 1/32 Hz a step under the ratio: the same in Hz on every key, so
    // smaller in cents higher up.
    auto centsFor = [] (double hz, double offsetHz) { return 1200.0 * std::log2 ((hz + offsetHz) / hz); };
    struct Row { int detune; int key; int coarse; double cents; double tolerance; };
    const Row rows[] = {
        { 7, 60, 1, 0.0, 1e-9 },
        { 0, 60, 1, centsFor (keyHz (60), -7.0 / 32.0), 0.01 },
        { 14, 60, 1, centsFor (keyHz (60), 7.0 / 32.0), 0.01 },
        { 10, 60, 1, centsFor (keyHz (60), 3.0 / 32.0), 0.01 },
        { 14, 84, 1, centsFor (keyHz (84), 7.0 / 32.0), 0.01 },
        { 14, 36, 1, centsFor (keyHz (36), 7.0 / 32.0), 0.01 },
        { 14, 60, 4, centsFor (keyHz (60), 7.0 / 32.0), 0.01 }, // 4 x (f + d): the same cents as ratio 1
    };
    for (const Row& row : rows)
    {
        Voice voice = singleCarrier();
        opByte (voice, 1, v::detune) = static_cast<std::uint8_t> (row.detune);
        opByte (voice, 1, v::freqCoarse) = static_cast<std::uint8_t> (row.coarse);
        EXPECT_NEAR (cents (operatorOneHz (voice, row.key), row.coarse * keyHz (row.key)), row.cents, row.tolerance)
            << "detune " << row.detune << " key " << row.key << " ratio " << row.coarse;
    }

    // Fixed-frequency operators take no detune.
    Voice fixed = singleCarrier();
    opByte (fixed, 1, v::oscMode) = 1;
    opByte (fixed, 1, v::freqCoarse) = 3;
    opByte (fixed, 1, v::detune) = 14;
    EXPECT_NEAR (operatorOneHz (fixed, 60), 1000.0, 1e-9);
}

TEST (Dx7Behaviour, VelocitySensitivityCurve)
{
    struct Row { int sensitivity; int velocity; double db; double toleranceDb; };
    const Row rows[] = {
        // Operator 1 at full level: hard notes cannot lift it further.
        { 7, 64, -10.5, 0.1 }, { 0, 1, 0.0, 0.05 }, { 7, 127, 0.0, 0.05 }, { 7, 99, 0.0, 0.05 },
        { 3, 32, -9.75, 0.1 }, { 7, 1, -54.0, 0.5 },
    };
    for (const Row& row : rows)
    {
        Voice voice = singleCarrier();
        opByte (voice, 1, v::velocitySens) = 0;
        const double reference = rms (renderNote (voice, 69, row.velocity, 0.3, kRate), 4800);
        opByte (voice, 1, v::velocitySens) = static_cast<std::uint8_t> (row.sensitivity);
        const double level = rms (renderNote (voice, 69, row.velocity, 0.3, kRate), 4800);
        EXPECT_NEAR (20.0 * std::log10 (level / reference), row.db, row.toleranceDb)
            << "sensitivity " << row.sensitivity << " velocity " << row.velocity;
    }
}

TEST (Dx7Behaviour, EveryAlgorithmPeaksAtTheSameLevel)
{
    // Every carrier at full level, every modulator silent: the carriers are
    // in phase, and their sum shared by their number peaks at -12 dBFS
    // (velocity 99 is neutral at sensitivity 2).
    for (int a = 0; a < fmcore::kNumAlgorithms; ++a)
    {
        Voice voice = initVoice();
        const std::uint8_t carriers = fmcore::carrierMask (a);
        for (int op = 1; op <= 6; ++op)
            opByte (voice, op, v::outputLevel) = (carriers & (1u << (op - 1))) != 0 ? 99 : 0;
        voice[v::algorithm] = static_cast<std::uint8_t> (a);
        const auto out = renderNote (voice, 69, 99, 0.2, kRate);
        EXPECT_NEAR (amplitudeAt (out, 2400, 4096, 440.0, kRate), 0.25, 0.005) << "algorithm " << a + 1;
    }
}

TEST (Dx7Behaviour, BothRenderCallsGiveOneCentredVoiceTheSameLevel)
{
    Voice voice = initVoice();
    for (int unison : { 1, 2 })
    {
        Dx7VoiceManager mono, stereo;
        prepare (mono, voice, kRate);
        prepare (stereo, voice, kRate);
        stereo.unisonVoices = unison; // unison 2 without detune or spread: two centred copies
        mono.noteOn (69, 100);
        stereo.noteOn (69, 100);
        std::vector<float> m (4096, 0.0f), l (4096, 0.0f), r (4096, 0.0f);
        mono.processBlock (m.data(), 4096, false);
        stereo.processBlockStereo (l.data(), r.data(), 4096);
        const double expected = unison == 1 ? 0.0 : 20.0 * std::log10 (2.0 / std::sqrt (2.0));
        EXPECT_NEAR (20.0 * std::log10 (rms (l) / rms (m)), expected, 0.01) << "unison " << unison;
        EXPECT_NEAR (20.0 * std::log10 (rms (r) / rms (m)), expected, 0.01) << "unison " << unison;
    }

    // Hard right: all of the equal power on one side.
    Dx7VoiceManager panned;
    prepare (panned, voice, kRate);
    panned.unisonVoices = 3;
    panned.stereoSpread = 1.0;
    panned.noteOn (69, 100);
    std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
    panned.processBlockStereo (l.data(), r.data(), 4096);
    const double power = rms (l) * rms (l) + rms (r) * rms (r);
    Dx7VoiceManager single;
    prepare (single, voice, kRate);
    single.noteOn (69, 100);
    std::vector<float> m (4096, 0.0f);
    single.processBlock (m.data(), 4096, false);
    // Three in-phase copies at 1/sqrt(3) panned left, centre and right: each
    // side holds sqrt(2) + 1 copies.
    EXPECT_NEAR (power / (rms (m) * rms (m)), 2.0 * (1.0 + std::sqrt (2.0)) * (1.0 + std::sqrt (2.0)) / 3.0, 0.02);
}

TEST (Dx7Behaviour, RomCartridgeChordsNeverClip)
{
    const auto patches = romOne();
    if (patches.empty())
        GTEST_SKIP() << "hexter's ROM cartridge file is not installed";
    ASSERT_EQ (patches.size(), 32u);
    EXPECT_STREQ (patches[0].name, "BRASS   1");
    EXPECT_STREQ (patches[31].name, "TAKE OFF");
    for (const auto& patch : patches)
    {
        Voice voice;
        std::copy (std::begin (patch.data), std::end (patch.data), voice.begin());
        const auto single = renderChord (voice, { 60 }, 100, 1.0, 1.5);
        const auto chord = renderChord (voice, { 60, 64, 67 }, 100, 1.0, 1.5);
        EXPECT_GT (peak (single), 0.001) << patch.name;
        EXPECT_LT (peak (chord), 1.0) << patch.name;
    }
}

namespace
{
// Magnitude spectrum of a 50 ms frame (Hann window over 2400 samples at
// 48 kHz, zero-padded to 4096), bins up to 8 kHz.
std::vector<double> frameSpectrum (const std::vector<float>& x, std::size_t from)
{
    constexpr std::size_t frame = 2400, n = 4096;
    std::vector<std::complex<double>> a (n);
    for (std::size_t i = 0; i < frame; ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / (frame - 1)));
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * std::numbers::pi / static_cast<double> (len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], t = a[i + k + len / 2] * wk;
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
        }
    }
    const auto bins = static_cast<std::size_t> (8000.0 / 48000.0 * n);
    std::vector<double> mags (bins);
    for (std::size_t b = 0; b < bins; ++b)
        mags[b] = std::abs (a[b]);
    return mags;
}

double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt (aa * bb) : 0.0;
}
} // namespace

TEST (Dx7Behaviour, RomVoicesSoundLikeTheReferenceEmulation)
{
    HexterReference hexter (kRate);
    if (! hexter.available())
        GTEST_SKIP() << "hexter (DSSI) is not installed";
    const auto patches = romOne();
    if (patches.empty())
        GTEST_SKIP() << "hexter's ROM cartridge file is not installed";

    // hexter's own bank holds several of the ROM voices under the same names.
    std::map<std::string, int> programs;
    for (int p = 0; p < 128; ++p)
        programs.emplace (hexter.dssi().programName (p), p);

    struct Result { std::string name; double correlation; double levelDb; };
    std::vector<Result> results;
    for (const auto& patch : patches)
    {
        std::string padded (reinterpret_cast<const char*> (patch.data.data()) + 145, 10);
        const auto found = programs.find (padded);
        if (found == programs.end())
            continue;
        Voice voice;
        std::copy (std::begin (patch.data), std::end (patch.data), voice.begin());
        const auto ours = renderChord (voice, { 60 }, 100, 0.6, 0.6);
        const auto theirs = hexter.render (found->second, 60, 100, 0.6, 0.6);
        double sum = 0.0;
        int frames = 0;
        for (std::size_t from = 2400; from + 2400 <= ours.size(); from += 2400, ++frames)
            sum += correlation (frameSpectrum (ours, from), frameSpectrum (theirs, from));
        results.push_back ({ patch.name, sum / frames, 20.0 * std::log10 (rms (ours, 2400) / rms (theirs, 2400)) });
    }
    ASSERT_GE (results.size(), 5u);

    // Levels are compared after removing the two engines' overall gain.
    std::vector<double> levels;
    for (const auto& r : results)
        levels.push_back (r.levelDb);
    std::nth_element (levels.begin(), levels.begin() + static_cast<long> (levels.size() / 2), levels.end());
    const double median = levels[levels.size() / 2];
    // Sustained voices agree closely; the percussive ones (marimba, electric
    // piano, guitar) still differ in how their modulators decay, so the
    // bounds per voice are loose and the mean is held tighter.
    double meanCorrelation = 0.0;
    for (const auto& r : results)
    {
        EXPECT_GT (r.correlation, 0.6) << r.name;
        EXPECT_NEAR (r.levelDb - median, 0.0, 8.0) << r.name;
        meanCorrelation += r.correlation / static_cast<double> (results.size());
        std::printf ("%-10s correlation %.3f level %+.1f dB\n", r.name.c_str(), r.correlation, r.levelDb - median);
    }
    EXPECT_GT (meanCorrelation, 0.84);
}
