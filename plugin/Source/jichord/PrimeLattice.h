#pragma once

// The octave-equivalent prime lattice: a ratio's exponents of 3, 5, 7, 11
// and 13, their projection onto the screen, one colour per prime, and the
// text of a move along the primes ("3↑2 5↓"). The chord panel's map and list
// and the harmonic lattice view draw with these.
//
// Pure functions; any thread. Points and colours are plain values here; the
// views turn them into their graphics types.

#include "jichord/JIChordGenerator.h"

#include <array>
#include <cstdint>
#include <string>

namespace zibro::lattice
{
// Net exponents (numerator minus denominator); 2 and primes above 13 have no
// axis.
struct Monzo
{
    float e3 = 0.0f, e5 = 0.0f, e7 = 0.0f, e11 = 0.0f, e13 = 0.0f;
};

struct Point
{
    float x = 0.0f, y = 0.0f; // screen y grows downwards
};

struct Projection
{
    std::array<Point, 5> axes {}; // one step along 3, 5, 7, 11, 13
    float scale = 1.0f;

    Point project (const Monzo& m) const noexcept;
};

// The map's and the lattice view's axes, and the lattice view's weighted
// axes (lengths log2(p) / log2(3)).
Projection standardProjection() noexcept;
Projection weightedProjection() noexcept;

// ARGB: 3 pink, 5 green, 7 violet, 11 orange, 13 yellow, anything else teal.
uint32_t colourForPrime (int prime) noexcept;

// "3↑2 5↑" for 45/32: the primes 3..31 with their net exponents, then what is
// left of the numerator ("↑") and the denominator ("↓") as one number each.
// Empty for 1/1, powers of 2, and a zero term.
std::string formatMove (int64_t num, int64_t den);
} // namespace zibro::lattice

namespace JIChord
{
// The lattice position of a ratio; primes above 13 are divided out without
// effect. A zero term gives the zero monzo.
zibro::lattice::Monzo monzoFromRatio (const Ratio& r) noexcept;

// formatMove over every prime: each factor above 31 on its own, numerator and
// denominator primes interleaved by size ("41↑ 43↑" for 41 x 43). Empty for a
// zero term.
std::string formatRatioMove (const Ratio& r);
} // namespace JIChord
