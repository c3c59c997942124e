#include "synth/va/Oscillators.h"
#include "synth/va/VAMath.h"

#include "SpectrumUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
VA::OscParams silentOscillators()
{
    VA::OscParams p;
    p.waveform1 = static_cast<VA::Waveform> (9); // not a waveform: outputs 0
    p.waveform2 = static_cast<VA::Waveform> (9);
    p.noiseType = 0;
    p.subOscMode = 0;
    return p;
}

VA::OscillatorSection makeSection (const VA::OscParams& p, double freq, const VA::WavetableBank* bank = nullptr)
{
    VA::OscillatorSection s;
    s.setSampleRate (48000.0);
    s.setWavetableBank (bank);
    s.setParams (p);
    s.setFrequency (freq);
    s.reset();
    return s;
}

// Share of the spectrum (power) outside the bins of the harmonics of f0.
// With hann false, f0 must sit exactly on a bin (then every harmonic and every
// folded image does too, and nothing leaks).
double aliasShare (const std::vector<double>& x, double f0, double sampleRate, bool hann = true)
{
    const auto m = vatest::magnitudes (x, hann);
    const double binHz = sampleRate / static_cast<double> (x.size());
    double harmonic = 0.0, other = 0.0;
    for (std::size_t b = 1; b < m.size(); ++b)
    {
        const double hz = b * binHz;
        const double nearest = std::round (hz / f0) * f0;
        const double p = m[b] * m[b];
        if (std::abs (hz - nearest) <= (hann ? 3.0 : 0.5) * binHz)
            harmonic += p;
        else
            other += p;
    }
    return other / (harmonic + other);
}
} // namespace

TEST (VAMath, PitchHelpers)
{
    EXPECT_EQ (VA::fastExp2 (0.0), 1.0);
    EXPECT_EQ (VA::fastExp2 (3.0), 8.0);
    EXPECT_EQ (VA::fastExp2 (-21.0), 0.0);
    EXPECT_EQ (VA::fastExp2 (21.0), 1048576.0);
    EXPECT_EQ (VA::fastExp2 (std::nan ("")), 1.0);
    for (double x = -5.0; x < 5.0; x += 0.0137)
        ASSERT_NEAR (1200.0 * std::log2 (VA::fastExp2 (x) / std::exp2 (x)), 0.0, 0.001) << x;
    // Exact at the octave boundaries, and within 0.001 cent on both sides of
    // them and across the fine-tune and unison-detune ranges (+-100 cents).
    for (int octave = -19; octave <= 19; ++octave)
    {
        EXPECT_EQ (VA::fastExp2 (octave), std::ldexp (1.0, octave));
        for (double eps : { -1e-9, 1e-9, -0.4999, 0.4999, 0.5 })
            ASSERT_NEAR (1200.0 * std::log2 (VA::fastExp2 (octave + eps) / std::exp2 (octave + eps)), 0.0, 0.001) << octave + eps;
    }
    for (double cents = -100.0; cents <= 100.0; cents += 0.37)
        ASSERT_NEAR (1200.0 * std::log2 (VA::centsToRatio (cents)), cents, 0.001) << cents;
    EXPECT_EQ (VA::centsToRatio (1200.0), 2.0);
    EXPECT_EQ (VA::centsToRatio (-2400.0), 0.25);
    EXPECT_NEAR (VA::semitonesToRatio (7.0), std::exp2 (7.0 / 12.0), 1e-8);
    EXPECT_EQ (VA::centsToRatio (0.0), 1.0);
}

TEST (VAOscillators, StartPhasesAndNoiseRepeatAfterReset)
{
    VA::OscParams p = silentOscillators();
    p.noiseType = 1;
    p.noiseLevel = 1.0;
    auto s = makeSection (p, 440.0);
    EXPECT_DOUBLE_EQ (s.getStack (0).getOscillator (0).getPhase(), 0.2609991431236267);

    double l = 0, r = 0;
    s.process (l, r);
    // Only noise sounds: gain 2/3.
    EXPECT_NEAR (l / (2.0 / 3.0), 0.04080537, 1e-8);
    EXPECT_EQ (l, r);
    s.reset();
    double l2 = 0, r2 = 0;
    s.process (l2, r2);
    EXPECT_EQ (l2, l);
    // The phase seed survives resets: the next trigger starts elsewhere.
    EXPECT_NE (s.getStack (0).getOscillator (0).getPhase(), 0.2609991431236267);

    // Pink noise stays bounded and is not white.
    p.noiseType = 2;
    auto pink = makeSection (p, 440.0);
    double maxAbs = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        pink.process (l, r);
        maxAbs = std::max (maxAbs, std::abs (l));
    }
    EXPECT_LT (maxAbs, 1.0);
    EXPECT_GT (maxAbs, 0.05);
}

