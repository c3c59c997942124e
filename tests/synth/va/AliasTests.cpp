// Aliasing of the oscillators with nothing after them (the filter fully
// open), measured by FFT: the power in bins away from every harmonic of the
// note, relative to the fundamental's, must stay under -90 dB from the
// lowest notes up to the top octave at 48 kHz, for steady notes, for a note
// sweeping across mip levels and for a note switching between tables.

#include "synth/va/Oscillators.h"

#include "SpectrumUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double limitDb = -90.0;

// Four-term Blackman-Harris, periodic: a bin-centred tone spreads over
// exactly its bin and three on each side. `squared` multiplies it by itself
// (seven bins each side, far lower sidelobes) for tones between bins.
std::vector<double> windowed (const std::vector<double>& x, bool squared)
{
    const double n = static_cast<double> (x.size());
    std::vector<double> out (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = 2.0 * vatest::pi * static_cast<double> (i) / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        out[i] = x[i] * (squared ? w * w : w);
    }
    return out;
}

// Power outside the harmonic bands, relative to the fundamental's band, in
// dB. The note moves between fLow and fHigh over the buffer (equal for a
// steady note); harmonic h owns [h fLow - guard, h fHigh + guard] Hz, DC
// the band below guard.
double aliasDb (const std::vector<double>& x, double fLow, double fHigh, double guardHz, bool squaredWindow)
{
    const auto m = vatest::magnitudes (windowed (x, squaredWindow), false);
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

VA::OscParams oneOscillator (VA::Waveform w, int table = 0)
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

const VA::WavetableBank& builtins()
{
    static const VA::WavetableBank bank = []
    {
        VA::WavetableBank b;
        b.init (sampleRate);
        return b;
    }();
    return bank;
}

double keyHz (int key) { return 440.0 * std::exp2 ((key - 69) / 12.0); }
} // namespace

// Every waveform on keys from A0 up through the top octave (to key 127),
// each tuned to an odd FFT bin so harmonics and folded images fall on bins.
TEST (VAAliasing, SteadyNotesStayBelowMinus90dB)
{
    struct Case
    {
        const char* name;
        VA::OscParams params;
    };
    const Case cases[] = {
        { "saw", oneOscillator (VA::Waveform::Saw) },
        { "square", oneOscillator (VA::Waveform::Square) },
        { "pulse 30%", oneOscillator (VA::Waveform::Pulse) },
        { "triangle", oneOscillator (VA::Waveform::Triangle) },
        { "table Saw", oneOscillator (VA::Waveform::Wavetable, 0) },
        { "table Bright Saw", oneOscillator (VA::Waveform::Wavetable, 9) },
        { "table Buzz", oneOscillator (VA::Waveform::Wavetable, 11) },
        { "table Pulse 12.5%", oneOscillator (VA::Waveform::Wavetable, 4) },
    };
    constexpr int n = 1 << 15;
    const double binHz = sampleRate / n;
    for (const Case& c : cases)
        for (int key : { 21, 33, 45, 57, 69, 81, 93, 100, 105, 110, 115, 118, 121, 124, 127 })
        {
            const double bin = 2.0 * std::floor (keyHz (key) / binHz / 2.0) + 1.0;
            const double f0 = bin * binHz;
            Player player (c.params, f0, builtins());
            for (int i = 0; i < 48000; ++i) // the triangle's integrator settles
                player.next();
            std::vector<double> x (n);
            for (auto& v : x)
                v = player.next();
            EXPECT_LT (aliasDb (x, f0, f0, 3.5 * binHz, false), limitDb) << c.name << " key " << key << " " << f0 << " Hz";
        }
}

// A note gliding smoothly across mip-level boundaries: measured in frames,
// each harmonic owning the span its pitch covers within the frame.
TEST (VAAliasing, SweepAcrossMipLevelsStaysBelowMinus90dB)
{
    struct Sweep
    {
        double from, to;
    };
    constexpr int frame = 1 << 14;
    constexpr int frames = 4;
    for (const auto& params : { oneOscillator (VA::Waveform::Saw), oneOscillator (VA::Waveform::Wavetable, 0) })
        for (const Sweep s : { Sweep { 2600.0, 3500.0 }, Sweep { 1300.0, 1700.0 }, Sweep { 6800.0, 5200.0 } })
        {
            Player player (params, s.from, builtins());
            const int total = frame * frames;
            const auto hzAt = [&] (int i) { return s.from * std::pow (s.to / s.from, static_cast<double> (i) / total); };
            std::vector<double> x (static_cast<std::size_t> (total));
            for (int i = 0; i < total; ++i)
            {
                player.section.setFrequency (hzAt (i));
                x[static_cast<std::size_t> (i)] = player.next();
            }
            for (int f = 0; f < frames; ++f)
            {
                const std::vector<double> part (x.begin() + f * frame, x.begin() + (f + 1) * frame);
                const double a = hzAt (f * frame), b = hzAt ((f + 1) * frame);
                const double guard = 8.0 * sampleRate / frame;
                EXPECT_LT (aliasDb (part, std::min (a, b), std::max (a, b), guard, true), limitDb)
                    << (params.waveform1 == VA::Waveform::Saw ? "saw " : "table ") << s.from << " -> " << s.to << " frame " << f;
            }
        }
}

// Switching the table of a sounding note back and forth: the change itself
// leaves sidebands close to the harmonics, but nothing broadband.
TEST (VAAliasing, TableSwitchesStayBelowMinus90dB)
{
    constexpr int n = 1 << 15;
    const double binHz = sampleRate / n;
    for (double hz : { 1100.0, 1900.0, 5100.0 })
    {
        const double f0 = (2.0 * std::floor (hz / binHz / 2.0) + 1.0) * binHz;
        auto params = oneOscillator (VA::Waveform::Wavetable, 0);
        Player player (params, f0, builtins());
        std::vector<double> x (n);
        for (int i = 0; i < n; ++i)
        {
            if (i % 8192 == 0)
            {
                params.wavetableIndex1 = (i / 8192) % 2 == 0 ? 1 : 0; // Square, Saw
                player.section.setParams (params);
            }
            x[static_cast<std::size_t> (i)] = player.next();
        }
        EXPECT_LT (aliasDb (x, f0, f0, 350.0, false), limitDb) << f0 << " Hz";
    }
}
