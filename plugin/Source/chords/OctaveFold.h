#pragma once

// Octave folding of pitch ratios, shared by chord naming, suggestion and
// progression analysis so that all three agree on what has a pitch class.
//
// Pure; any thread.

#include <cmath>
#include <optional>

namespace Sonvale::chords
{
// The ratio moved by octaves into [1, 2). A ratio of 0, below 0, infinite or
// NaN has no pitch class (a root that rounds to 0 Hz or overflows to infinity
// makes one): it gives nothing, so it matches no interval and no chord tone.
template <typename Real>
std::optional<Real> foldIntoOctave (Real ratio) noexcept
{
    if (! (ratio > Real (0)) || ! std::isfinite (ratio))
        return std::nullopt;
    while (ratio >= Real (2))
        ratio *= Real (0.5);
    while (ratio < Real (1))
        ratio *= Real (2);
    return ratio;
}
} // namespace Sonvale::chords
