#pragma once

// The 32 operator connection graphs of the six-operator voice. Operators are
// numbered 1..6 as on the front panel; a modulator always has a higher number
// than the operator it drives, so evaluating 6 down to 1 sees every input
// already computed for the current sample. Feedback runs from one operator's
// last two outputs into the phase of an operator, usually the same one; in
// algorithms 4 and 6 the loop spans several operators.

#include <cstdint>

namespace fmcore
{
struct Algorithm
{
    // modulators[i]: bit (j - 1) set when operator j modulates operator i + 1.
    std::uint8_t modulators[6];
    // Bit (i - 1) set when operator i is heard at the output.
    std::uint8_t carriers;
    std::uint8_t feedbackSource; // operator 1..6
    std::uint8_t feedbackTarget; // operator 1..6
};

// index 0..31 (algorithm 1..32); out-of-range values are masked to 0..31.
const Algorithm& algorithm (int index) noexcept;

// Operators 1..6 heard at the output, as a bit set (bit 0 = operator 1).
inline std::uint8_t carrierMask (int index) noexcept { return algorithm (index).carriers; }
} // namespace fmcore
