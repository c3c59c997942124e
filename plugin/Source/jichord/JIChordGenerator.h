#pragma once

// Just-intonation ratios: reducing a ratio into one octave and enumerating
// the octave-reduced ratios of a prime limit under a Tenney-height ceiling.
// The chord explorer builds its chords from these; the tuning optimisers use
// the same enumeration to fit pure intervals.
//
// Pure functions; any thread. generateRatios allocates.

#include <vector>

namespace JIChord
{
struct Ratio
{
    int numerator = 1;
    int denominator = 1;

    bool operator== (const Ratio&) const = default;
};

// One note of the project-ratio list: its just ratio to the chosen root.
struct ProjectNoteRatio
{
    int noteId = 0;
    int midiNote = 60;
    int numerator = 1;
    int denominator = 1;
    bool isRoot = false;
    bool valid = false;
};

// numerator/denominator reduced by their greatest common divisor and moved by
// powers of 2 into [1, 2). 1/1 when either term is not positive or a result
// term would not fit in 31 bits.
Ratio reduceRatio (long numerator, long denominator) noexcept;

// 1/1 and the distinct products of powers of the odd primes 3..primeLimit,
// folded into [1, 2), with log2(n * d) <= tenneyCeiling. With oddLimit the
// odd parts of both terms must not exceed primeLimit. More than maxCount
// keep the maxCount of lowest Tenney height (ties: the smaller interval).
// Always holds 1/1; positive terms; ascending by value.
std::vector<Ratio> generateRatios (int primeLimit, double tenneyCeiling, int maxCount, bool oddLimit);
} // namespace JIChord
