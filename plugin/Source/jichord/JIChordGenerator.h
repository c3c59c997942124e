#pragma once

// Just-intonation ratios: reducing a ratio into one octave and enumerating
// the octave-reduced ratios of a prime limit (under a Tenney-height ceiling)
// or of an explicit prime palette. The chord explorer builds its chords from
// these; the tuning optimisers use the same enumeration to fit pure intervals.
//
// Pure functions; any thread. The generators allocate.

#include <cstdint>
#include <string>
#include <vector>

namespace JIChord
{
struct Ratio
{
    int numerator = 1;
    int denominator = 1;

    // Member-wise: 2/2 and 1/1 differ here but are one key under operator<.
    bool operator== (const Ratio&) const = default;

    // By value, cross-multiplied in 64 bits.
    bool operator< (const Ratio& other) const noexcept
    {
        return (int64_t) numerator * other.denominator < (int64_t) denominator * other.numerator;
    }

    // "5/4".
    std::string text() const;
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

// numerator/denominator in lowest terms, moved by powers of 2 into [1, 2).
// 1/1 when either term is not positive or a result term would not fit in
// 31 bits.
Ratio reduceRatio (long numerator, long denominator) noexcept;

// Tenney height log2(n * d) in bits and pitch 1200 log2(n / d) in cents, in
// double from the two terms; the one rule every ranking of the explorer uses.
double tenneyHeight (const Ratio& r) noexcept;
double ratioCents (const Ratio& r) noexcept;

// The at most maxCount simplest reduced ratios built from the odd primes
// 3..primeLimit (exponents within ±clamp(ceil(ceiling / 1.8) + 2, 3, 7)),
// with Tenney height <= tenneyCeiling; with oddLimit the odd parts of both
// terms must not exceed primeLimit. Simplest: lower height first (equal
// within 1e-9: the smaller interval). Returned ascending by value; 1/1 is
// always among them when maxCount >= 1; maxCount <= 0 gives an empty list.
std::vector<Ratio> generateRatios (int primeLimit, double tenneyCeiling, int maxCount, bool oddLimit);

// The at most maxCount simplest reduced ratios that are products of the
// palette's entries raised to exponents within ±clamp(maxExponent, 1, 6),
// with no height bound; ranked and returned as generateRatios does. An empty
// palette gives {1/1}.
std::vector<Ratio> generateRatiosFromPrimes (const std::vector<int>& primes, int maxExponent, int maxCount);
} // namespace JIChord
