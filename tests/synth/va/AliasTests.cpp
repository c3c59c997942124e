// Aliasing of the oscillators with nothing after them (the filter fully
// open), measured by FFT: the power in bins away from every harmonic of the
// note, relative to the fundamental's, must stay under -90 dB from the
// lowest notes up to the top octave at 48 kHz, for steady notes, for a note
// sweeping across mip levels and for a note switching between tables.

#include "AliasMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace vatest;

namespace
{
constexpr double limitDb = -90.0;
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
    for (const Case& c : cases)
        for (int key : steadyAliasKeys)
            EXPECT_LT (steadyAliasDb (c.params, key), limitDb) << c.name << " key " << key;
}

// Through a whole voice (the open filter after the oscillators), every
// waveform at a few keys and frequencies: the filter's saturating states used
// to swing beyond their linear range near the top of the band and fold the
// saw's upper harmonics back (-44.7 dB at 1,251 Hz, the square -30 dB at
// 10.8 kHz). bench/fidelity sweeps every key and the pitch-bend extremes.
TEST (VAAliasing, VoicesStayBelowMinus100dB)
{
    const VA::OscParams waves[] = { oneOscillator (VA::Waveform::Saw), oneOscillator (VA::Waveform::Square),
                                    oneOscillator (VA::Waveform::Pulse), oneOscillator (VA::Waveform::Triangle),
                                    oneOscillator (VA::Waveform::Sine), oneOscillator (VA::Waveform::Wavetable, 0) };
    for (const auto& w : waves)
        for (double hz : { keyHz (21), keyHz (60), 1001.0, 1251.0, 1301.0, 5001.0, 10001.0, 10838.0, keyHz (124) })
            EXPECT_LT (voiceAliasDb (w, hz), -100.0) << "waveform " << static_cast<int> (w.waveform1) << " at " << hz << " Hz";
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