TEST (VAOscillators, ParameterClampsAndWavetableLevel)
{
    struct Case
    {
        int unison;
        int expected;
    };
    for (const Case c : { Case { 0, 1 }, Case { -3, 1 }, Case { 5, 5 }, Case { 40, 16 } })
    {
        VA::OscParams p;
        p.unisonVoices = c.unison;
        auto s = makeSection (p, 440.0);
        EXPECT_EQ (s.getStack (0).getVoiceCount(), c.expected);
        EXPECT_EQ (s.getStack (1).getVoiceCount(), c.expected);
    }

    // Pulse width 0 plays a 1 % pulse: +1 for about 1 % of the cycle.
    VA::Oscillator o;
    o.setSampleRate (48000.0);
    o.setWaveform (VA::Waveform::Pulse);
    o.setPulseWidth (0.01);
    o.setFrequency (48.0); // 1000 samples per cycle
    int high = 0;
    for (int i = 0; i < 1000; ++i)
        high += o.process() > 0.0 ? 1 : 0;
    EXPECT_NEAR (high, 10, 2);

    // 440 Hz at 48 kHz reads level 5 (32 harmonics); 0 Hz reads level 0.
    VA::WavetableOscillator w;
    w.setSampleRate (48000.0);
    w.setFrequency (440.0);
    EXPECT_EQ (w.getLevel(), 5);
    w.setFrequency (0.0);
    EXPECT_EQ (w.getLevel(), 0);
    w.setFrequency (48000.0 / 2048.0 * 4.0); // exactly 4 table samples per output sample
    EXPECT_EQ (w.getLevel(), 2);
    w.setFrequency (20000.0);
    EXPECT_EQ (w.getLevel(), 10);

    // A table oscillator at 0 Hz stays on one sample of level 0.
    VA::WavetableBank bank;
    bank.init (48000.0);
    VA::WavetableOscillator still;
    still.setSampleRate (48000.0);
    still.setTable (bank.getTable (0));
    still.setPhase (0.1);
    still.setFrequency (0.0);
    const double first = still.process();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (still.process(), first);

    // An index outside the bank is silent.
    VA::OscParams wt;
    wt.waveform1 = VA::Waveform::Wavetable;
    wt.wavetableIndex1 = 999;
    auto silent = makeSection (wt, 440.0, &bank);
    for (int i = 0; i < 100; ++i)
    {
        double l = 1, r = 1;
        silent.process (l, r);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }
}

TEST (VAOscillators, UnisonPlacementAndDetune)
{
    // One voice: both sides carry cos(pi/4) of the oscillator sample.
    {
        VA::OscParams p;
        p.waveform1 = VA::Waveform::Sine;
        auto s = makeSection (p, 440.0);
        const double phase = s.getStack (0).getOscillator (0).getPhase();
        double l = 0, r = 0;
        s.process (l, r);
        const double osc = std::sin (2.0 * vatest::pi * phase);
        EXPECT_NEAR (l, 0.7071067811865476 * osc, 1e-15);
        EXPECT_NEAR (r, 0.7071067811865475 * osc, 1e-15);
    }
    // Two voices, spread 1: voice 0 only left, voice 1 only right; spread 0: both centred.
    for (double spread : { 1.0, 0.0 })
    {
        VA::OscParams p;
        p.waveform1 = VA::Waveform::Sine;
        p.unisonVoices = 2;
        p.stereoSpread = spread;
        auto s = makeSection (p, 440.0);
        const double s0 = std::sin (2.0 * vatest::pi * s.getStack (0).getOscillator (0).getPhase()) / std::sqrt (2.0);
        const double s1 = std::sin (2.0 * vatest::pi * s.getStack (0).getOscillator (1).getPhase()) / std::sqrt (2.0);
        double l = 0, r = 0;
        s.process (l, r);
        if (spread == 1.0)
        {
            EXPECT_NEAR (l, s0, 1e-12);
            EXPECT_NEAR (r, s1, 1e-12);
        }
        else
        {
            EXPECT_NEAR (l, (s0 + s1) * std::cos (vatest::pi / 4), 1e-12);
            EXPECT_NEAR (r, (s0 + s1) * std::sin (vatest::pi / 4), 1e-12);
        }
    }
    // Three voices at full detune: -50, 0 and +50 cents.
    {
        VA::OscParams p;
        p.unisonVoices = 3;
        p.unisonDetune = 1.0;
        p.coarseTune2 = 12;
        auto s = makeSection (p, 400.0);
        EXPECT_DOUBLE_EQ (s.getStack (0).getOscillator (0).getFrequency(), 400.0 * VA::fastExp2 (-50.0 / 1200.0));
        EXPECT_DOUBLE_EQ (s.getStack (0).getOscillator (1).getFrequency(), 400.0);
        EXPECT_DOUBLE_EQ (s.getStack (0).getOscillator (2).getFrequency(), 400.0 * VA::fastExp2 (50.0 / 1200.0));
        EXPECT_DOUBLE_EQ (s.getStack (1).getOscillator (1).getFrequency(), 800.0);
        EXPECT_NEAR (VA::UnisonStack::detuneAmount (1, 5), -std::pow (0.5, 1.5), 1e-15);
    }
}

