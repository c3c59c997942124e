#pragma once

// Aliasing of the oscillators with nothing after them (the filter fully
// open), measured by FFT: the power in bins away from every harmonic of the
// note, relative to the fundamental's. Shared by the alias tests and the
// fidelity benchmark.

#include "synth/va/Oscillators.h"
#include "synth/va/VAVoiceManager.h"

#include "SpectrumUtil.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace vatest
{
inline constexpr double sampleRate = 48000.0;

// Four-term Blackman-Harris, periodic: a bin-centred tone spreads over
// exactly its bin and three on each side. `squared` multiplies it by itself
// (seven bins each side, far lower sidelobes) for tones between bins.
inline std::vector<double> windowed (const std::vector<double>& x, bool squared)
{
    const double n = static_cast<double> (x.size());
    std::vector<double> out (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = 2.0 * pi * static_cast<double> (i) / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        out[i] = x[i] * (squared ? w * w : w);
    }
    return out;
}

// Power outside the harmonic bands, relative to the fundamental's band, in
// dB. The note moves between fLow and fHigh over the buffer (equal for a
// steady note); harmonic h owns [h fLow - guard, h fHigh + guard] Hz, DC
// the band below guard.
inline double aliasDb (const std::vector<double>& x, double fLow, double fHigh, double guardHz, bool squaredWindow)
{
    const auto m = magnitudes (windowed (x, squaredWindow), false);
    const double binHz = sampleRate / static_cast<double> (x.size());
    double fundamental = 0.0, other = 0.0;
    for (std::size_t b = 0; b < m.size(); ++b)
    {
        const double hz = static_cast<double> (b) * binHz;
        const double p = m[b] * m[b];
        bool inBand = hz < guardHz;
        for (double h = std::max (1.0, std::floor ((hz - guardHz) / fHigh)); ! inBand && h * fLow - guardHz <= hz; ++h)
            inBand = hz <= h * fHigh + guardHz;
        if (hz >= fLow - guardHz && hz <= fHigh + guardHz)
            fundamental += p;
        else if (! inBand)
            other += p;
    }
    return 10.0 * std::log10 (std::max (other, 1e-300) / fundamental);
}

inline VA::OscParams oneOscillator (VA::Waveform w, int table = 0)
{
    VA::OscParams p;
    p.waveform1 = w;
    p.wavetableIndex1 = table;
    p.pulseWidth1 = 0.3;
    return p;
}

struct Player
{
    explicit Player (const VA::OscParams& p, double hz, const VA::WavetableBank& bank)
    {
        section.setSampleRate (sampleRate);
        section.setWavetableBank (&bank);
        section.setParams (p);
        section.setFrequency (hz);
        section.reset();
    }

    double next()
    {
        double l = 0, r = 0;
        section.process (l, r);
        return l;
    }

    VA::OscillatorSection section;
};

inline const VA::WavetableBank& builtins()
{
    static const VA::WavetableBank bank = []
    {
        VA::WavetableBank b;
        b.init (sampleRate);
        return b;
    }();
    return bank;
}

inline double keyHz (int key) { return 440.0 * std::exp2 ((key - 69) / 12.0); }

// The steady-note measure: the note tuned to an odd FFT bin near the key
// (so harmonics and folded images fall on bins), after a second's settling.
inline double steadyAliasDb (const VA::OscParams& params, int key)
{
    constexpr int n = 1 << 15;
    const double binHz = sampleRate / n;
    const double bin = 2.0 * std::floor (keyHz (key) / binHz / 2.0) + 1.0;
    const double f0 = bin * binHz;
    Player player (params, f0, builtins());
    for (int i = 0; i < 48000; ++i) // the triangle's integrator settles
        player.next();
    std::vector<double> x (n);
    for (auto& v : x)
        v = player.next();
    return aliasDb (x, f0, f0, 3.5 * binHz, false);
}

// The same measure through a whole voice: the note started on the voice
// manager with filter 1 open (low-pass at 20 kHz, resonance 0), its
// envelope settled, at `hz` moved to an odd bin. A second of the voice is
// rendered first (the triangle's integrator and the envelopes settle).
inline double voiceAliasDb (const VA::OscParams& params, double hz)
{
    constexpr int n = 1 << 15;
    const double binHz = sampleRate / n;
    const double f0 = (2.0 * std::floor (hz / binHz / 2.0) + 1.0) * binHz;
    auto m = std::make_unique<VAVoiceManager>();
    m->init (sampleRate);
    m->setOscParams (params);
    VA::FilterParams filter;
    filter.cutoff1 = 20000.0;
    filter.resonance1 = 0.0;
    m->setFilterParams (filter);
    const int key = std::clamp (static_cast<int> (std::lround (69.0 + 12.0 * std::log2 (f0 / 440.0))), 0, 127);
    m->noteOnInternal (key, 127, f0);
    std::vector<float> left (48000 + n), right (left.size());
    for (std::size_t pos = 0; pos < left.size(); pos += 512)
        m->processBlock (left.data() + pos, right.data() + pos, static_cast<int> (std::min<std::size_t> (512, left.size() - pos)));
    const std::vector<double> x (left.begin() + 48000, left.end());
    return aliasDb (x, f0, f0, 3.5 * binHz, false);
}

inline constexpr int steadyAliasKeys[] = { 21, 33, 45, 57, 69, 81, 93, 100, 105, 110, 115, 118, 121, 124, 127 };
} // namespace vatest
