#pragma once

// Priming a stretcher before a file's first frame. A stream that starts from
// silence sounds sharp for its first tens of milliseconds; the opening
// reflected through its first frame (2 x[0] - x[-t]) continues it smoothly
// instead, provided that frame lies near the signal's middle: elsewhere the
// reflection would add a step, and silence is kept. Pure functions.

#include <algorithm>
#include <cmath>

namespace zibro::samples
{
// Whether the first `span` frames of `x` reflect without a step.
inline bool reflectsCleanly (const float* x, int frames, int span) noexcept
{
    const int n = std::min (frames, span);
    if (n < 2)
        return false;
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += x[i];
    mean /= n;
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i] - mean));
    return peak > 0.0 && std::abs (x[0] - mean) <= 0.1 * peak;
}

// The primed value `before` frames ahead of the first (before > 0), given the
// file's value at `before` frames after it.
inline float reflectedBefore (float first, float mirrored) noexcept { return 2.0f * first - mirrored; }
} // namespace zibro::samples