TEST (VAOscillators, OscMixThresholdAndSubOscillator)
{
    for (double mix : { 0.001, 0.0011 })
    {
        VA::OscParams p;
        p.oscMix = mix;
        auto s = makeSection (p, 440.0);
        const double before = s.getStack (1).getOscillator (0).getPhase();
        double l, r;
        for (int i = 0; i < 10; ++i)
            s.process (l, r);
        if (mix == 0.001)
            EXPECT_EQ (s.getStack (1).getOscillator (0).getPhase(), before);
        else
            EXPECT_NE (s.getStack (1).getOscillator (0).getPhase(), before);
    }

    // Sub mode 2 on 440 Hz: a 220 Hz sine of the sub level, gain 2/3 beside silent stacks.
    VA::OscParams p = silentOscillators();
    p.subOscMode = 2;
    p.subOscLevel = 0.8;
    auto s = makeSection (p, 440.0);
    EXPECT_DOUBLE_EQ (s.getSub().getOscillator().getFrequency(), 220.0);
    for (int i = 0; i < 500; ++i)
    {
        double l, r;
        s.process (l, r);
        const double expected = 0.8 * std::sin (2.0 * vatest::pi * std::fmod (i * 220.0 / 48000.0, 1.0));
        ASSERT_NEAR (l, expected * (i == 0 ? 1.0 : 2.0 / 3.0), 1e-9) << i; // sample 0 is exactly 0
    }
    p.subOscMode = 3;
    auto s2 = makeSection (p, 440.0);
    EXPECT_DOUBLE_EQ (s2.getSub().getOscillator().getFrequency(), 110.0);
    EXPECT_EQ (s2.getSub().getOscillator().getWaveform(), VA::Waveform::Square);
}

TEST (VAOscillators, TableSawAliasesLessThanANaiveSaw)
{
    constexpr double sr = 48000.0;
    constexpr double f0 = 3517.3; // high and inharmonic to the bin grid: plenty of folding
    constexpr int n = 1 << 15;
    VA::Oscillator blep;
    blep.setSampleRate (sr);
    blep.setFrequency (f0);
    std::vector<double> a (n), naive (n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        a[static_cast<std::size_t> (i)] = blep.process();
        naive[static_cast<std::size_t> (i)] = 2.0 * phase - 1.0;
        phase += f0 / sr;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    const double blepShare = aliasShare (a, f0, sr);
    const double naiveShare = aliasShare (naive, f0, sr);
    EXPECT_LT (vatest::toDb (std::sqrt (blepShare)), vatest::toDb (std::sqrt (naiveShare)) - 10.0)
        << "blep " << blepShare << " naive " << naiveShare;

    // Every waveform stays bounded (the triangle's integrator may overshoot
    // while its start offset leaks away).
    for (auto w : { VA::Waveform::Saw, VA::Waveform::Square, VA::Waveform::Pulse, VA::Waveform::Triangle, VA::Waveform::Sine })
    {
        VA::Oscillator o;
        o.setSampleRate (sr);
        o.setWaveform (w);
        o.setPulseWidth (0.3);
        o.setFrequency (55.0);
        for (int i = 0; i < 20000; ++i)
            ASSERT_LE (std::abs (o.process()), 2.1) << static_cast<int> (w);
    }

    // A frequency above the sample rate keeps the phase in range.
    VA::Oscillator fast;
    fast.setSampleRate (sr);
    fast.setFrequency (3.3 * sr);
    for (int i = 0; i < 100; ++i)
    {
        fast.process();
        ASSERT_GE (fast.getPhase(), 0.0);
        ASSERT_LT (fast.getPhase(), 1.0);
    }
}

TEST (VAOscillators, WavetableReadsStayAliasFree)
{
    VA::WavetableBank bank;
    bank.init (48000.0);
    VA::OscParams p;
    p.waveform1 = VA::Waveform::Wavetable;
    p.wavetableIndex1 = 0; // saw
    constexpr int n = 1 << 15;
    for (int bin : { 1700, 4100, 333 })
    {
        const double f0 = bin * 48000.0 / n;
        auto s = makeSection (p, f0, &bank);
        std::vector<double> x (n);
        for (auto& v : x)
        {
            double l, r;
            s.process (l, r);
            v = l;
        }
        EXPECT_LT (vatest::toDb (std::sqrt (aliasShare (x, f0, 48000.0, false))), -60.0) << f0;
    }
}
