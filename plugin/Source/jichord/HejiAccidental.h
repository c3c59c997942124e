#pragma once

// Helmholtz-Ellis (HEJI) accidentals: the comma of each prime 5..31 and the
// commas that a just ratio, or a bare cents offset, adds to its Pythagorean
// (3-limit) spelling. The lattice views and the score view draw their
// just-intonation accidentals from these, so the table's rows and order are
// fixed.
//
// Pure functions; any thread. The table is built once, on first use.

#include <cstdint>
#include <vector>

namespace zibro::heji
{
struct CommaInfo
{
    int prime = 0;
    double cents = 0.0;  // one comma
    uint32_t glyph1 = 0; // SMuFL code points of the two accidentals
    uint32_t glyph2 = 0;
    const char* name = "";
};

struct CommaApplication
{
    int prime = 0;
    int count = 0;      // net exponent, never 0
    double cents = 0.0; // one comma, negative when count is
};

struct Derivation
{
    bool valid = false;
    int twos = 0;
    int threes = 0;
    std::vector<CommaApplication> commas; // in table order
    double cents = 0.0;      // of the input
    double commaCents = 0.0; // what the commas add to the 3-limit spelling
    int64_t num = 1, den = 1; // the input in lowest terms
    bool hasHigherPrimes = false; // a factor above 31 is left
};

// The nine rows of primes 5, 7, 11, 13, 17, 19, 23, 29, 31, in that order.
const std::vector<CommaInfo>& commaTable();

// Invalid (and empty) unless both terms are positive.
Derivation deriveFromRatio (int64_t num, int64_t den);

// The one table comma, taken 1 to 3 times, nearest |cents| within 7 cents
// (first found wins a tie); none under 2 cents. Always valid.
Derivation deriveFromCents (double cents);
} // namespace zibro::heji
