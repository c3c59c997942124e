#pragma once

// Just-intonation interval sets and the searches that pick the harmonic or
// interval landing closest to a target pitch.
//
// The generators build the ratio lists a link may use: the built-in default
// set, "Lowest Tenney" (the simplest ratios by Tenney height, kept a minimum
// distance apart) and "Harmonic Window" (ratios between a run of consecutive
// harmonics, over- or undertonal). The searches are what linking two notes
// calls to choose a ratio.
//
// Threads: pure functions, callable from any thread; the generators allocate,
// the searches do not. Pitches follow the system's convention: key m sounds
// at 440 * 2^((m - 69) / 12) Hz in 32-bit floats; cents are 1200 * log2.

#include <vector>

namespace Sonvale
{
struct IntervalRatio
{
    int num = 1;
    int den = 1;

    bool operator== (const IntervalRatio&) const = default;
};

enum class HarmonicWindowDirection : int
{
    otonal = 0,
    utonal = 1,
    both = 2
};

// "Otonal", "Utonal" or "Both".
const char* getHarmonicWindowDirectionName (HarmonicWindowDirection direction) noexcept;

// Result of every search; a search that finds nothing returns the defaults.
struct HarmonicMatch
{
    int numerator = 1;    // harmonic number, or the interval's numerator
    int denominator = 1;  // 1 for a harmonic
    float frequency = 0.0f; // Hz of the chosen candidate after its octave shift
    int octaveShift = 0;
    float cents = 0.0f;   // 1200 * log2(candidate / target)
};

inline constexpr int maxGeneratedIntervals = 128;
inline constexpr int maxHarmonicSearch = 128;
inline constexpr double maxTenneySpacingCents = 200.0;
inline constexpr int maxHarmonicWindowStart = 4096;

// The 13 ratios of the default set, 1/1 ... 2/1 (a fresh copy each call).
std::vector<IntervalRatio> getDefaultJIIntervals();

// Up to `count` (1..128) ratios in [1, 2), ascending Tenney height, each at
// least `minSpacingCents` (0..200) from the ones before it.
std::vector<IntervalRatio> generateLowestTenneyIntervals (int count, double minSpacingCents);

// Up to `count` (1..128) folded ratios between the harmonics from
// `windowStart` (1..4096) on, ascending by cents.
std::vector<IntervalRatio> generateHarmonicWindowIntervals (int count, int windowStart,
                                                            HarmonicWindowDirection direction);

// The harmonic of `fundamentalHz` (1..maxHarmonic, clamped to 1..128) nearest in
// cents to the key's pitch, octave-shifted by -5..5 unless `noOctaveShift`.
HarmonicMatch findClosestHarmonic (float fundamentalHz, int midiNote, int maxHarmonic, bool noOctaveShift) noexcept;

// As findClosestHarmonic for a frequency, shifts -6..6.
HarmonicMatch findHarmonicAtFrequency (float fundamentalHz, float targetHz, int maxHarmonic,
                                       bool noOctaveShift) noexcept;

// The ratio of `intervals` (or, for a target below the base with
// `useSubIntervals`, of `subIntervals` or else the inverted `intervals`) whose
// pitch above `baseHz` lies nearest in cents to the key's pitch.
HarmonicMatch findClosestInterval (float baseHz, int midiNote, bool useSubIntervals,
                                   const std::vector<IntervalRatio>& intervals,
                                   const std::vector<IntervalRatio>& subIntervals, bool noOctaveShift) noexcept;

// As findClosestInterval for a frequency, always with octave shifts (-6..6),
// ranked by distance in hertz.
HarmonicMatch findIntervalAtFrequency (float baseHz, float targetHz, bool useSubIntervals,
                                       const std::vector<IntervalRatio>& intervals,
                                       const std::vector<IntervalRatio>& subIntervals) noexcept;
} // namespace Sonvale
