#pragma once

// The draws the seeded transforms share, so that a seed gives one result on
// every run: a double in [0, 1) from two 32-bit outputs (the first as the
// low half), as the standard library's canonical draw makes it. Any thread.

#include <cmath>
#include <random>

namespace NoteTransforms
{
inline double unitDraw (std::mt19937& engine)
{
    const auto low = (double) engine();
    const auto high = (double) engine();
    const double c = (high * 4294967296.0 + low) / 18446744073709551616.0;
    return c < 1.0 ? c : std::nextafter (1.0, 0.0);
}
} // namespace NoteTransforms
