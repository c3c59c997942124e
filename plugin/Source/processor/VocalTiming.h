#pragma once

// Seconds and beats of vocal phrases on the project's tempo map (the renders
// play on the timeline through the same map, so a phrase lines up with its
// notes however the tempo moves). Pure; any thread.

#include "model/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace zibro::vocaltime
{
// Seconds between two beats.
inline double secondsBetween (const TempoMap::Points& points, double fromBeat, double toBeat) noexcept
{
    return TempoMap::beatToSecondsImpl (points, toBeat) - TempoMap::beatToSecondsImpl (points, fromBeat);
}

// The beat at `seconds` from beat 0 (the inverse of beatToSecondsImpl, found
// by bisection: the map is monotonic and at most 999 bpm fast). Negative
// seconds give beat 0.
inline double secondsToBeat (const TempoMap::Points& points, double seconds) noexcept
{
    if (! (seconds > 0.0))
        return 0.0;
    double lo = 0.0, hi = seconds * TempoMap::maxBpm / 60.0 + 1.0;
    for (int i = 0; i < 80 && hi - lo > 1.0e-12 * std::max (1.0, hi); ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (TempoMap::beatToSecondsImpl (points, mid) < seconds)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}
} // namespace zibro::vocaltime
